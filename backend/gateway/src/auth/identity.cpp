/*
 * Reads the token of a request and sorts the caller into anonymous, verified or refused; a request
 * without a token is anonymous, not an error.
 */
#include "auth/identity.hpp"

#include "crypto/jwt.hpp"

namespace vq::auth {

std::optional<std::string> bearer_token(const http::Request& request) {
  if (const std::string* h = request.header("authorization")) {
    if (h->size() > 7 && (h->compare(0, 7, "Bearer ") == 0 || h->compare(0, 7, "bearer ") == 0)) {
      return h->substr(7);
    }
    // An Authorization header in another form, such as Basic, yields no token: the apikey header
    // is not tried, and Identity::caller then answers anonymous.
    return std::nullopt;
  }
  if (const std::string* k = request.header("apikey")) return *k;
  return std::nullopt;
}

std::variant<Caller, AuthFailure> Identity::caller(const http::Request& request) const {
  auto token = bearer_token(request);
  if (!token || (!publishable_key_.empty() && *token == publishable_key_))
    return Caller{{{"role", "anon"}}, "anon"};
  auto verified = crypto::jwt_verify(*token, secret_, crypto::unix_now());
  if (!verified.claims) {
    if (verified.error == crypto::JwtError::kExpired) return AuthFailure{401, "PGRST303", "JWT expired"};
    return AuthFailure{401, "PGRST301", "JWT could not be decoded or its signature is invalid"};
  }
  auto role = verified.claims->find("role");
  // A verified token whose role is missing or not a string is treated as anon; an unlisted role is
  // refused.
  std::string r = role != verified.claims->end() && role->is_string() ? role->get<std::string>() : "anon";
  if (r != "anon" && r != "authenticated" && r != "service_role") {
    return AuthFailure{401, "PGRST301", "JWT role is not allowed"};
  }
  return Caller{*verified.claims, r};
}

}  // namespace vq::auth
