#pragma once
// One WebSocket connection speaking the channel protocol: joins, heartbeats, token updates, leaves
// and broadcasts. Everything it owns is touched only on its strand; other threads reach it through
// deliver(), which queues the frame there. A client that stops reading is disconnected rather than
// allowed to grow its queue without bound.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "auth/identity.hpp"
#include "db/pool.hpp"
#include "realtime/hub.hpp"

namespace vq::realtime {

struct SessionContext {
  Hub& hub;
  const auth::Identity& identity;
  db::Pool& pool;
  boost::asio::thread_pool& blocking;  // database checks, off the I/O threads
  std::atomic<long long> next_binding_id{1000};
  std::size_t max_frame = 1024 * 1024;
  std::size_t max_channels = 100;
  std::size_t max_queued_bytes = 16 * 1024 * 1024;
  // Sees every text frame a client sends, before it is decoded (test mode's input recording).
  std::function<void(std::string_view)> observe_frame = {};
};

class Session : public Sink, public std::enable_shared_from_this<Session> {
 public:
  Session(boost::asio::ip::tcp::socket socket, SessionContext& context);
  ~Session() override;
  void start(boost::beast::http::request<boost::beast::http::string_body> request);
  void deliver(std::shared_ptr<const Outgoing> frame) override;

 private:
  struct Joined {
    std::string join_ref;
    bool is_private = false;
    bool broadcast_ack = false;
    std::shared_ptr<const Access> access;
  };

  void read();
  void on_frame(bool binary);
  void on_message(Message m);
  void on_broadcast(const BroadcastPush& push);
  void join(Message m);
  void finish_join(Message m, JoinConfig config, std::shared_ptr<const Access> access, bool allowed);
  void update_token(const Message& m, Joined& joined);
  void close_channel(const std::string& topic, const std::string& reason);
  void reply(const Message& to, const std::string& status, nlohmann::json response);
  void send(const Message& m);
  void enqueue(std::shared_ptr<const Outgoing> frame);
  void write_next();
  void fail(const std::string& reason);
  void shut();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  SessionContext& context_;
  std::string socket_token_;  // the key given in the address; the default access token
  std::map<std::string, Joined> channels_;
  std::deque<std::shared_ptr<const Outgoing>> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool open_ = false;
};

}  // namespace vq::realtime
