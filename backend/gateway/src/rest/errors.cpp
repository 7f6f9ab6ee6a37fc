/*
 * Maps failures to HTTP: one function renders an ApiError as a JSON response, the other picks a
 * status from a SQLSTATE, testing exact codes before the two-character class so that single codes
 * can differ from their class.
 */
#include "rest/errors.hpp"

namespace vq::rest {

http::Response error_response(const ApiError& e) {
  // All four keys are present even when details and hint are unset; clients then see null.
  nlohmann::json body = {{"code", e.code}, {"message", e.message}, {"details", nullptr}, {"hint", nullptr}};
  if (e.details) body["details"] = *e.details;
  if (e.hint) body["hint"] = *e.hint;
  auto r = http::Response{};
  r.status = e.status;
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // Invalid UTF-8 is replaced, since strict dumping would throw while an error is being reported.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

int status_for_sqlstate(const std::string& s, bool anonymous) {
  if (s == "42501") return anonymous ? 401 : 403;
  if (s == "23503" || s == "23505") return 409;
  if (s == "25006") return 405;
  if (s == "42883" || s == "42P01") return 404;
  if (s == "42P17" || s == "P0001") return s == "P0001" ? 400 : 500;
  if (s.size() != 5) return 500;
  // 25006 has already returned 405, while 25001 gets 500 by its class; 22P02 matches no class and
  // ends as 400.
  std::string cls = s.substr(0, 2);
  if (cls == "08" || cls == "53") return 503;
  if (cls == "0L" || cls == "0P" || cls == "28") return 403;
  if (cls == "54") return 413;
  if (cls == "09" || cls == "25" || cls == "2D" || cls == "38" || cls == "39" || cls == "3B" || cls == "40" ||
      cls == "55" || cls == "57" || cls == "58" || cls == "F0" || cls == "HV" || cls == "P0" || cls == "XX") {
    return 500;
  }
  return 400;
}

}  // namespace vq::rest
