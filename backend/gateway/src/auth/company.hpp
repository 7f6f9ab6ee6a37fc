#pragma once
// A signed-in person acting for one of their companies. The platform API and the assistant service
// check this on every call: the bearer token of an enabled person, and "x-velmo-institution-id" one of
// that person's companies.
#include <string>
#include <string_view>
#include <variant>

#include "auth/identity.hpp"
#include "db/transaction.hpp"
#include "http/message.hpp"
#include "uuid.hpp"

namespace vq::auth {

struct CompanyCaller {
  std::string auth_id;
  std::string user_id;  // the person's first enabled row: the id the interface knows them by
  std::string institution_id;
  std::string name;
  std::string email;
};

// The caller and an open transaction with their claims, or the refusal to send (401 without a valid
// token of an enabled person, 403 for a company that is not theirs).
struct CallerSession {
  CompanyCaller who;
  db::Transaction tx;
};
std::variant<CallerSession, http::Response> open_caller_session(db::Pool& pool, const Identity& identity,
                                                                const http::Request& request);

// A JSON error answer of these services: {"error": code, "message": message}.
http::Response service_error(int status, const std::string& code, const std::string& message);

using vq::is_uuid;

}  // namespace vq::auth
