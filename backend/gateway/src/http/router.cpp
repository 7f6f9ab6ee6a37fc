/*
 * Keeps the routes in the order they were added and searches them linearly. The server asks for
 * limit, lane, store and watch before reading a body, and dispatch later repeats the same search
 * to run the handler. The first route fitting both path and method wins, so a narrow prefix must
 * be added before a broader one. Nothing here locks, so routes must be complete before requests
 * are served.
 */
#include "http/router.hpp"

#include <algorithm>
#include <exception>

#include "log.hpp"

namespace vq::http {
namespace {
// "/a" matches "/a" and "/a/b" (rest "/b") but not "/ab"; "/a/" matches "/a/b" with rest "b". The
// prefix must not be empty, since its last character is read.
bool prefix_matches(const std::string& prefix, const std::string& path, std::string& rest) {
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  if (path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/') {
    rest = path.substr(prefix.size());
    return true;
  }
  return false;
}

Response error(int status, const std::string& message) {
  return json_response(status, {{"code", std::to_string(status)}, {"message", message}});
}
}  // namespace

void Router::add(std::vector<std::string> methods, std::string prefix, Handler handler, std::size_t max_body,
                 Lane lane, BodyStore store, BodyWatch watch) {
  routes_.push_back(
      {std::move(methods), std::move(prefix), std::move(handler), max_body, lane, store, std::move(watch)});
}

// A route with the right path but another method does not end the search. The pointer leads into
// routes_, so a later add may invalidate it.
const Router::Route* Router::find(const std::string& method, const std::string& path) const {
  for (const auto& route : routes_) {
    std::string rest;
    if (!prefix_matches(route.prefix, path, rest)) continue;
    if (route.methods.empty() ||
        std::find(route.methods.begin(), route.methods.end(), method) != route.methods.end()) {
      return &route;
    }
  }
  return nullptr;
}

Lane Router::lane(const std::string& method, const std::string& path) const {
  const Route* route = find(method, path);
  return route ? route->lane : Lane::kShared;
}

BodyStore Router::body_store(const std::string& method, const std::string& path) const {
  const Route* route = find(method, path);
  return route ? route->store : BodyStore::kMemory;
}

const BodyWatch* Router::body_watch(const std::string& method, const std::string& path) const {
  const Route* route = find(method, path);
  return route && route->watch.start ? &route->watch : nullptr;
}

// Methods are ignored, so the largest limit among the path's routes holds for every method on it.
// A route can raise the fallback but not lower it.
std::size_t Router::body_limit(const std::string& path, std::size_t fallback) const {
  std::size_t limit = fallback;
  for (const auto& route : routes_) {
    std::string rest;
    if (route.max_body > limit && prefix_matches(route.prefix, path, rest)) limit = route.max_body;
  }
  return limit;
}

void Router::add_upgrade(std::string path, UpgradeHandler handler) {
  upgrades_.push_back({std::move(path), std::move(handler)});
}

Response Router::dispatch(Request& request) const {
  bool path_known = false;
  for (const auto& route : routes_) {
    std::string rest;
    if (!prefix_matches(route.prefix, request.path, rest)) continue;
    // Remembered even when the method does not fit; this separates 405 from 404 at the end.
    path_known = true;
    if (!route.methods.empty() &&
        std::find(route.methods.begin(), route.methods.end(), request.method) == route.methods.end()) {
      continue;
    }
    request.route_rest = std::move(rest);
    try {
      return route.handler(request);
    } catch (const std::exception& e) {
      // The exception's text goes to the log, while the client gets only a fixed message.
      log_error("handler failed", e.what());
      return error(500, "Internal server error");
    }
  }
  return path_known ? error(405, "Method not allowed") : error(404, "Not found");
}

const UpgradeHandler* Router::find_upgrade(const std::string& path) const {
  for (const auto& u : upgrades_) {
    // Upgrade paths must match whole, unlike route prefixes.
    if (u.path == path) return &u.handler;
  }
  return nullptr;
}

}  // namespace vq::http
