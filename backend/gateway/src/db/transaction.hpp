#pragma once
// One transaction on a leased connection with a signed-in person's claims in place: statements run as
// that person (`as_user`, row policies decide) or as the service role (`as_service`, for the backend's
// own bookkeeping). Rolled back unless committed.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"

namespace vq::db {

class Transaction {
 public:
  // Nothing when no connection became free or the transaction could not start.
  static std::optional<Transaction> begin(Pool& pool, const nlohmann::json& claims,
                                          const nlohmann::json& headers);

  Result exec(const std::string& sql, const Params& params = {}) { return (*lease_)->exec(sql, params); }
  bool as_user() { return exec("SET LOCAL ROLE authenticated").ok(); }
  bool as_service() { return exec("SET LOCAL ROLE service_role").ok(); }
  bool commit() { return exec("COMMIT").ok(); }
  // See auth::session_ended (asked before the role changes).
  bool session_ended();

 private:
  Transaction(Lease lease, nlohmann::json claims) : lease_(std::move(lease)), claims_(std::move(claims)) {}
  std::optional<Lease> lease_;
  nlohmann::json claims_;
};

}  // namespace vq::db
