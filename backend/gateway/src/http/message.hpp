#pragma once
// The server's own request/response records: handlers never see Beast types, so they stay testable
// and the transport can change under them.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/spool.hpp"

namespace vq::http {

struct Request {
  std::string method;                          // upper case: GET, POST, ...
  std::string path;                            // raw (still %-encoded) path, without the query
  std::string query;                           // raw query string, without '?'
  std::map<std::string, std::string> headers;  // lower-case names; repeated headers joined with ", "
  std::string body;
  // The body instead, on routes that keep it on disk (file uploads); then `body` is empty.
  std::shared_ptr<const SpoolFile> body_file;
  std::string route_rest;  // the part of `path` after the matched route prefix
  std::string remote;      // the client's address

  const std::string* header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void set_header(const std::string& name, std::string value) {
    for (auto& [n, v] : headers) {
      if (n == name) {
        v = std::move(value);
        return;
      }
    }
    headers.emplace_back(name, std::move(value));
  }
};

inline Response json_response(int status, const nlohmann::json& body) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.body = body.dump();
  return r;
}

inline Response raw_json_response(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.body = std::move(body);
  return r;
}

}  // namespace vq::http
