/*
 * Wraps a handler's work in the caller's session and reads values out of requests. with_caller
 * opens the session, passes a refusal straight back, and otherwise runs the work and settles the
 * transaction by the status it returned. The readers give an empty optional for input they cannot
 * use, leaving the choice of error answer to the handler.
 */
#include "platform/request.hpp"

#include "http/url.hpp"
#include "json/input.hpp"

namespace vq::platform {

http::Response with_caller(db::Pool& pool, const auth::Identity& identity, const http::Request& request,
                           const std::function<http::Response(auth::CallerSession&)>& work) {
  auto opened = auth::open_caller_session(pool, identity, request);
  if (auto* refusal = std::get_if<http::Response>(&opened)) return *refusal;
  auto& session = std::get<auth::CallerSession>(opened);
  http::Response out = work(session);
  // A status of 400 or more skips the commit, so a handler abandons its writes by returning an
  // error. A failed commit replaces the prepared success with a 503.
  if (out.status < 400 && !session.tx.commit()) return unavailable();
  return out;
}

std::optional<nlohmann::json> json_object_body(const http::Request& request) {
  auto body = json::parse_or_discarded(request.body);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

std::optional<std::string> query_param(const http::Request& request, const std::string& key) {
  auto params = http::parse_query(request.query);
  if (!params) return std::nullopt;
  for (auto& [k, v] : *params) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> path_segments(const std::string& route_rest) {
  std::vector<std::string> out;
  std::size_t pos = route_rest.empty() || route_rest[0] != '/' ? 0 : 1;
  // Decoding follows the split, so an escaped slash does not divide a segment. With <= an end
  // right after a slash still yields an empty segment: "a/" gives {"a", ""}, and an empty path
  // gives {""}.
  while (pos <= route_rest.size()) {
    std::size_t slash = route_rest.find('/', pos);
    if (slash == std::string::npos) slash = route_rest.size();
    auto seg = http::percent_decode(std::string_view(route_rest).substr(pos, slash - pos), false);
    if (!seg) return std::nullopt;
    out.push_back(std::move(*seg));
    pos = slash + 1;
  }
  return out;
}

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

http::Response bad_request(const std::string& message) {
  return auth::service_error(400, "bad_request", message);
}
http::Response not_found(const std::string& message) {
  return auth::service_error(404, "not_found", message);
}
http::Response forbidden(const std::string& message) {
  return auth::service_error(403, "forbidden", message);
}
http::Response unavailable() {
  return auth::service_error(503, "unavailable", "The database is not available");
}
http::Response no_content() {
  http::Response r;
  r.status = 204;
  return r;
}

}  // namespace vq::platform
