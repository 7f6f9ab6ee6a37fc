#pragma once
// HTTP/1.1 server on Asio/Beast: a few I/O threads read and write connections; handlers run on a
// separate worker pool because they block on the database and the disk.
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/cors.hpp"
#include "http/gate.hpp"
#include "http/router.hpp"

namespace vq::http {

struct ServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 54321;
  int io_threads = 2;
  int worker_threads = 8;
  std::size_t max_body = 16 * 1024 * 1024;
};

class Server {
 public:
  // `gate`, when given, sees every request first (test mode).
  Server(ServerOptions options, const Router& router, const CorsPolicy& cors, RequestGate gate = {});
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
  const Router& router_;
  const CorsPolicy& cors_;
  RequestGate gate_;
  boost::asio::io_context io_;
  boost::asio::thread_pool workers_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::http
