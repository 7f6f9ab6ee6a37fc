#pragma once
// The route table: each service registers its path prefixes here, so later services (realtime,
// platform, assistant, downloads, models) plug into the same server without touching it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace vq::http {

// A synchronous handler; it runs on the worker pool and may block (database, files).
using Handler = std::function<Response(const Request&)>;

// A connection whose request asks for a protocol upgrade (WebSocket): see http/upgrade.hpp. Kept
// opaque here so that services without upgrades do not compile the transport's headers.
struct Upgrade;
using UpgradeHandler = std::function<void(Upgrade&)>;

// Where a route's handler runs. Cheap answers that must come even when the database is busy (health)
// run on the I/O thread; sign-in and tokens have workers and connections of their own, so that slow
// queries filling the shared pool cannot keep people from signing in.
enum class Lane { kShared, kInline, kPriority };

// Where a route's request bodies are kept while they arrive: in memory, or on disk for file uploads
// (Request::body_file), so that many large uploads at once cost the gateway no memory.
enum class BodyStore { kMemory, kDisk };

// A look at a body kept on disk while it arrives: `start` makes, from the request's head, a check fed
// the body's bytes in order (an empty one when there is nothing to check); once the check answers
// false the request is refused there with `refusal`, and the rest of the body is not kept.
using BodyCheck = std::function<bool(std::string_view bytes)>;
struct BodyWatch {
  std::function<BodyCheck(const Request& head)> start;
  Response refusal;
};

class Router {
 public:
  // `prefix` matches the path exactly or followed by '/' (or anything, when it ends with '/').
  // An empty `methods` list accepts every method. `max_body` (bytes) raises the server's body limit for
  // this route; 0 keeps the server's.
  void add(std::vector<std::string> methods, std::string prefix, Handler handler, std::size_t max_body = 0,
           Lane lane = Lane::kShared, BodyStore store = BodyStore::kMemory, BodyWatch watch = {});
  void add_upgrade(std::string path, UpgradeHandler handler);

  // Calls the matching handler; unknown paths give 404, a known path with another method 405.
  // Exceptions from handlers become 500 answers: a faulty handler never takes the server down.
  Response dispatch(Request& request) const;
  const UpgradeHandler* find_upgrade(const std::string& path) const;
  // The largest body any route of `path` accepts beyond `fallback`.
  std::size_t body_limit(const std::string& path, std::size_t fallback) const;
  // The lane of the route that would serve this request.
  Lane lane(const std::string& method, const std::string& path) const;
  // Where the body of this request is kept while it arrives.
  BodyStore body_store(const std::string& method, const std::string& path) const;
  // The watch over the body of this request while it arrives, if its route has one.
  const BodyWatch* body_watch(const std::string& method, const std::string& path) const;

 private:
  struct Route {
    std::vector<std::string> methods;
    std::string prefix;
    Handler handler;
    std::size_t max_body;
    Lane lane;
    BodyStore store;
    BodyWatch watch;
  };
  // The route that would serve this request, if any.
  const Route* find(const std::string& method, const std::string& path) const;
  struct UpgradeRoute {
    std::string path;
    UpgradeHandler handler;
  };
  std::vector<Route> routes_;
  std::vector<UpgradeRoute> upgrades_;
};

}  // namespace vq::http
