/*
 * Opens a transaction on a pooled connection with the caller's claims as settings; on each early
 * return the lease goes back to the pool, which rolls back whatever was open.
 */
#include "db/transaction.hpp"

#include "auth/sessions.hpp"

namespace vq::db {

std::optional<Transaction> Transaction::begin(Pool& pool, const nlohmann::json& claims,
                                              const nlohmann::json& headers) {
  auto lease = pool.acquire();
  if (!lease) return std::nullopt;
  if (!(*lease)->exec("BEGIN").ok()) {
    if (!(*lease)->healthy()) (*lease)->reset();
    return std::nullopt;
  }
  auto dump = [](const nlohmann::json& j) {
    // Invalid UTF-8 is replaced instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // The `true` arguments limit these settings to this transaction, so they cannot reach the
  // connection's next user.
  Result setup = (*lease)->exec(
      "SELECT set_config('request.jwt.claims', $1, true), set_config('request.headers', $2, true), "
      "set_config('statement_timeout', '15s', true)",
      {dump(claims), dump(headers)});
  if (!setup.ok()) return std::nullopt;
  return Transaction(std::move(*lease), claims);
}

bool Transaction::session_ended() {
  return auth::session_ended(**lease_, claims_);
}

}  // namespace vq::db
