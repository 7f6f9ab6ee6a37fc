/*
 * Checks which page origins the policy accepts and what a preflight answer tells the browser.
 */
#include "http/cors.hpp"

#include <gtest/gtest.h>

TEST(Cors, AllowsHostAndLoopbackPagesOnly) {
  vq::http::CorsPolicy policy({"https://extra.example"});
  for (const char* ok : {"vquira://app", "http://127.0.0.1:1450", "http://localhost:5173", "http://127.0.0.1",
                         "https://extra.example"}) {
    EXPECT_TRUE(policy.allows(ok)) << ok;
  }
  // Near misses of allowed origins: an allowed host followed by more text, a port with a letter or
  // seven digits, https on loopback. A plain prefix comparison would let several of them through.
  for (const char* no :
       {"http://127.0.0.1.evil.com", "http://localhost:80x", "https://127.0.0.1:1450",
        "http://localhost.evil", "null", "", "vquira://app.evil", "http://127.0.0.1:1234567"}) {
    EXPECT_FALSE(policy.allows(no)) << no;
  }
}

TEST(Cors, PreflightEchoesAllowedOriginOnly) {
  vq::http::CorsPolicy policy;
  vq::http::Request req;
  req.method = "OPTIONS";
  req.headers = {{"origin", "vquira://app"},
                 {"access-control-request-headers", "x-velmo-institution-id, prefer"}};
  auto r = policy.preflight(req);
  EXPECT_EQ(r.status, 204);
  auto find = [&](const std::string& n) -> std::string {
    for (auto& [k, v] : r.headers)
      if (k == n) return v;
    return "";
  };
  EXPECT_EQ(find("Access-Control-Allow-Origin"), "vquira://app");
  EXPECT_EQ(find("Access-Control-Allow-Headers"), "x-velmo-institution-id, prefer");
  // A refused origin still gets 204. What makes the browser block the page is the absence of the
  // allow-origin header, so the loop checks for that.
  req.headers["origin"] = "https://evil.example";
  r = policy.preflight(req);
  EXPECT_EQ(r.status, 204);
  for (auto& [k, v] : r.headers) EXPECT_NE(k, "Access-Control-Allow-Origin");
}
