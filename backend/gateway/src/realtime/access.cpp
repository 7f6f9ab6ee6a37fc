#include "realtime/access.hpp"

namespace vq::realtime {

std::variant<Access, std::string> access_from_token(const auth::Identity& identity,
                                                    const std::string& token) {
  http::Request request;
  request.headers["authorization"] = "Bearer " + token;
  auto caller = identity.caller(request);
  if (auto* failure = std::get_if<auth::AuthFailure>(&caller)) return failure->message;
  auto& c = std::get<auth::Caller>(caller);
  Access a{c.claims, c.role, {}, 0};
  if (auto sub = c.claims.find("sub"); sub != c.claims.end() && sub->is_string())
    a.subject = sub->get<std::string>();
  if (auto exp = c.claims.find("exp"); exp != c.claims.end() && exp->is_number())
    a.expires = exp->get<std::int64_t>();
  return a;
}

std::string Access::visibility_key() const {
  // The row policies ask who the caller is (auth.uid()) and in which role (auth.role()), nothing else
  // of the token: every token of one person shares one check per change, however many sessions,
  // refreshes or sign-in methods made them.
  return role + "\n" + subject;
}

std::optional<std::string> typing_thread(const std::string& subtopic) {
  static const std::string kPrefix = "chat_typing_";
  if (subtopic.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  return subtopic.substr(kPrefix.size());
}

std::optional<std::string> user_channel_owner(const std::string& subtopic) {
  static const std::string kPrefix = "chat:usuario:";
  if (subtopic.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  return subtopic.substr(kPrefix.size());
}

}  // namespace vq::realtime
