#pragma once
// Files of a folder served read-only under a path prefix (/downloads: the update feed and its archives;
// /models: speech model files), with single byte ranges for resumed downloads.
#include <filesystem>
#include <string>

#include "http/router.hpp"

namespace vq::folder {

class Service {
 public:
  Service(std::string prefix, std::filesystem::path root)
      : prefix_(std::move(prefix)), root_(std::move(root)) {}
  void register_routes(http::Router& router);
  http::Response serve(const http::Request& request) const;

 private:
  std::string prefix_;
  std::filesystem::path root_;
};

}  // namespace vq::folder
