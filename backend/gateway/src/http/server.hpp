#pragma once
// HTTP/1.1 server on Asio/Beast: a few I/O threads read and write connections; handlers run on a
// separate worker pool because they block on the database and the disk.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/connections.hpp"
#include "http/cors.hpp"
#include "http/gate.hpp"
#include "http/router.hpp"

namespace vq::http {

// Asked once the headers are in and before any of the body is read, with the request minus its body
// and the bytes the body will take (its length, or the route's limit when sent in chunks): an answer
// refuses the request there, so that nobody can make the server hold bodies it would refuse anyway.
using Admission = std::function<std::optional<Response>(const Request& head, std::uint64_t body_bytes)>;

// The signed-in person a request is made for, from its headers; nothing for anonymous callers and the
// service role. Each person has at most ServerOptions::per_person_in_flight requests in flight.
using Requester = std::function<std::optional<std::string>(const Request& head)>;

// Sees every request once its handler has answered (routed: Request::route_rest is set), and the head
// of every WebSocket upgrade: test mode's recording of what clients send.
using Observer = std::function<void(const Request& request)>;

struct ServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 54321;
  int io_threads = 2;
  int worker_threads = 8;
  int priority_threads = 2;  // the sign-in lane (Lane::kPriority)
  std::size_t max_body = 16 * 1024 * 1024;
  // Bodies of all requests being read or served at once; beyond it new ones wait for a 503's retry.
  std::size_t body_budget = 256 * 1024 * 1024;
  // Requests of one signed-in person between their headers and their answer; beyond it, 429. The web
  // view opens at most six connections to the backend, so one window never has more than six requests
  // in flight; 32 leaves room for a person's several devices and for a client library's parallel calls,
  // while a script holding hundreds of connections under one account gets no more of the workers.
  std::size_t per_person_in_flight = 32;
  // Where bodies of BodyStore::kDisk routes are kept while they arrive (unnamed files).
  std::filesystem::path spool_dir = "/tmp";
  ConnectionTable::Limits connections;
  // How long a connection may sit without sending (the start of) its next request.
  std::chrono::seconds idle_timeout{15};
  Observer observer;
};

class Server {
 public:
  // `gate`, when given, sees every request first (test mode).
  Server(ServerOptions options, const Router& router, const CorsPolicy& cors, RequestGate gate = {},
         Admission admission = {}, Requester requester = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the port (throws when it cannot) and returns the bound port (useful with port 0).
  unsigned short listen();
  // Runs the I/O threads until stop(); blocks.
  void run();
  void stop();
  boost::asio::io_context& io() { return io_; }

 private:
  struct Impl;
  ServerOptions options_;
  boost::asio::io_context io_;
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool priority_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::http
