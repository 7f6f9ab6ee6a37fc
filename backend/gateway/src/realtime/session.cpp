/*
 * Runs one client connection from the HTTP upgrade to its end. Reading is a loop: read() takes one
 * frame, on_frame() decodes it, on_message() or on_broadcast() acts on it, and then the next read
 * starts. Outgoing frames, whether replies or hub deliveries, meet in enqueue() and leave one at a
 * time through write_next(). A join may detour through the blocking pool for a database check
 * before finish_join() registers it. channels_ mirrors what the hub holds for this session, so the
 * two must change together, and open_ gates late handlers once the connection has ended.
 */
#include "realtime/session.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/write.hpp>

#include "crypto/jwt.hpp"
#include "http/url.hpp"
#include "log.hpp"
#include "realtime/visibility.hpp"

namespace vq::realtime {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace bhttp = boost::beast::http;

namespace {

constexpr const char* kTopicPrefix = "realtime:";

// Strips the 9 characters of the prefix: "realtime:room" gives "room". The topic must carry the
// prefix, which join() checks before a channel can exist.
std::string subtopic(const std::string& topic) {
  return topic.substr(std::char_traits<char>::length(kTopicPrefix));
}

}  // namespace

Session::Session(asio::ip::tcp::socket socket, SessionContext& context)
    : ws_(std::move(socket)), context_(context) {}

// The hub keys its entries by raw pointer, so none may remain once this address can be reused.
Session::~Session() {
  context_.hub.leave_all(this);
}

void Session::start(bhttp::request<bhttp::string_body> request) {
  auto [path, query] = http::split_target(std::string_view(request.target().data(), request.target().size()));
  if (auto params = http::parse_query(query)) {
    for (const auto& [name, value] : *params) {
      // When the key is repeated in the query, the last one counts.
      if (name == "apikey") socket_token_ = value;
    }
  }
  // Only holders of a project key may connect at all.
  if (socket_token_.empty() ||
      std::holds_alternative<std::string>(access_from_token(context_.identity, socket_token_))) {
    auto res =
        std::make_shared<bhttp::response<bhttp::string_body>>(bhttp::status::unauthorized, request.version());
    res->set(bhttp::field::content_type, "application/json");
    res->body() = R"({"message":"Invalid API key"})";
    res->prepare_payload();
    res->keep_alive(false);
    // No WebSocket handshake has happened yet, so the refusal is plain HTTP on the underlying
    // stream. The handler captures res because the response must stay alive until it is written.
    bhttp::async_write(
        ws_.next_layer(), *res, [self = shared_from_this(), res](beast::error_code, std::size_t) {
          beast::error_code ignored;
          self->ws_.next_layer().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        });
    return;
  }
  // 30 seconds for the handshake and 60 of idleness. The final true sends pings, so a quiet client
  // that still answers them stays connected.
  ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), std::chrono::seconds(60), true});
  ws_.read_message_max(context_.max_frame);
  // async_accept needs the request until it completes, so the handler shares its ownership.
  auto req = std::make_shared<bhttp::request<bhttp::string_body>>(std::move(request));
  ws_.async_accept(*req, [self = shared_from_this(), req](beast::error_code ec) {
    if (ec) return;
    // Until this is set, enqueue() drops frames.
    self->open_ = true;
    self->read();
  });
}

void Session::read() {
  buffer_.clear();
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      if (ec == websocket::error::message_too_big) log_info("realtime_protocol_error", "frame too large");
      self->open_ = false;
      self->context_.hub.leave_all(self.get());
      self->channels_.clear();
      return;
    }
    // Handling may have ended the connection through fail() or shut(), so open_ is tested again
    // before the next read.
    self->on_frame(self->ws_.got_binary());
    if (self->open_) self->read();
  });
}

void Session::on_frame(bool binary) {
  std::string data = beast::buffers_to_string(buffer_.data());
  if (!binary && context_.observe_frame) context_.observe_frame(data);
  auto decoded = binary ? decode_binary(data) : decode_text(data);
  if (auto* error = std::get_if<FrameError>(&decoded)) return fail(error->reason);
  auto& incoming = std::get<Incoming>(decoded);
  if (auto* push = std::get_if<BroadcastPush>(&incoming)) return on_broadcast(*push);
  on_message(std::move(std::get<Message>(incoming)));
}

