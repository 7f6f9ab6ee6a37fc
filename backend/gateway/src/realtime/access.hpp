#pragma once
// Who holds a channel: the verified claims of the token given at join (or later), and which private
// topics that caller may use.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "auth/identity.hpp"

namespace vq::realtime {

struct Access {
  nlohmann::json claims;     // {"role":"anon"} for the project key
  std::string role;          // anon, authenticated or service_role
  std::string subject;       // the auth user id ("sub"), empty when anonymous
  std::int64_t expires = 0;  // unix seconds; 0 when the token has no expiry

  bool expired(std::int64_t now) const { return expires != 0 && expires <= now; }
  // Callers with the same key see the same rows: the role and the person.
  std::string visibility_key() const;
};

// Verifies a token (a user JWT, the anon JWT or the publishable key); the reason when refused.
std::variant<Access, std::string> access_from_token(const auth::Identity& identity, const std::string& token);

// The person id of a private user channel topic ("chat:usuario:<id>"), if the topic is one.
std::optional<std::string> user_channel_owner(const std::string& subtopic);

// The conversation of a typing channel topic ("chat_typing_<id>"), if the topic is one.
std::optional<std::string> typing_thread(const std::string& subtopic);

}  // namespace vq::realtime
