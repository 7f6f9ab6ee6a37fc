/*
 * Signs and checks HS256 tokens on top of a strict URL-safe base64 codec, and makes random tokens
 * and SHA-256 digests with OpenSSL. Signing and checking both compute the MAC over the encoded
 * text `header.payload`, so the JSON is never serialised again to check it. Checking runs in a
 * fixed order: shape, decoding, algorithm, signature, then expiry, and claims are handed out only
 * after the last step. OpenSSL failures throw, while a bad token is reported through the result.
 */
#include "crypto/jwt.hpp"

#include <chrono>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "json/input.hpp"

namespace vq::crypto {
namespace {
// A character's position is its 6-bit value, so the order must agree with `decode_char`.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int decode_char(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Returns the raw 32 MAC bytes, not text; `jwt_sign` encodes them and `jwt_verify` compares them
// as they are.
std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len)) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}
}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes left over become two or three characters, with the unused low bits zero. The
  // single byte 'M' (77) gives 19 and 16, so "TQ".
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    unsigned v =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// Only the canonical form: no padding, no '+' or '/', no stray bits in the last character. Each
// token then has exactly one spelling, so a signed token cannot be presented as many.
std::optional<std::string> base64url_decode(std::string_view text) {
  // A lone last character carries only 6 bits, too few for a byte, so no encoding has this length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = decode_char(c);
    if (v < 0) return std::nullopt;
    // Old bits may shift out of the top of `acc`: only the lowest `bits` of it are still unread,
    // and unsigned shifts wrap harmlessly.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // Leftover bits must be zero. "TQ" leaves four zero bits after 'M'; "TR" would give the same
  // byte but leaves 0001, so it is refused.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// `bytes` counts the randomness, not the length of the text: 32 bytes give 43 characters.
std::string random_token(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
    throw std::runtime_error("RAND_bytes failed");
  return base64url_encode(std::string_view(reinterpret_cast<char*>(buf.data()), buf.size()));
}

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// `dump` throws when a claim holds a string that is not valid UTF-8.
std::string jwt_sign(const nlohmann::json& claims, std::string_view secret) {
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string signing_input = header + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

JwtResult jwt_verify(std::string_view token, std::string_view secret, std::int64_t now) {
  // The error starts as `kMalformed`, so the early returns below need not set it.
  JwtResult result;
  size_t dot1 = token.find('.');
  // A missing first dot carries over into `dot2`, so one test covers both. A third dot is refused
  // too.
  size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) return result;
  auto header_text = base64url_decode(token.substr(0, dot1));
  auto payload_text = base64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = base64url_decode(token.substr(dot2 + 1));
  if (!header_text || !payload_text || !signature) return result;
  auto header = json::parse_or_discarded(*header_text);
  auto payload = json::parse_or_discarded(*payload_text);
  if (!header.is_object() || !payload.is_object()) return result;
  auto alg = header.find("alg");
  // The token may not choose its algorithm: "none" or any other value stops here, before a MAC is
  // computed.
  if (alg == header.end() || *alg != "HS256") return result;
  std::string expected = hmac_sha256(secret, token.substr(0, dot2));
  // `CRYPTO_memcmp` reads the same number of bytes from both sides, so the lengths must be equal
  // first.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    result.error = JwtError::kBadSignature;
    return result;
  }
  auto exp = payload.find("exp");
  if (exp != payload.end()) {
    // The expiry second itself is too late: with `now` 1000, an `exp` of 1000 is expired and 1001
    // passes. An `exp` that is not a number counts as expired; a token without one skips this
    // check.
    if (!exp->is_number() || exp->get<double>() <= static_cast<double>(now)) {
      result.error = JwtError::kExpired;
      return result;
    }
  }
  result.claims = std::move(payload);
  return result;
}

// Wall-clock time, since `exp` counts seconds from the Unix epoch.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vq::crypto