void Session::on_message(Message m) {
  // This topic belongs to the connection rather than to a channel, so it is answered before the
  // lookup in channels_.
  if (m.topic == "phoenix") {
    if (m.event == "heartbeat") return reply(m, "ok", nlohmann::json::object());
    return reply(m, "error", {{"reason", "unknown event"}});
  }
  if (m.event == "phx_join") return join(std::move(m));
  auto it = channels_.find(m.topic);
  if (it == channels_.end()) return reply(m, "error", {{"reason", "unmatched topic"}});
  if (m.event == "phx_leave") {
    context_.hub.leave(this, m.topic);
    channels_.erase(it);
    return reply(m, "ok", nlohmann::json::object());
  }
  if (m.event == "access_token") return update_token(m, it->second);
  if (m.event == "broadcast") {
    // The text form of a broadcast: {"type":"broadcast","event":..,"payload":..}.
    auto event = m.payload.find("event");
    // find() on a payload that is not an object returns end(), and the order of these tests keeps
    // the iterator from being dereferenced then.
    if (!m.payload.is_object() || event == m.payload.end() || !event->is_string()) {
      return reply(m, "error", {{"reason", "broadcast needs an event name"}});
    }
    auto payload = m.payload.find("payload");
    BroadcastPush push{m.join_ref, m.ref,
                       m.topic,    event->get<std::string>(),
                       true,       payload == m.payload.end() ? "{}" : payload->dump()};
    return on_broadcast(push);
  }
  // Presence is accepted but not tracked: nothing in the product shows who is online.
  if (m.event == "presence") return reply(m, "ok", nlohmann::json::object());
  reply(m, "error", {{"reason", "unknown event"}});
}

void Session::on_broadcast(const BroadcastPush& push) {
  auto it = channels_.find(push.topic);
  Message ref{push.join_ref, push.ref, push.topic, "broadcast", {}};
  if (it == channels_.end()) return reply(ref, "error", {{"reason", "unmatched topic"}});
  // Privacy comes from the join, not from the pushed frame: a client that joined publicly cannot
  // reach the private channels of the same topic. Passing `this` lets the hub leave the sender out
  // unless it joined with broadcast_self.
  context_.hub.broadcast(push.topic, it->second.is_private, push.event, push.json, push.data, this);
  if (it->second.broadcast_ack) reply(ref, "ok", nlohmann::json::object());
}

void Session::join(Message m) {
  if (m.topic.rfind(kTopicPrefix, 0) != 0 || m.topic.size() == std::char_traits<char>::length(kTopicPrefix)) {
    return reply(m, "error", {{"reason", "unknown topic"}});
  }
  // Each joined channel costs the change feed a filter pass per change: a connection gets a bounded few.
  if (channels_.size() >= context_.max_channels && channels_.count(m.topic) == 0) {
    return reply(m, "error", {{"reason", "too many channels on this connection"}});
  }
  auto parsed = parse_join(m.payload, context_.next_binding_id);
  if (auto* reason = std::get_if<std::string>(&parsed)) return reply(m, "error", {{"reason", *reason}});
  // A token in the join payload takes precedence over the key from the address.
  std::string token = socket_token_;
  if (auto t = m.payload.find("access_token"); t != m.payload.end() && t->is_string())
    token = t->get<std::string>();
  auto verified = access_from_token(context_.identity, token);
  if (auto* reason = std::get_if<std::string>(&verified)) return reply(m, "error", {{"reason", *reason}});
  auto access = std::make_shared<const Access>(std::move(std::get<Access>(verified)));
  auto config = std::move(std::get<JoinConfig>(parsed));
  if (!config.is_private && !is_guarded_public(subtopic(m.topic)))
    return finish_join(std::move(m), std::move(config), std::move(access), true);
  // The private check reads the database: do it off the I/O thread, then continue on the strand.
  asio::post(context_.blocking,
             [self = shared_from_this(), m = std::move(m), config = std::move(config), access]() mutable {
               // Stays false when no connection comes free within 5 seconds, so the join is then
               // refused.
               bool allowed = false;
               if (auto lease = self->context_.pool.acquire(std::chrono::seconds(5))) {
                 allowed = config.is_private ? may_use_private(**lease, *access, subtopic(m.topic))
                                             : may_use_public(**lease, *access, subtopic(m.topic));
               }
               asio::post(self->ws_.get_executor(),
                          [self, m = std::move(m), config = std::move(config), access, allowed]() mutable {
                            self->finish_join(std::move(m), std::move(config), std::move(access), allowed);
                          });
             });
}

void Session::finish_join(Message m, JoinConfig config, std::shared_ptr<const Access> access, bool allowed) {
  // The connection may have ended during the database check. Joining the hub now would register a
  // session that has already left it.
  if (!open_) return;
  if (!allowed) {
    return reply(m, "error",
                 {{"reason", "Unauthorized: You do not have permissions to read from this Channel topic: " +
                                 subtopic(m.topic)}});
  }
  // Read before the bindings are moved into the hub's Channel below.
  bool has_changes = !config.bindings.empty();
  // Registering before replying does not let a change overtake the "ok": deliver() posts to the
  // strand this code occupies, so such a frame is queued after the replies below.
  context_.hub.join(this, Channel{weak_from_this(), m.topic, config.is_private, config.broadcast_self,
                                  std::move(config.bindings), access});
  channels_[m.topic] = Joined{m.join_ref.value_or(""), config.is_private, config.broadcast_ack, access};
  reply(m, "ok", config.reply);
  if (has_changes) {
    send(Message{m.join_ref,
                 std::nullopt,
                 m.topic,
                 "system",
                 {{"channel", subtopic(m.topic)},
                  {"extension", "postgres_changes"},
                  {"message", "Subscribed to PostgreSQL"},
                  {"status", "ok"}}});
  }
  if (config.presence)
    send(Message{m.join_ref, std::nullopt, m.topic, "presence_state", nlohmann::json::object()});
}

