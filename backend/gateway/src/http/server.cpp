#include "http/server.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "http/upgrade.hpp"
#include "http/url.hpp"
#include "log.hpp"

namespace vq::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

using RawRequest = bhttp::request<bhttp::string_body>;

// A body whose bytes go to a file on disk as they arrive (BodyStore::kDisk), each piece shown first to
// the route's check, if any: a refusal ends the reading with body_limit.
struct SpoolBody {
  struct value_type {
    std::shared_ptr<SpoolFile> file;
    BodyCheck check;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) {
      ec = body_.file ? beast::error_code()
                      : boost::system::errc::make_error_code(boost::system::errc::io_error);
    }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        if (body_.check && !body_.check(std::string_view(static_cast<const char*>(b.data()), b.size()))) {
          ec = bhttp::error::body_limit;
          return n;
        }
        if (!body_.file->append(b.data(), b.size())) {
          ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
          return n;
        }
        n += b.size();
      }
      ec = {};
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// Idle connections closed each time accepting fails for want of descriptors (then a short pause).
constexpr int kEvictedPerPause = 16;
// The most the HTTP reader asks the socket for at once (Beast's own bound).
constexpr std::size_t kLargeBodyRead = 64 * 1024;

template <class Fields>
void copy_head(const bhttp::header<true, Fields>& in, Request& r) {
  r.method = std::string(in.method_string());
  auto [path, query] = split_target(std::string_view(in.target().data(), in.target().size()));
  r.path = std::string(path);
  r.query = std::string(query);
  for (const auto& field : in) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto [it, inserted] = r.headers.emplace(name, std::string(field.value()));
    if (!inserted) it->second += ", " + std::string(field.value());
  }
}

Response plain_error(int status, const char* message) {
  return json_response(status, {{"code", std::to_string(status)}, {"message", message}});
}

Response too_many(const char* message) {
  Response r = json_response(429, {{"code", "429"}, {"message", message}});
  r.set_header("Retry-After", "1");
  return r;
}

Response too_large() {
  return json_response(
      413, {{"code", "PGRST413"}, {"message", "Payload Too Large"}, {"details", nullptr}, {"hint", nullptr}});
}

// Bytes of request bodies held at once, across connections.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t capacity) : capacity_(capacity) {}
  // A share of the budget, given back when the last holder lets go.
  struct Share {
    Share(BodyBudget* b, std::size_t n) : budget(b), bytes(n) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { budget->used_ -= bytes; }
    BodyBudget* budget;
    std::size_t bytes;
  };
  std::shared_ptr<Share> take(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
      if (used + bytes > capacity_) return nullptr;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return std::make_shared<Share>(this, bytes);
  }

 private:
  std::size_t capacity_;
  std::atomic<std::size_t> used_{0};
};

// Requests of each signed-in person between their headers and their answer.
class InFlight {
 public:
  explicit InFlight(std::size_t cap) : cap_(cap) {}
  // Holds one of the person's places until let go.
  struct Slot {
    Slot(InFlight* t, std::string k) : table(t), key(std::move(k)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      std::lock_guard lock(table->mutex_);
      auto it = table->counts_.find(key);
      if (--it->second == 0) table->counts_.erase(it);
    }
    InFlight* table;
    std::string key;
  };
  // A place for `key`, or nothing when all of theirs are taken.
  std::unique_ptr<Slot> take(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::size_t& count = counts_[key];
    if (count >= cap_) {
      if (count == 0) counts_.erase(key);
      return nullptr;
    }
    ++count;
    return std::make_unique<Slot>(this, key);
  }

 private:
  std::size_t cap_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
};

class Session;

// What every connection of one server shares.
struct Shared {
  const Router& router;
  const CorsPolicy& cors;
  RequestGate gate;
  Admission admission;
  Requester requester;
  Observer observer;
  std::filesystem::path spool_dir;
  asio::thread_pool& workers;
  asio::thread_pool& priority;
  std::size_t max_body;
  std::chrono::seconds idle_timeout;
  BodyBudget budget;
  InFlight in_flight;
  ConnectionTable table;
  std::mutex sessions_mutex;
  std::map<ConnectionTable::Id, std::weak_ptr<Session>> sessions;

