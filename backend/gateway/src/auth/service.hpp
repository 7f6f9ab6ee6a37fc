#pragma once
// /auth/v1: password sign-in, refresh-token rotation, sign-out and the current user, against the
// auth.users / auth.sessions / auth.refresh_tokens tables.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/identity.hpp"
#include "auth/throttle.hpp"
#include "db/pool.hpp"
#include "http/router.hpp"

namespace vq::auth {

struct AuthSettings {
  std::string issuer;       // the "iss" claim
  int access_ttl = 3600;    // seconds
  int reuse_interval = 10;  // seconds a just-rotated refresh token may still be presented
};

class Service {
 public:
  Service(db::Pool& pool, const Identity& identity, AuthSettings settings)
      : pool_(pool), identity_(identity), settings_(std::move(settings)) {}

  void register_routes(http::Router& router);

  http::Response token(const http::Request& request);
  http::Response logout(const http::Request& request);
  http::Response user(const http::Request& request);

 private:
  http::Response password_grant(const nlohmann::json& body, const std::string& address);
  http::Response refresh_grant(const nlohmann::json& body);
  // Builds the session answer for a user row, a session and a refresh token.
  http::Response session_response(const nlohmann::json& user, const std::string& session_id,
                                  const std::string& refresh_token);
  std::string crypt_function(db::Connection& conn);

  db::Pool& pool_;
  const Identity& identity_;
  AuthSettings settings_;
  std::mutex crypt_mutex_;
  std::string crypt_;  // schema-qualified crypt(), found once
  // Refresh tokens rotated within the grace period: digest -> (the successor handed out, when). Only
  // digests are stored in the database, so this is how a repeated refresh gets the same successor.
  Throttle throttle_{Throttle::Limits{}};
  std::mutex successors_mutex_;
  std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> successors_;
};

// The user object of the auth answers, from a to_jsonb(auth.users) row.
nlohmann::json user_object(const nlohmann::json& row);

}  // namespace vq::auth