// A missing or non-text token is ignored without a reply, while one that fails verification closes
// this channel only. close_channel() erases the entry `joined` refers to, so nothing may touch it
// afterwards.
void Session::update_token(const Message& m, Joined& joined) {
  auto t = m.payload.find("access_token");
  if (t == m.payload.end() || !t->is_string()) return;
  auto verified = access_from_token(context_.identity, t->get<std::string>());
  if (auto* reason = std::get_if<std::string>(&verified)) return close_channel(m.topic, *reason);
  auto access = std::make_shared<const Access>(std::move(std::get<Access>(verified)));
  // A private channel belongs to whoever joined it: another caller must join anew.
  if (joined.is_private &&
      (access->role != joined.access->role || access->subject != joined.access->subject)) {
    return close_channel(m.topic, "Unauthorized: the access token belongs to another caller");
  }
  // The hub keeps its own pointer to the access for its row checks, so both copies are replaced.
  joined.access = access;
  context_.hub.set_access(this, m.topic, std::move(access));
}

void Session::close_channel(const std::string& topic, const std::string& reason) {
  auto it = channels_.find(topic);
  if (it == channels_.end()) return;
  // Copied because the erase below destroys the entry, and both closing messages still need it.
  std::string join_ref = it->second.join_ref;
  context_.hub.leave(this, topic);
  channels_.erase(it);
  send(Message{
      join_ref,
      std::nullopt,
      topic,
      "system",
      {{"channel", subtopic(topic)}, {"extension", "system"}, {"message", reason}, {"status", "error"}}});
  send(Message{join_ref, std::nullopt, topic, "phx_close", nlohmann::json::object()});
}

void Session::reply(const Message& to, const std::string& status, nlohmann::json response) {
  send(Message{
      to.join_ref, to.ref, to.topic, "phx_reply", {{"status", status}, {"response", std::move(response)}}});
}

void Session::send(const Message& m) {
  auto frame = std::make_shared<Outgoing>();
  frame->bytes = encode(m);
  enqueue(std::move(frame));
}

// May be called from other threads, so it touches no member state beyond the executor and leaves
// the rest to enqueue() on the strand.
void Session::deliver(std::shared_ptr<const Outgoing> frame) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->enqueue(std::move(frame));
  });
}

void Session::enqueue(std::shared_ptr<const Outgoing> frame) {
  if (!open_) return;
  // The total includes the frame being written, which is subtracted only when its write completes.
  // Passing max_queued_bytes, 16 MiB by default, ends the connection instead of dropping single
  // frames.
  queued_bytes_ += frame->bytes.size();
  queue_.push_back(std::move(frame));
  if (queued_bytes_ > context_.max_queued_bytes) {
    log_info("realtime_slow_client", "disconnected: too much unsent data");
    return shut();
  }
  if (!writing_) write_next();
}

// A WebSocket stream permits one async_write at a time. writing_ marks the running chain, so
// enqueue() starts a new one only when none is active.
void Session::write_next() {
  if (queue_.empty() || !open_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto frame = queue_.front();
  ws_.binary(frame->binary);
  // The handler holds its own reference to the frame, because shut() may clear the queue while the
  // write is still pending.
  ws_.async_write(asio::buffer(frame->bytes),
                  [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
                    if (ec || !self->open_) return self->shut();
                    self->queued_bytes_ -= frame->bytes.size();
                    self->queue_.pop_front();
                    self->write_next();
                  });
}

void Session::fail(const std::string& reason) {
  // A frame this server cannot read: end this connection with a protocol error; others go on.
  log_info("realtime_protocol_error", reason);
  open_ = false;
  context_.hub.leave_all(this);
  channels_.clear();
  queue_.clear();
  queued_bytes_ = 0;
  auto close = [self = shared_from_this(), reason] {
    // A close frame has room for 123 bytes of reason, so the text is cut to 120.
    self->ws_.async_close(websocket::close_reason(websocket::close_code::bad_payload, reason.substr(0, 120)),
                          [self](beast::error_code) {});
  };
  // The client receives the reason only when no write is in flight; otherwise the socket is closed
  // outright.
  if (writing_) {
    shut();
  } else {
    close();
  }
}

// Closes the socket without a closing handshake. Pending operations then complete with an error,
// and their handlers may come back here: a second call finds everything empty and ignores the
// socket error.
void Session::shut() {
  open_ = false;
  writing_ = false;
  context_.hub.leave_all(this);
  channels_.clear();
  queue_.clear();
  queued_bytes_ = 0;
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace vq::realtime
