// velmo-local: the local backend's gateway (auth, REST, storage) in front of PostgreSQL.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "assistant/service.hpp"
#include "auth/admission.hpp"
#include "auth/identity.hpp"
#include "auth/service.hpp"
#include "crypto/jwt.hpp"
#include "db/catalog.hpp"
#include "db/pool.hpp"
#include "folder/service.hpp"
#include "http/cors.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "log.hpp"
#include "options.hpp"
#include "platform/service.hpp"
#include "realtime/service.hpp"
#include "rest/service.hpp"
#include "storage/service.hpp"
#include "testmode/pushes.hpp"
#include "testmode/service.hpp"
#ifdef VQ_INPUT_RECORDING
#include "testmode/inputs.hpp"
#endif

namespace {

// Gives nothing when the file cannot be opened, and an empty string for an empty file. Line ends
// at the end are dropped, so a secret saved with a final newline signs the same as one without;
// other white space stays part of the key.
std::optional<std::string> read_secret(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Every connection is a descriptor: take all the process may have, and tell how many of them client
// connections may hold (the rest are for the database, files and the listener).
std::size_t connection_capacity(int pool) {
  rlimit limit{};
  // With no readable limit a plain guess of 1024 is used.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Read again because the raise may have been refused: the sum below must use the limit really
    // in force.
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  // With a pool of 8 the reserve is 144. A limit of 1024 then leaves 880 for clients; a limit of
  // 256 is not above 288, so half of it, 128, is used and the subtraction can never wrap below
  // zero.
  std::size_t reserve = static_cast<std::size_t>(pool) * 2 + 128;
  std::size_t available = limit.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<std::size_t>(limit.rlim_cur);
  return available > reserve * 2 ? available - reserve : available / 2;
}

// The database may still be starting: keep trying for a while before giving up.
std::unique_ptr<vq::db::Pool> connect(const vq::Options& o, int size) {
  for (int attempt = 0;; ++attempt) {
    try {
      return std::make_unique<vq::db::Pool>(o.db, size);
    } catch (const std::exception& e) {
      // Attempts 0 to 60 make 61 tries with half a second between them, so about 30 seconds of
      // waiting; the last error then travels up to main, which exits with 1.
      if (attempt >= 60) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
}

// Builds everything in order of dependence, serves until a signal and returns the exit code: 2 for
// an unusable secret, 0 after printing the key or stopping. The services share the pool, the
// identity and the router made here, so those are declared before them and destroyed after them.
int run(const vq::Options& o) {
  auto secret = read_secret(o.jwt_secret_file);
  if (!secret || secret->size() < 32) {
    std::fprintf(stderr, "velmo-local: the JWT secret file must hold at least 32 bytes\n");
    return 2;
  }
  vq::auth::Identity identity(*secret, o.publishable_key);
  // Needs the secret alone, so it is done before the storage folder or the database is touched;
  // parse_options lets this mode through without --db and --storage.
  if (o.print_anon_key) {
    std::int64_t now = vq::crypto::unix_now();
    std::printf(
        "%s\n",
        vq::crypto::jwt_sign(
            {{"iss", "velmo-local"}, {"role", "anon"}, {"iat", now}, {"exp", now + 10LL * 365 * 24 * 3600}},
            *secret)
            .c_str());
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.storage, ec);
  auto pool = connect(o, o.pool);
  // Sign-in has two connections of its own, so it does not queue behind REST, storage and the
  // other services that share the main pool.
  auto auth_pool = connect(o, 2);
  vq::db::CatalogCache catalog;
#ifdef VQ_INPUT_RECORDING
  // Made before the services and the server, so that it outlives every request and socket it sees.
  std::optional<vq::testmode::InputRecorder> recorder;
  if (!o.record_inputs.empty()) recorder.emplace(o.record_inputs, vq::testmode::InputRecorder::Limits{});
#endif

  vq::http::Router router;
  // The first pair comes from the text of tx_end: "rollback-allow-override" gives true and true,
  // "rollback" true and false, "commit" false and false.
  vq::rest::Service rest(*pool, catalog, identity,
                         {{o.tx_end.rfind("rollback", 0) == 0, o.tx_end.ends_with("-allow-override")},
                          o.schemas,
                          o.aggregates,
                          o.plan});
  if (!rest.reload_catalog()) vq::log_error("catalog", "initial catalog load failed; retried on demand");
  vq::auth::Service auth(*auth_pool, identity,
                         {"http://127.0.0.1:" + std::to_string(o.port) + "/auth/v1", o.jwt_exp, 10});
  vq::storage::Service storage(o.storage, identity, *pool);
  rest.register_routes(router);
  auth.register_routes(router);
  storage.register_routes(router);
  vq::realtime::Service realtime(*pool, identity);
  realtime.register_routes(router);
#ifdef VQ_INPUT_RECORDING
  if (recorder) realtime.observe_frames([&r = *recorder](std::string_view text) { r.frame(text); });
#endif
  // Touches no database, so a good answer says that the server responds, not that its queries
  // work.
  router.add(
      {"GET", "HEAD"}, "/health",
      [](const vq::http::Request&) {
        return vq::http::json_response(200, {{"status", "ok"}});
      },
      0, vq::http::Lane::kInline);

  vq::testmode::PushLog pushes;
  std::optional<vq::testmode::Service> test_control;
  // Stays empty outside test mode.
  vq::http::RequestGate gate;
  if (o.test_mode) {
    test_control.emplace(*pool, pushes, identity);
    test_control->register_routes(router);
    gate = test_control->gate();
  }

  vq::http::CorsPolicy cors(o.allow_origins);
  vq::http::ServerOptions server_options;
  server_options.address = o.host;
  server_options.port = o.port;
  server_options.io_threads = o.io_threads;
  server_options.worker_threads = o.workers;
  server_options.max_body = o.max_body;
  // Uploads arriving are kept beside the stored objects (a hidden folder no object name can reach).
  server_options.spool_dir = std::filesystem::path(o.storage) / ".spool";
  std::filesystem::create_directories(server_options.spool_dir, ec);
  // Also raises the process's descriptor limit, so it runs before the server starts listening.
  std::size_t capacity = connection_capacity(o.pool);
  // One address can never be allowed more than the total: with a capacity of 880, the default of
  // 1024 becomes 880.
  server_options.connections = {capacity, std::min(capacity, o.connections_per_address)};
#ifdef VQ_INPUT_RECORDING
  if (recorder) {
    server_options.observer = [&r = *recorder](const vq::http::Request& request) { r.request(request); };
    vq::log_info("recording_inputs", o.record_inputs);
  }
#endif
  // Both callbacks hold identity by reference, so it has to outlive the server.
  vq::http::Server server(
      server_options, router, cors, gate,
      [&identity](const vq::http::Request& head, std::uint64_t body_bytes) {
        return vq::auth::admit(identity, head, body_bytes);
      },
      [&identity](const vq::http::Request& head) { return vq::auth::signed_in_person(identity, head); });
  unsigned short port = server.listen();
  // Signed addresses name the port actually bound (tests start on port 0).
  const std::string public_url =
      "http://" + (o.host == "::1" ? std::string("[::1]") : o.host) + ":" + std::to_string(port);
  // Built after listen because it needs the bound port in public_url; its routes, and those below,
  // are added before run.
  vq::platform::Service platform(*pool, identity, {o.storage, public_url, o.test_mode ? &pushes : nullptr});
  platform.register_routes(router);
  vq::assistant::Service assistant(*pool, identity, o.bridge_namespace);
  assistant.register_routes(router);
  if (o.test_mode) assistant.register_test_routes(router);
  // Declared outside the ifs so that the folder services last until run has returned; an empty
  // option leaves its service unmade.
  std::optional<vq::folder::Service> downloads, models;
  if (!o.downloads.empty()) downloads.emplace("/downloads", o.downloads).register_routes(router);
  if (!o.models.empty()) models.emplace("/models", o.models).register_routes(router);
  boost::asio::signal_set signals(server.io(), SIGINT, SIGTERM);
  // Runs on the server's own io context, so a signal is acted on once server.run() is working.
  signals.async_wait([&](const boost::system::error_code&, int) { server.stop(); });
  vq::log_info("listening", o.host + ":" + std::to_string(port) + (o.test_mode ? " (test mode)" : ""));
  server.run();
  realtime.stop();
  vq::log_info("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a socket the client has closed would otherwise end the whole process; ignored, the
  // write just fails with an error.
  std::signal(SIGPIPE, SIG_IGN);
  auto parsed = vq::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* message = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "velmo-local: %s\n%s", message->c_str(), vq::kUsage);
    return 2;
  }
  const auto& o = std::get<vq::Options>(parsed);
  if (o.help) {
    // Help that was asked for goes to standard output with code 0; the same text after a bad
    // command line goes to standard error with code 2.
    std::fputs(vq::kUsage, stdout);
    return 0;
  }
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmo-local: %s\n", e.what());
    return 1;
  }
}
