#include "http/server.hpp"

#include <chrono>
#include <limits>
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

Request to_request(const bhttp::request<bhttp::string_body>& in) {
  Request r;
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
  r.body = in.body();
  return r;
}

Response plain_error(int status, const char* message) {
  return json_response(status, {{"code", std::to_string(status)}, {"message", message}});
}

using RawRequest = bhttp::request<bhttp::string_body>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Router& router, const CorsPolicy& cors, const RequestGate& gate,
          asio::thread_pool& workers, std::size_t max_body)
      : stream_(std::move(socket)),
        router_(router),
        cors_(cors),
        gate_(gate),
        workers_(workers),
        max_body_(max_body) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    parser_.emplace();
    // The limit depends on the route (file uploads accept more): it is set once the header is in.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser_->header_limit(64 * 1024);
    stream_.expires_after(std::chrono::seconds(60));
    bhttp::async_read_header(
        stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->on_read(ec);
          const auto& target = self->parser_->get().target();
          auto [path, query] = split_target(std::string_view(target.data(), target.size()));
          std::size_t limit = self->router_.body_limit(std::string(path), self->max_body_);
          auto length = self->parser_->content_length();
          if (length && *length > limit) return self->on_read(bhttp::error::body_limit);
          self->parser_->body_limit(limit);
          self->stream_.expires_after(std::chrono::seconds(120));
          bhttp::async_read(self->stream_, self->buffer_, *self->parser_,
                            [self](beast::error_code ec, std::size_t) { self->on_read(ec); });
        });
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return close();
    }
    if (ec) {
      // The request could not be read whole: answer once, then drop the connection.
      int status = ec == bhttp::error::body_limit ? 413 : ec == bhttp::error::header_limit ? 431 : 400;
      Response r = status == 413 ? json_response(413, {{"code", "PGRST413"},
                                                       {"message", "Payload Too Large"},
                                                       {"details", nullptr},
                                                       {"hint", nullptr}})
                                 : plain_error(status, status == 431 ? "Request header fields too large"
                                                                     : "Bad request");
      log_request("?", "?", status, 0);
      return write(std::move(r), false, false, {});
    }
    auto raw = std::make_shared<RawRequest>(parser_->release());
    auto [path, query] = split_target(std::string_view(raw->target().data(), raw->target().size()));
    std::optional<GateAction> action;
    // The test-mode control paths stay reachable whatever rules are set.
    if (gate_ && path.rfind("/__test/", 0) != 0) {
      action = gate_(std::string(raw->method_string()), std::string(path));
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
        cors_.decorate(request, r);
        log_request(request.method, request.path, r.status, 0);
        return write(std::move(r), raw->keep_alive(), raw->method() == bhttp::verb::head, {});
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

  void serve(std::shared_ptr<RawRequest> raw) {
    if (beast::websocket::is_upgrade(*raw)) {
      auto [path, query] = split_target(std::string_view(raw->target().data(), raw->target().size()));
      if (const UpgradeHandler* upgrade = router_.find_upgrade(std::string(path))) {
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
    asio::post(workers_, [self = shared_from_this(), request, started, keep_alive, head] {
      Response response =
          request->method == "OPTIONS" ? self->cors_.preflight(*request) : self->router_.dispatch(*request);
      if (request->method != "OPTIONS") self->cors_.decorate(*request, response);
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      log_request(request->method, request->path, response.status, ms);
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response), keep_alive, head]() mutable {
                   self->write(std::move(response), keep_alive, head, {});
                 });
    });
  }

  void write(Response response, bool keep_alive, bool head, std::string_view) {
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
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  const Router& router_;
  const CorsPolicy& cors_;
  const RequestGate& gate_;
  asio::thread_pool& workers_;
  std::size_t max_body_;
};

}  // namespace

struct Server::Impl {
  explicit Impl(asio::io_context& io) : acceptor(asio::make_strand(io)) {}
  tcp::acceptor acceptor;
};

Server::Server(ServerOptions options, const Router& router, const CorsPolicy& cors, RequestGate gate)
    : options_(std::move(options)),
      router_(router),
      cors_(cors),
      gate_(std::move(gate)),
      io_(options_.io_threads),
      workers_(static_cast<std::size_t>(options_.worker_threads)),
      impl_(std::make_unique<Impl>(io_)) {}

Server::~Server() {
  stop();
  workers_.join();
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
  std::function<void()> accept = [this, &accept] {
    impl_->acceptor.async_accept(
        asio::make_strand(io_), [this, &accept](beast::error_code ec, tcp::socket socket) {
          if (ec == asio::error::operation_aborted) return;
          if (!ec) {
            std::make_shared<Session>(std::move(socket), router_, cors_, gate_, workers_, options_.max_body)
                ->start();
          }
          accept();
        });
  };
  accept();
  std::vector<std::thread> threads;
  for (int i = 1; i < options_.io_threads; ++i) threads.emplace_back([this] { io_.run(); });
  io_.run();
  for (auto& t : threads) t.join();
}

void Server::stop() {
  io_.stop();
}

}  // namespace vq::http
