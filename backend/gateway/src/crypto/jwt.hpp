#pragma once
// HS256 JSON Web Tokens: the access tokens, the anonymous key and the signed storage addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vq::crypto {

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// Random bytes from OpenSSL's CSPRNG, as URL-safe text (no padding).
std::string random_token(std::size_t bytes);

// Lower-case hex SHA-256, for tokens kept at rest only as digests.
std::string sha256_hex(std::string_view data);

std::string jwt_sign(const nlohmann::json& claims, std::string_view secret);

enum class JwtError { kMalformed, kBadSignature, kExpired };

struct JwtResult {
  std::optional<nlohmann::json> claims;  // set when valid
  JwtError error = JwtError::kMalformed;
};

// Checks the header (alg must be HS256), the signature in constant time and `exp` against `now`.
JwtResult jwt_verify(std::string_view token, std::string_view secret, std::int64_t now);

std::int64_t unix_now();

}  // namespace vq::crypto
