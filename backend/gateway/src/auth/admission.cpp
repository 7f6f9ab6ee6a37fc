#include "auth/admission.hpp"

namespace vq::auth {

std::optional<http::Response> admit(const Identity& identity, const http::Request& head,
                                    std::uint64_t body_bytes, const AdmissionLimits& limits) {
  // Small bodies go to the handler, which decides about the caller as it always does (the token
  // paths, for one, accept requests whose access token has expired).
  if (body_bytes <= limits.anonymous_body) return std::nullopt;
  auto caller = identity.caller(head);
  if (auto* failure = std::get_if<AuthFailure>(&caller)) {
    auto r = http::json_response(failure->status, {{"code", failure->code}, {"message", failure->message}});
    r.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    return r;
  }
  if (std::get<Caller>(caller).anonymous()) {
    return http::json_response(401, {{"code", "401"}, {"message", "Sign in to send a body this large"}});
  }
  return std::nullopt;
}

std::optional<std::string> signed_in_person(const Identity& identity, const http::Request& head) {
  auto who = identity.caller(head);
  auto* caller = std::get_if<Caller>(&who);
  if (!caller || caller->role != "authenticated") return std::nullopt;
  auto sub = caller->claims.find("sub");
  if (sub == caller->claims.end() || !sub->is_string()) return std::nullopt;
  return sub->get<std::string>();
}

}  // namespace vq::auth
