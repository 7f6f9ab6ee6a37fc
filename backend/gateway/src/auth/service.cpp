/*
 * Signs people in with a password or a refresh token, and gives each success a signed access token
 * plus a refresh token tied to a row in auth.sessions. Both grants run their statements in one Tx,
 * commit, and only then build the answer in session_response. A refresh token is rotated on use:
 * refresh_grant revokes it and issues a successor, and a repeat outside the grace rules ends the
 * session. The session_id claim ties access tokens to that row, which logout deletes and user
 * looks up. The successors_ and crypt_ members are shared between requests, each under its own
 * mutex.
 */
#include "auth/service.hpp"

#include "crypto/jwt.hpp"
#include "http/url.hpp"
#include "json/input.hpp"
#include "log.hpp"

namespace vq::auth {
namespace {

constexpr const char* kApiVersion = "2024-01-01";

http::Response answer(int status, const nlohmann::json& body) {
  auto r = http::json_response(status, body);
  r.headers.emplace_back("X-Supabase-Api-Version", kApiVersion);
  return r;
}

http::Response fail(int status, const std::string& code, const std::string& message) {
  return answer(status, {{"code", code}, {"error_code", code}, {"msg", message}, {"message", message}});
}

http::Response server_error() {
  return fail(500, "unexpected_failure", "Unexpected failure, please check server logs");
}

// The first of repeated keys wins. A missing key and a query that does not parse both give an
// empty string, so callers treat them alike.
std::string query_value(const http::Request& req, const std::string& key) {
  auto params = http::parse_query(req.query);
  if (!params) return {};
  for (const auto& [k, v] : *params) {
    if (k == key) return v;
  }
  return {};
}

std::string text_or(const nlohmann::json& j, const char* key, const std::string& fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// to_jsonb writes an SQL NULL as a JSON null, so a null counts as unset just like a missing key.
bool is_set(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && !it->is_null();
}

// Runs a sequence of statements in one transaction; any failure rolls everything back.
class Tx {
 public:
  explicit Tx(db::Connection& c) : c_(c) { ok_ = c_.exec("BEGIN").ok(); }
  // Early returns rely on this to undo their work. The lease must be declared before the Tx, so
  // that ROLLBACK runs while the connection is still held.
  ~Tx() {
    if (!done_) c_.exec("ROLLBACK");
  }
  bool ok() const { return ok_; }
  // Once a statement fails, ok_ stays false, so callers can run several and check ok() once, but
  // they must check it before reading a result's values.
  db::Result run(const std::string& sql, const db::Params& params = {}) {
    db::Result r = c_.exec(sql, params);
    if (!r.ok()) {
      ok_ = false;
      log_error("auth statement failed", r.sqlstate() + " " + r.message());
    }
    return r;
  }
  // Call this only while ok() is true: done_ is set first, and the destructor then sends no
  // ROLLBACK.
  bool commit() {
    done_ = true;
    return ok_ && c_.exec("COMMIT").ok();
  }

 private:
  db::Connection& c_;
  bool ok_ = false;
  bool done_ = false;
};

}  // namespace

// Copies chosen fields by name, so the password hash in the row stays out of the answer.
nlohmann::json user_object(const nlohmann::json& row) {
  nlohmann::json app = row.contains("raw_app_meta_data") && row["raw_app_meta_data"].is_object()
                           ? row["raw_app_meta_data"]
                           : nlohmann::json{{"provider", "email"}, {"providers", {"email"}}};
  nlohmann::json meta = row.contains("raw_user_meta_data") && row["raw_user_meta_data"].is_object()
                            ? row["raw_user_meta_data"]
                            : nlohmann::json::object();
  nlohmann::json u = {{"id", text_or(row, "id", "")},
                      {"aud", text_or(row, "aud", "authenticated")},
                      {"role", text_or(row, "role", "authenticated")},
                      {"email", text_or(row, "email", "")},
                      {"phone", text_or(row, "phone", "")},
                      {"app_metadata", app},
                      {"user_metadata", meta},
                      {"identities", nlohmann::json::array()},
                      {"is_anonymous", false}};
  for (const char* k :
       {"email_confirmed_at", "confirmed_at", "last_sign_in_at", "created_at", "updated_at"}) {
    u[k] = row.contains(k) ? row[k] : nlohmann::json(nullptr);
  }
  // text_or falls back only for a missing or non-string value, so an empty string is replaced
  // here.
  if (u["role"] == "") u["role"] = "authenticated";
  if (u["aud"] == "") u["aud"] = "authenticated";
  return u;
}

void Service::register_routes(http::Router& router) {
  // Sign-in, refresh and sign-out have their own lane and connections (see Lane::kPriority).
  router.add(
      {"POST"}, "/auth/v1/token", [this](const http::Request& r) { return token(r); }, 0,
      http::Lane::kPriority);
  router.add(
      {"POST"}, "/auth/v1/logout", [this](const http::Request& r) { return logout(r); }, 0,
      http::Lane::kPriority);
  router.add(
      {"GET"}, "/auth/v1/user", [this](const http::Request& r) { return user(r); }, 0, http::Lane::kPriority);
  router.add({"GET"}, "/auth/v1/health", [](const http::Request&) {
    return answer(200, {{"name", "velmo-local auth"}, {"description", "password sign-in"}});
  });
}

// Finds the schema holding a two-argument crypt(), preferring extensions because true sorts first
// under DESC. A function name cannot be a query parameter, so the result is joined into SQL text,
// which is why quote_ident is applied. A failed lookup leaves crypt_ empty, and the next sign-in
// tries again.
std::string Service::crypt_function(db::Connection& conn) {
  std::lock_guard lock(crypt_mutex_);
  if (crypt_.empty()) {
    db::Result r = conn.exec(
        "SELECT quote_ident(n.nspname) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
        "WHERE p.proname = 'crypt' AND p.pronargs = 2 ORDER BY n.nspname = 'extensions' DESC LIMIT 1");
    if (r.ok() && r.rows() == 1) crypt_ = r.value(0, 0) + ".crypt";
  }
  return crypt_;
}

http::Response Service::token(const http::Request& req) {
  std::string grant = query_value(req, "grant_type");
  // An empty body is read as {}, so the grant reports the missing field rather than bad_json.
  auto body = json::parse_or_discarded(req.body.empty() ? "{}" : req.body);
  if (body.is_discarded() || !body.is_object())
    return fail(400, "bad_json", "Could not parse request body as JSON");
  if (grant == "password") return password_grant(body, req.remote);
  if (grant == "refresh_token") return refresh_grant(body);
  return fail(400, "unsupported_grant_type", "unsupported_grant_type");
}

http::Response Service::password_grant(const nlohmann::json& body, const std::string& address) {
  std::string email = text_or(body, "email", "");
  std::string password = text_or(body, "password", "");
  if (email.empty() && !text_or(body, "phone", "").empty()) {
    return fail(400, "phone_provider_disabled", "Phone logins are disabled");
  }
  if (email.empty()) return fail(400, "validation_failed", "missing email or phone");
  if (password.empty()) return fail(400, "validation_failed", "Password is required");
  // Checked before a connection is taken or a password hashed, so a throttled sign-in costs
  // neither.
  if (!throttle_.allowed(email, address, Throttle::Clock::now())) {
    return fail(429, "over_request_rate_limit", "Too many failed sign-ins; try again later");
  }
  auto lease = pool_.acquire();
  if (!lease) return server_error();
  db::Connection& conn = **lease;
  std::string crypt = crypt_function(conn);
  if (crypt.empty()) return server_error();
  Tx tx(conn);
  // The password is hashed whether or not the account exists (against some stored hash of the same
  // kind when it does not), so a wrong password takes as long either way.
  db::Result found = tx.run(
      "SELECT to_jsonb(u)::text, u.encrypted_password = tried.hash "
      "FROM (SELECT coalesce((SELECT encrypted_password FROM auth.users WHERE encrypted_password LIKE '$2%' "
      "                       ORDER BY id LIMIT 1), '$2a$10$' || repeat('.', 53)) AS stand_in) s "
      "LEFT JOIN auth.users u ON lower(u.email) = lower($1) AND u.encrypted_password LIKE '$2%' "
      "CROSS JOIN LATERAL (SELECT " +
          crypt + "($2, coalesce(u.encrypted_password, s.stand_in)) AS hash) tried",
      {email, password});
  if (!tx.ok()) return server_error();
  // An unknown email gives one row with a null user, and an email matching two accounts without
  // regard to case gives two rows. Both get the same answer as a wrong password, and each counts
  // as a failure.
  if (found.rows() != 1 || found.is_null(0, 0) || found.value(0, 1) != "t") {
    throttle_.failed(email, address, Throttle::Clock::now());
    return fail(400, "invalid_credentials", "Invalid login credentials");
  }
  nlohmann::json row = nlohmann::json::parse(found.value(0, 0));
  if (is_set(row, "deleted_at")) return fail(400, "invalid_credentials", "Invalid login credentials");
  if (is_set(row, "banned_until")) {
    // A ban in the past does not block: with banned_until an hour ago the comparison yields f and
    // sign-in goes on. A refusal for a ban or a deleted account is not counted by the throttle.
    db::Result banned = tx.run("SELECT $1::timestamptz > now()", {row["banned_until"].get<std::string>()});
    if (tx.ok() && banned.value(0, 0) == "t") return fail(400, "user_banned", "User is banned");
  }
  std::string user_id = row["id"].get<std::string>();
  db::Result session =
      tx.run("INSERT INTO auth.sessions (user_id) VALUES ($1) RETURNING id::text", {user_id});
  std::string refresh = crypto::random_token(24);
  if (!tx.ok()) return server_error();
  std::string session_id = session.value(0, 0);
  tx.run("INSERT INTO auth.refresh_tokens (token, user_id, session_id, revoked) VALUES ($1, $2, $3, false)",
         {crypto::sha256_hex(refresh), user_id, session_id});
  // Returning the updated row lets the answer carry the new last_sign_in_at.
  db::Result updated = tx.run(
      "UPDATE auth.users u SET last_sign_in_at = now() WHERE id = $1 RETURNING to_jsonb(u)::text", {user_id});
  if (!tx.ok() || !tx.commit()) return server_error();
  return session_response(nlohmann::json::parse(updated.value(0, 0)), session_id, refresh);
}

http::Response Service::refresh_grant(const nlohmann::json& body) {
  std::string token = text_or(body, "refresh_token", "");
  if (token.empty()) return fail(400, "validation_failed", "Refresh Token is required");
  // Only digests of refresh tokens are stored.
  std::string digest = crypto::sha256_hex(token);
  auto lease = pool_.acquire();
  if (!lease) return server_error();
  Tx tx(**lease);
  // Lock the token row so two concurrent refreshes with one token rotate it once.
  db::Result row = tx.run(
      "SELECT user_id::text, session_id::text, revoked, updated_at > now() - make_interval(secs => $2::int) "
      "FROM auth.refresh_tokens WHERE token = $1 FOR UPDATE",
      {digest, std::to_string(settings_.reuse_interval)});
  if (!tx.ok()) return server_error();
  if (row.rows() != 1)
    return fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  std::string user_id = row.value(0, 0);
  std::string session_id = row.value(0, 1);
  // A token rotated moments ago (another tab, a retried request) may be presented again while its
  // successor is unused: it gets that same successor. Any other use of a rotated token is reuse.
  bool rotated = row.value(0, 2) == "t";
  // Say A was rotated to B with a 10-second interval. A shown again after 5 seconds gets B. After
  // 15 seconds, or once B has itself been rotated, successor ends up empty and the reuse branch
  // below ends the session.
  std::optional<std::string> successor;
  if (rotated && row.value(0, 3) == "t") {
    std::lock_guard lock(successors_mutex_);
    if (auto it = successors_.find(digest); it != successors_.end()) successor = it->second.first;
  }
  if (successor) {
    // The map entry is not updated when the successor is used, so the table has to say whether it
    // is still unrevoked.
    db::Result live = tx.run("SELECT 1 FROM auth.refresh_tokens WHERE token = $1 AND NOT revoked",
                             {crypto::sha256_hex(*successor)});
    if (!tx.ok()) return server_error();
    if (live.rows() != 1) successor.reset();
  }
  if (rotated && !successor) {
    // Reuse means the token leaked: the whole session ends, its tokens and access tokens with it.
    tx.run("DELETE FROM auth.sessions WHERE id = $1::uuid", {session_id});
    // This refusal commits: returning without it would roll the deletion back and leave the
    // session alive.
    if (!tx.ok() || !tx.commit()) return server_error();
    return fail(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  // not_after is read through to_jsonb so that a table without that column gives NULL, meaning no
  // end, instead of an SQL error.
  db::Result session = tx.run(
      "SELECT 1 FROM auth.sessions s WHERE s.id = $1::uuid AND (to_jsonb(s)->>'not_after' IS NULL "
      "OR (to_jsonb(s)->>'not_after')::timestamptz > now())",
      {session_id});
  db::Result user = tx.run("SELECT to_jsonb(u)::text FROM auth.users u WHERE u.id = $1::uuid", {user_id});
  if (!tx.ok()) return server_error();
  if (session.rows() != 1) return fail(400, "session_expired", "Invalid Refresh Token: Session Expired");
  if (user.rows() != 1) return fail(400, "user_not_found", "User from sub claim in JWT does not exist");
  nlohmann::json user_row = nlohmann::json::parse(user.value(0, 0));
  if (is_set(user_row, "deleted_at"))
    return fail(400, "user_not_found", "User from sub claim in JWT does not exist");
  // The repeat writes nothing; the commit only releases the row lock. The caller gets a fresh
  // access token with the same refresh token.
  if (successor) {
    if (!tx.commit()) return server_error();
    return session_response(user_row, session_id, *successor);
  }
  std::string next = crypto::random_token(24);
  // updated_at marks the rotation time, from which the first query measures the reuse interval.
  tx.run("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE token = $1", {digest});
  tx.run(
      "INSERT INTO auth.refresh_tokens (token, user_id, session_id, parent, revoked) VALUES ($1, $2, $3, $4, "
      "false)",
      {crypto::sha256_hex(next), user_id, session_id, digest});
  if (!tx.ok()) return server_error();
  {
    // Known before the commit releases the row lock, so that a refresh waiting on it finds it.
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(successors_mutex_);
    // Each rotation drops entries past the interval, which keeps the map to recent rotations.
    std::erase_if(successors_, [&](const auto& entry) {
      return now - entry.second.second > std::chrono::seconds(settings_.reuse_interval);
    });
    // If the commit below fails, this entry goes unread, since the old token is still unrevoked,
    // and the next rotation overwrites it.
    successors_[digest] = {next, now};
  }
  if (!tx.commit()) return server_error();
  return session_response(user_row, session_id, next);
}

http::Response Service::session_response(const nlohmann::json& row, const std::string& session_id,
                                         const std::string& refresh_token) {
  std::int64_t now = crypto::unix_now();
  nlohmann::json user = user_object(row);
  // Role and audience are fixed here, whatever the row holds. With now at 1000 and access_ttl at
  // 3600, exp and expires_at are both 4600. session_id lets a token be refused once its session is
  // gone.
  nlohmann::json claims = {{"iss", settings_.issuer},
                           {"sub", user["id"]},
                           {"aud", "authenticated"},
                           {"exp", now + settings_.access_ttl},
                           {"iat", now},
                           {"email", user["email"]},
                           {"phone", ""},
                           {"app_metadata", user["app_metadata"]},
                           {"user_metadata", user["user_metadata"]},
                           {"role", "authenticated"},
                           {"aal", "aal1"},
                           {"amr", {{{"method", "password"}, {"timestamp", now}}}},
                           {"session_id", session_id},
                           {"is_anonymous", false}};
  return answer(200, {{"access_token", crypto::jwt_sign(claims, identity_.secret())},
                      {"token_type", "bearer"},
                      {"expires_in", settings_.access_ttl},
                      {"expires_at", now + settings_.access_ttl},
                      {"refresh_token", refresh_token},
                      {"user", user}});
}

namespace {
// The claims of a user's access token, or the answer refusing it.
std::variant<nlohmann::json, http::Response> user_claims(const Identity& identity, const http::Request& req) {
  // Unlike in Identity::caller, a missing token is refused here rather than treated as anonymous.
  auto token = bearer_token(req);
  if (!token) return fail(401, "no_authorization", "This endpoint requires a Bearer token");
  auto verified = crypto::jwt_verify(*token, identity.secret(), crypto::unix_now());
  if (!verified.claims) {
    return fail(
        403, "bad_jwt",
        verified.error == crypto::JwtError::kExpired ? "invalid JWT: token is expired" : "invalid JWT");
  }
  const auto& c = *verified.claims;
  // contains comes first because operator[] on a const object must not be given a missing key, and
  // the string tests keep the later get<std::string>() calls from throwing. session_id is required
  // as well as sub, since logout and user both look the session up by it.
  if (!c.contains("sub") || !c["sub"].is_string() || !c.contains("session_id") ||
      !c["session_id"].is_string()) {
    return fail(403, "bad_jwt", "invalid claim: missing sub claim");
  }
  return c;
}
}  // namespace

http::Response Service::logout(const http::Request& req) {
  auto claims = user_claims(identity_, req);
  if (auto* refused = std::get_if<http::Response>(&claims)) return *refused;
  const auto& c = std::get<nlohmann::json>(claims);
  std::string scope = query_value(req, "scope");
  if (scope.empty()) scope = "global";
  if (scope != "global" && scope != "local" && scope != "others") {
    return fail(400, "validation_failed", "Unsupported logout scope");
  }
  auto lease = pool_.acquire();
  if (!lease) return server_error();
  Tx tx(**lease);
  std::string user_id = c["sub"].get<std::string>();
  std::string session_id = c["session_id"].get<std::string>();
  // With sessions A, B and C and a token of A, local ends A, others ends B and C, and global ends
  // all three. Global still mentions $2 because PostgreSQL rejects more bound values than the
  // statement has parameters.
  std::string which = scope == "local"    ? "user_id = $1::uuid AND id = $2::uuid"
                      : scope == "others" ? "user_id = $1::uuid AND id <> $2::uuid"
                                          : "user_id = $1::uuid AND $2::uuid IS NOT NULL";  // both bound
  // Tokens go first, because they are found through the session rows that the next statement
  // deletes.
  tx.run("DELETE FROM auth.refresh_tokens WHERE session_id IN (SELECT id FROM auth.sessions WHERE " + which +
             ")",
         {user_id, session_id});
  tx.run("DELETE FROM auth.sessions WHERE " + which, {user_id, session_id});
  // Matching no row is not an error, so signing out twice gives 204 both times.
  if (!tx.ok() || !tx.commit()) return server_error();
  http::Response r{204, {}, {}};
  r.headers.emplace_back("X-Supabase-Api-Version", kApiVersion);
  return r;
}

http::Response Service::user(const http::Request& req) {
  auto claims = user_claims(identity_, req);
  if (auto* refused = std::get_if<http::Response>(&claims)) return *refused;
  const auto& c = std::get<nlohmann::json>(claims);
  auto lease = pool_.acquire();
  if (!lease) return server_error();
  db::Connection& conn = **lease;
  db::Result session =
      conn.exec("SELECT 1 FROM auth.sessions WHERE id = $1::uuid", {c["session_id"].get<std::string>()});
  if (!session.ok()) return server_error();
  // A token can still verify after sign-out, so the session row decides.
  if (session.rows() != 1) {
    return fail(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  }
  // The user is read from the table rather than from the claims, so changes since the token was
  // issued show up.
  db::Result user = conn.exec("SELECT to_jsonb(u)::text FROM auth.users u WHERE id = $1::uuid",
                              {c["sub"].get<std::string>()});
  if (!user.ok()) return server_error();
  if (user.rows() != 1) return fail(403, "user_not_found", "User from sub claim in JWT does not exist");
  return answer(200, user_object(nlohmann::json::parse(user.value(0, 0))));
}

}  // namespace vq::auth
