#include "auth/sessions.hpp"

namespace vq::auth {

bool session_ended(db::Connection& conn, const nlohmann::json& claims) {
  auto id = claims.find("session_id");
  if (!claims.is_object() || id == claims.end() || !id->is_string()) return false;
  // A malformed id names no session: the query fails or finds nothing, and the token is refused.
  auto r = conn.exec("SELECT 1 FROM auth.sessions WHERE id::text = $1", {id->get<std::string>()});
  return !r.ok() || r.rows() == 0;
}

}  // namespace vq::auth
