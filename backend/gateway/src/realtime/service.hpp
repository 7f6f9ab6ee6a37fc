#pragma once
// The realtime service: the WebSocket endpoint, the HTTP broadcast endpoints and the change feed.
#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "auth/identity.hpp"
#include "db/pool.hpp"
#include "http/router.hpp"
#include "realtime/feed.hpp"
#include "realtime/hub.hpp"
#include "realtime/session.hpp"

namespace vq::realtime {

class Service {
 public:
  Service(db::Pool& pool, const auth::Identity& identity);
  ~Service();
  void register_routes(http::Router& router);
  // Hands every text frame clients send to `observer`; set before the server runs.
  void observe_frames(std::function<void(std::string_view)> observer) {
    context_.observe_frame = std::move(observer);
  }
  // Stops the change feed and the database checks; call once the server no longer runs.
  void stop();

 private:
  http::Response http_broadcast(const http::Request& request);
  db::Pool& pool_;
  const auth::Identity& identity_;
  Hub hub_;
  boost::asio::thread_pool blocking_{2};
  SessionContext context_;
  std::unique_ptr<Feed> feed_;
};

}  // namespace vq::realtime
