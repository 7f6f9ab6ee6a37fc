#pragma once
// Access tokens outlive nothing: a token whose session was signed out (or ended by refresh-token
// reuse) is refused, though its signature and expiry are still good.
#include <nlohmann/json.hpp>

#include "db/pool.hpp"

namespace vq::auth {

// True when the claims name a session ("session_id") that no longer exists. Tokens without a session
// (the anonymous and service keys) have nothing to end. Runs on `conn` as the login role.
bool session_ended(db::Connection& conn, const nlohmann::json& claims);

}  // namespace vq::auth