  // Closes a connection the table gave up (idle: no request of it is being served).
  void evict(ConnectionTable::Id id);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& shared, ConnectionTable::Id id, std::string remote)
      : stream_(std::move(socket)), shared_(shared), id_(id), remote_(std::move(remote)) {}

  ~Session() {
    shared_.table.close(id_);
    std::lock_guard lock(shared_.sessions_mutex);
    shared_.sessions.erase(id_);
  }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  void kill() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->stream_.socket().close(ignored);
    });
  }

 private:
  void read() {
    parser_.reset();
    spooled_.reset();
    // An idle connection keeps no large read buffer from an upload.
    if (buffer_.capacity() >= kLargeBodyRead) buffer_.shrink_to_fit();
    head_.emplace();
    // The limit depends on the route (file uploads accept more): it is set once the header is in.
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    head_->header_limit(64 * 1024);
    shared_.table.set_idle(id_, true);
    stream_.expires_after(shared_.idle_timeout);
    bhttp::async_read_header(stream_, buffer_, *head_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec) return self->on_read(ec);
                               self->on_header();
                             });
  }

  void on_header() {
    shared_.table.set_idle(id_, false);
    const auto& head = head_->get();
    auto [path_view, query] = split_target(std::string_view(head.target().data(), head.target().size()));
    std::string path(path_view);
    std::string method(head.method_string());
    std::size_t limit = shared_.router.body_limit(path, shared_.max_body);
    auto length = head_->content_length();
    Request request;
    copy_head(head, request);
    request.remote = remote_;
    const BodyWatch* watch = shared_.router.body_watch(method, path);
    // A body too large is answered as its route words it (the file upload's own answer, for one).
    too_large_ = watch ? watch->refusal : too_large();
    shared_.cors.decorate(request, *too_large_);
    if (length && *length > limit) return refuse(std::move(*too_large_));
    std::uint64_t announced = length ? *length : head_->chunked() ? limit : 0;
    if (shared_.admission) {
      if (auto refusal = shared_.admission(request, announced)) {
        shared_.cors.decorate(request, *refusal);
        return refuse(std::move(*refusal));
      }
    }
    // The realtime socket and the inline answers (health) are no work for the pool: they take no place.
    if (shared_.requester && !beast::websocket::is_upgrade(head) &&
        shared_.router.lane(method, path) != Lane::kInline) {
      if (auto person = shared_.requester(request)) {
        slot_ = shared_.in_flight.take(*person);
        if (!slot_) {
          Response busy = too_many("Too many requests of this account at once; try again");
          shared_.cors.decorate(request, busy);
          return refuse(std::move(busy), head_->is_done());
        }
      }
    }
    stream_.expires_after(std::chrono::seconds(120));
    // A large body is read in pieces as large as the reader takes at once: with the few kilobytes left
    // from the header, a 50 MiB upload would cost thousands of reads, each with its wake-up and timer.
    if (announced > kLargeBodyRead) buffer_.reserve(kLargeBodyRead);
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); };
    if (announced > 0 && shared_.router.body_store(method, path) == BodyStore::kDisk) {
      std::shared_ptr<SpoolFile> file = SpoolFile::create(shared_.spool_dir);
      if (!file) {
        log_error("spool", "cannot make a file in " + shared_.spool_dir.string());
        return refuse(plain_error(503, "The upload cannot be kept now; try again"));
      }
      BodyCheck check = watch ? watch->start(request) : BodyCheck{};
      spooled_.emplace(std::move(*head_), SpoolBody::value_type{std::move(file), std::move(check)});
      head_.reset();
      spooled_->body_limit(limit);
      return bhttp::async_read(stream_, buffer_, *spooled_, std::move(done));
    }
    if (announced > 0) {
      share_ = shared_.budget.take(static_cast<std::size_t>(announced));
      if (!share_) {
        Response busy = plain_error(503, "Too many request bodies at once; try again");
        busy.set_header("Retry-After", "1");
        return refuse(std::move(busy));
      }
    }
    parser_.emplace(std::move(*head_));
    head_.reset();
    parser_->body_limit(limit);
    if (parser_->is_done()) return on_read({});
    bhttp::async_read(stream_, buffer_, *parser_, std::move(done));
  }

  // Answers without reading the body, then drops the connection (what follows on it is that body),
  // unless the request has no body: then the connection may serve the next one.
  void refuse(Response r, bool complete = false) {
    const auto& head = head_->get();
    bool keep_alive = complete && head.keep_alive();
    log_request(std::string(head.method_string()), "?", r.status, 0);
    write(std::move(r), keep_alive, head.method() == bhttp::verb::head);
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
        ec == asio::error::bad_descriptor) {
      return close();
    }
    if (ec) {
      // The request could not be read whole: answer once, then drop the connection.
      int status = ec == bhttp::error::body_limit        ? 413
                   : ec == bhttp::error::header_limit    ? 431
                   : ec == boost::system::errc::io_error ? 503
                                                         : 400;
      Response r = status == 413   ? (too_large_ ? std::move(*too_large_) : too_large())
                   : status == 431 ? plain_error(status, "Request header fields too large")
                   : status == 503 ? plain_error(status, "The upload cannot be kept now; try again")
                                   : plain_error(status, "Bad request");
      log_request("?", "?", status, 0);
      // A body kept on disk goes now, not when the connection closes.
      spooled_.reset();
      return write(std::move(r), false, false);
    }
    std::shared_ptr<RawRequest> raw;
    too_large_.reset();
    if (spooled_) {
      auto message = spooled_->release();
      spooled_body_ = std::move(message.body().file);
      raw = std::make_shared<RawRequest>(std::move(message.base()));
    } else {
      raw = std::make_shared<RawRequest>(parser_->release());
    }
    auto [path, query] = split_target(std::string_view(raw->target().data(), raw->target().size()));
    std::optional<GateAction> action;
    // The test-mode control paths stay reachable whatever rules are set.
    if (shared_.gate && path.rfind("/__test/", 0) != 0) {
      action = shared_.gate(std::string(raw->method_string()), std::string(path));
    }
    if (!action) return serve(std::move(raw));
    switch (action->kind) {
      case GateAction::Kind::kDrop: {
        log_request(std::string(raw->method_string()), std::string(path), 0, 0);
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
        return;
      }
      case GateAction::Kind::kStatus: {
        Request request = to_request(*raw);
        Response r = json_response(action->status, {{"message", "injected fault"}});
        shared_.cors.decorate(request, r);
        log_request(request.method, request.path, r.status, 0);
        return write(std::move(r), raw->keep_alive(), raw->method() == bhttp::verb::head);
      }
      case GateAction::Kind::kDelay: {
        auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor(),
                                                          std::chrono::milliseconds(action->delay_ms));
        timer->async_wait([self = shared_from_this(), timer, raw](beast::error_code) mutable {
          self->serve(std::move(raw));
        });
        return;
      }
    }
  }

  Request to_request(RawRequest& in) {
    Request r;
    copy_head(in, r);
    r.body = std::move(in.body());
    r.body_file = std::move(spooled_body_);
    r.remote = remote_;
    return r;
  }

  void serve(std::shared_ptr<RawRequest> raw) {
    if (beast::websocket::is_upgrade(*raw)) {
      auto [path, query] = split_target(std::string_view(raw->target().data(), raw->target().size()));
      if (const UpgradeHandler* upgrade = shared_.router.find_upgrade(std::string(path))) {
        if (shared_.observer) {
          Request head;
          copy_head(*raw, head);
          shared_.observer(head);
        }
        stream_.expires_never();
        Upgrade up{stream_.release_socket(), std::move(*raw)};
        (*upgrade)(up);
        return;
      }
    }
    auto started = std::chrono::steady_clock::now();
    bool keep_alive = raw->keep_alive();
    bool head = raw->method() == bhttp::verb::head;
    auto request = std::make_shared<Request>(to_request(*raw));
    raw.reset();
    auto work = [self = shared_from_this(), request, started, keep_alive, head, share = std::move(share_),
                 slot = std::shared_ptr<InFlight::Slot>(std::move(slot_))]() mutable {
      Response response = request->method == "OPTIONS" ? self->shared_.cors.preflight(*request)
                                                       : self->shared_.router.dispatch(*request);
      if (request->method != "OPTIONS") self->shared_.cors.decorate(*request, response);
      if (self->shared_.observer) self->shared_.observer(*request);
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      log_request(request->method, request->path, response.status, ms);
      // The person's place and the body's share are given back before the answer can reach the client:
      // left to the end of this task, they could still be taken when the client, holding the answer,
      // sends its next requests (a burst followed by more would meet a 429 it never exceeded).
      slot.reset();
      share.reset();
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response), keep_alive, head]() mutable {
                   self->write(std::move(response), keep_alive, head);
                 });
    };
    switch (shared_.router.lane(request->method, request->path)) {
      case Lane::kInline:
        return work();
      case Lane::kPriority:
        return asio::post(shared_.priority, std::move(work));
      case Lane::kShared:
        return asio::post(shared_.workers, std::move(work));
    }
  }

  void write(Response response, bool keep_alive, bool head) {
    share_.reset();
    slot_.reset();
    spooled_body_.reset();
    auto out = std::make_shared<bhttp::response<bhttp::string_body>>();
    out->version(11);
    out->result(static_cast<unsigned>(response.status));
    out->set(bhttp::field::server, "velmo-local");
    for (auto& [name, value] : response.headers) out->insert(name, value);
    out->keep_alive(keep_alive);
    if (head) {
      // A HEAD answer may announce its length itself (files too large to read just for that).
      if (out->find(bhttp::field::content_length) == out->end()) out->content_length(response.body.size());
    } else {
      out->body() = std::move(response.body);
      out->prepare_payload();
    }
    stream_.expires_after(std::chrono::seconds(60));
    bhttp::async_write(stream_, *out,
                       [self = shared_from_this(), out, keep_alive](beast::error_code ec, std::size_t) {
                         if (ec || !keep_alive) return self->close();
                         self->read();
                       });
  }

  void close() {
    // An upload cut off midway goes now, and so do the person's place and the body's share: no
    // request of this connection is served any more.
    spooled_.reset();
    spooled_body_.reset();
    slot_.reset();
    share_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // What the client still sends (the rest of a refused upload) is read and dropped for a moment:
    // closing on unread bytes would reset the connection, and the client could lose the answer.
    stream_.expires_after(std::chrono::seconds(2));
    drain(std::make_shared<std::array<char, 16 * 1024>>());
  }

  void drain(std::shared_ptr<std::array<char, 16 * 1024>> sink) {
    stream_.async_read_some(asio::buffer(*sink),
                            [self = shared_from_this(), sink](beast::error_code ec, std::size_t) {
                              if (!ec) self->drain(sink);
                            });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  // The request's header is read first; then the parser of the body's kind takes it over.
  std::optional<bhttp::request_parser<bhttp::empty_body>> head_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<SpoolBody>> spooled_;
  std::shared_ptr<SpoolFile> spooled_body_;  // a body kept on disk, until its request is made
  std::optional<Response> too_large_;        // the answer should the body being read be too large
  std::unique_ptr<InFlight::Slot> slot_;
  Shared& shared_;
  ConnectionTable::Id id_;
  std::string remote_;
  std::shared_ptr<BodyBudget::Share> share_;
};

