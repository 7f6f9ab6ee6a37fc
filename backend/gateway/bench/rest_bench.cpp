// REST round trip through the gateway beside the same statement over a direct libpq connection, at 1
// and 32 concurrent clients. Both sides run the identical transaction (role, claims, statement), so the
// ratio is what the gateway adds: HTTP, parsing, building and the JSON hand-off.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "crypto/jwt.hpp"
#include "db/catalog.hpp"
#include "db/pool.hpp"
#include "http/url.hpp"
#include "rest/query.hpp"
#include "rest/sql.hpp"

namespace {
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

struct Stats {
  double p50, p99;
};

// Takes a copy, so sorting leaves the caller's samples alone. It needs at least one sample, which
// main ensures by asking for at least one request per client. With 2000 samples the median is
// index 1000 and the p99 index 2000 * 99 / 100 = 1980.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// Each client thread builds its own state with setup and passes it to once, so connection time
// stays out of the samples. Both callables run on several threads at the same time and must allow
// that. A throw from either ends the process, because nothing catches it inside the thread.
template <class Setup, class Once>
std::vector<double> run(int clients, int per_client, Setup setup, Once once) {
  // Sized before any thread starts, so each thread appends to its own vector and no lock is
  // needed.
  std::vector<std::vector<double>> all(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto state = setup();
      for (int i = 0; i < per_client + 5; ++i) {
        auto t0 = Clock::now();
        once(*state);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (i >= 5) all[static_cast<size_t>(c)].push_back(ms);  // the first calls warm up
      }
    });
  }
  // The threads hold references to locals of this function, so they must end before the results
  // are merged.
  for (auto& t : threads) t.join();
  std::vector<double> out;
  for (auto& v : all) out.insert(out.end(), v.begin(), v.end());
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: rest_bench PORT ACCESS_TOKEN CONNINFO TARGET [REQUESTS]\n");
    return 2;
  }
  std::string port = argv[1], token = argv[2], conninfo = argv[3], target = argv[4];
  int requests = argc > 5 ? std::stoi(argv[5]) : 2000;

  // The statement the gateway builds for TARGET, built here by the same code.
  auto [path, query] = vq::http::split_target(target);
  // "/a/b" gives "b". Without a slash, npos + 1 wraps to 0 and the whole path is taken.
  std::string table(path.substr(path.rfind('/') + 1));
  vq::db::Pool catalog_pool(conninfo, 1);
  auto lease = catalog_pool.acquire();
  vq::db::Catalog cat = vq::db::load_catalog(**lease).by_schema.at("public");
  auto params = vq::http::parse_query(query);
  auto q = vq::rest::parse_query(*params);
  auto st = vq::rest::build_read(cat, table, q.value(), false);
  if (!st.ok()) {
    std::fprintf(stderr, "statement: %s\n", st.error().message.c_str());
    return 1;
  }
  // The claims are the part between the first and last dot: in "aaa.bbbb.cc" that is 4 characters
  // from index 4. They are only decoded here, not verified.
  auto payload =
      vq::crypto::base64url_decode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
  std::string claims = payload.value_or("{}");

  // The stream uses the io_context, so the pair holds the context first and destroys it last.
  auto http_setup = [&] {
    auto ctx =
        std::make_unique<std::pair<boost::asio::io_context, std::unique_ptr<boost::beast::tcp_stream>>>();
    boost::asio::ip::tcp::resolver resolver(ctx->first);
    ctx->second = std::make_unique<boost::beast::tcp_stream>(ctx->first);
    ctx->second->connect(resolver.resolve("127.0.0.1", port));
    return ctx;
  };
  // A status other than 200 throws, so a quick refusal is never timed as a served request.
  auto http_once = [&](auto& ctx) {
    bhttp::request<bhttp::empty_body> req{bhttp::verb::get, target, 11};
    req.set(bhttp::field::host, "127.0.0.1");
    req.set(bhttp::field::authorization, "Bearer " + token);
    req.set("accept-profile", "public");
    bhttp::write(*ctx.second, req);
    boost::beast::flat_buffer buf;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(*ctx.second, buf, res);
    if (res.result_int() != 200) throw std::runtime_error("status " + std::to_string(res.result_int()));
  };
  // The lease above stays held until main returns, so the clients use open() instead of acquiring
  // from the pool of one.
  auto db_setup = [&] { return catalog_pool.open(); };
  // The true argument limits both settings to the transaction, so every round must set them again.
  auto db_once = [&](auto& conn) {
    conn.exec("BEGIN READ ONLY");
    conn.exec("SELECT set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
              {claims});
    auto r = conn.exec(st.value().sql, st.value().params);
    if (!r.ok()) throw std::runtime_error(r.message());
    conn.exec("COMMIT");
  };

  std::printf("target: %s (%d requests per run)\n", target.c_str(), requests);
  std::printf("%-8s %12s %12s %12s %12s %8s %8s\n", "clients", "gw p50 ms", "gw p99 ms", "pq p50 ms",
              "pq p99 ms", "p50 x", "p99 x");
  for (int clients : {1, 32}) {
    // Integer division: 2000 requests over 32 clients make 62 each, 1984 in all.
    int per = std::max(1, requests / clients);
    Stats gw = stats(run(clients, per, http_setup, http_once));
    Stats pq = stats(run(clients, per, db_setup, db_once));
    std::printf("%-8d %12.3f %12.3f %12.3f %12.3f %8.2f %8.2f\n", clients, gw.p50, gw.p99, pq.p50, pq.p99,
                gw.p50 / pq.p50, gw.p99 / pq.p99);
  }
  return 0;
}
