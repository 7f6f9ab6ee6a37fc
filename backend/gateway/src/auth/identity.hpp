#pragma once
// Who is calling: the verified claims of the bearer token, shared by every service.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "http/message.hpp"

namespace vq::auth {

struct Caller {
  nlohmann::json claims;  // the token's payload; {"role":"anon"} without a token
  std::string role;       // anon, authenticated or service_role
  bool anonymous() const { return role == "anon"; }
};

struct AuthFailure {
  int status;
  std::string code;
  std::string message;
};

class Identity {
 public:
  // `publishable_key` is the project's public client key: presented as a bearer it means "anonymous".
  Identity(std::string secret, std::string publishable_key)
      : secret_(std::move(secret)), publishable_key_(std::move(publishable_key)) {}

  // The caller from "Authorization: Bearer" (else the "apikey" header); a bad or expired token fails.
  std::variant<Caller, AuthFailure> caller(const http::Request& request) const;
  const std::string& secret() const { return secret_; }

 private:
  std::string secret_;
  std::string publishable_key_;
};

// The bearer token of a request, if any.
std::optional<std::string> bearer_token(const http::Request& request);

}  // namespace vq::auth