void Shared::evict(ConnectionTable::Id id) {
  std::shared_ptr<Session> victim;
  {
    std::lock_guard lock(sessions_mutex);
    auto it = sessions.find(id);
    if (it != sessions.end()) victim = it->second.lock();
  }
  if (victim) victim->kill();
}

}  // namespace

struct Server::Impl {
  Impl(asio::io_context& io, const ServerOptions& o, const Router& router, const CorsPolicy& cors,
       RequestGate gate, Admission admission, Requester requester, asio::thread_pool& workers,
       asio::thread_pool& priority);
  void accept();
  void on_accept(beast::error_code ec, tcp::socket socket);

  asio::io_context& io;
  tcp::acceptor acceptor;
  asio::steady_timer backoff;
  Shared shared;
  ConnectionTable::Id next_id = 1;
  bool out_of_descriptors = false;
};

Server::Impl::Impl(asio::io_context& io_context, const ServerOptions& o, const Router& router,
                   const CorsPolicy& cors, RequestGate gate, Admission admission, Requester requester,
                   asio::thread_pool& workers, asio::thread_pool& priority)
    : io(io_context),
      acceptor(asio::make_strand(io_context)),
      backoff(acceptor.get_executor()),
      shared{router,
             cors,
             std::move(gate),
             std::move(admission),
             std::move(requester),
             o.observer,
             o.spool_dir,
             workers,
             priority,
             o.max_body,
             o.idle_timeout,
             BodyBudget(o.body_budget),
             InFlight(o.per_person_in_flight),
             ConnectionTable(o.connections),
             {},
             {}} {}

