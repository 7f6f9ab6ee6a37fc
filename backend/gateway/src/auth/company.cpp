/*
 * Turns a request into a caller bound to one company: the token and the company header are checked
 * first, then the database confirms the account and its membership. A success hands back the
 * transaction those checks ran in, still open.
 */
#include "auth/company.hpp"

namespace vq::auth {

http::Response service_error(int status, const std::string& code, const std::string& message) {
  return http::json_response(status, {{"error", code}, {"message", message}});
}

std::variant<CallerSession, http::Response> open_caller_session(db::Pool& pool, const Identity& identity,
                                                                const http::Request& request) {
  auto who = identity.caller(request);
  if (auto* failure = std::get_if<AuthFailure>(&who)) {
    return service_error(401, "unauthorized", failure->message);
  }
  const Caller& caller = std::get<Caller>(who);
  auto sub = caller.claims.find("sub");
  // A service_role token stops here as well; only a person's token carries on.
  if (caller.role != "authenticated" || sub == caller.claims.end() || !sub->is_string() ||
      !is_uuid(sub->get<std::string>())) {
    return service_error(401, "unauthorized", "A signed-in person's access token is needed");
  }
  const std::string* company = request.header("x-velmo-institution-id");
  // Checking the form here keeps the ::uuid cast below from failing on a malformed header, which
  // would come out as 503 instead of 403.
  if (!company || !is_uuid(*company)) {
    return service_error(403, "forbidden", "x-velmo-institution-id must name one of your companies");
  }
  nlohmann::json headers = {{"x-velmo-institution-id", *company}};
  auto tx = db::Transaction::begin(pool, caller.claims, headers);
  if (!tx) return service_error(503, "unavailable", "The database is not available");
  if (tx->session_ended()) return service_error(401, "unauthorized", "The session has ended");
  if (!tx->as_service()) return service_error(503, "unavailable", "The database is not available");
  // Membership is a selected column, not a WHERE condition, so that no row means a disabled or
  // unknown account (401) and a false flag means the wrong company (403). With several enabled
  // rows the oldest wins, and the id breaks ties.
  db::Result r = tx->exec(
      "SELECT u.id::text, coalesce(u.name, ''), coalesce(u.email, ''), "
      "       $1::uuid IN (SELECT velmo.my_institution_ids()) "
      "  FROM public.sw_users u WHERE u.auth_id = auth.uid() AND u.enabled "
      " ORDER BY u.created_at, u.id LIMIT 1",
      {*company});
  if (!r.ok()) return service_error(503, "unavailable", "The database is not available");
  if (r.rows() == 0) return service_error(401, "unauthorized", "The account is not enabled");
  if (r.value(0, 3) != "t") {
    return service_error(403, "forbidden", "x-velmo-institution-id must name one of your companies");
  }
  CompanyCaller c{sub->get<std::string>(), r.value(0, 0), *company, r.value(0, 1), r.value(0, 2)};
  return CallerSession{std::move(c), std::move(*tx)};
}

}  // namespace vq::auth