void Server::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    on_accept(ec, std::move(socket));
  });
}

void Server::Impl::on_accept(beast::error_code ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors, the pending connection stays queued and accepting again fails at once: free
    // the oldest idle connection and pause instead of spinning, then take the queue from there.
    bool descriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE ||
                       ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
    if (descriptors && !out_of_descriptors) log_error("accept", ec.message());
    out_of_descriptors = descriptors;
    for (int i = 0; descriptors && i < kEvictedPerPause; ++i) {
      auto victim = shared.table.take_oldest_idle();
      if (!victim) break;
      shared.evict(*victim);
    }
    backoff.expires_after(std::chrono::milliseconds(descriptors ? 50 : 10));
    backoff.async_wait([this](beast::error_code wait_ec) {
      if (wait_ec != asio::error::operation_aborted) accept();
    });
    return;
  }
  out_of_descriptors = false;
  beast::error_code peer_ec;
  auto peer = socket.remote_endpoint(peer_ec);
  std::string remote = peer_ec ? std::string("?") : peer.address().to_string();
  ConnectionTable::Id id = next_id++;
  auto admission = shared.table.open(id, remote);
  if (admission.evict) shared.evict(*admission.evict);
  if (admission.accepted) {
    auto session = std::make_shared<Session>(std::move(socket), shared, id, remote);
    {
      std::lock_guard lock(shared.sessions_mutex);
      shared.sessions[id] = session;
    }
    session->start();
  } else {
    beast::error_code ignored;
    socket.close(ignored);
  }
  accept();
}

Server::Server(ServerOptions options, const Router& router, const CorsPolicy& cors, RequestGate gate,
               Admission admission, Requester requester)
    : options_(std::move(options)),
      io_(options_.io_threads),
      workers_(static_cast<std::size_t>(options_.worker_threads)),
      priority_(static_cast<std::size_t>(options_.priority_threads)),
      impl_(std::make_unique<Impl>(io_, options_, router, cors, std::move(gate), std::move(admission),
                                   std::move(requester), workers_, priority_)) {}

Server::~Server() {
  stop();
  workers_.join();
  priority_.join();
}

unsigned short Server::listen() {
  tcp::endpoint endpoint(asio::ip::make_address(options_.address), options_.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  return acceptor.local_endpoint().port();
}

void Server::run() {
  impl_->accept();
  std::vector<std::thread> threads;
  for (int i = 1; i < options_.io_threads; ++i) threads.emplace_back([this] { io_.run(); });
  io_.run();
  for (auto& t : threads) t.join();
}

void Server::stop() {
  io_.stop();
}

}  // namespace vq::http
