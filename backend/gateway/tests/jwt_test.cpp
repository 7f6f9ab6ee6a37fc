/*
 * Tests base64url in both directions, the checking of signed tokens, and random tokens. jwt_verify
 * is handed the time as its last argument and gives claims or an error, so expiry is tested
 * without a clock.
 */
#include "crypto/jwt.hpp"

#include <gtest/gtest.h>

using namespace vq::crypto;

TEST(Jwt, Base64UrlRoundTrip) {
  // Lengths 0 to 6 reach each remainder of three twice or more. The last sample holds a zero byte,
  // hence its explicit length.
  const std::vector<std::string> samples = {"",     "f",     "fo",     "foo",
                                            "foob", "fooba", "foobar", std::string("\xff\xfe\x00\x01", 4)};
  for (const auto& s : samples) {
    auto back = base64url_decode(base64url_encode(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  // The bits of FB FF split into 62, 63 and 60, so both characters that differ from plain base64
  // appear.
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(base64url_decode("a"));
  EXPECT_FALSE(base64url_decode("ab$d"));
  // One spelling per value: padding, the other alphabet and stray low bits are refused.
  EXPECT_EQ(base64url_decode("YQ"), "a");
  for (const char* other : {"YQ==", "YR", "Y/8", "Y+8"}) EXPECT_FALSE(base64url_decode(other)) << other;
}

// Known vector: HS256 of {"sub":"1234567890","name":"John Doe","iat":1516239022} with "your-256-bit-secret".
TEST(Jwt, VerifiesKnownToken) {
  const char* token =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
      "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
      "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
  auto r = jwt_verify(token, "your-256-bit-secret", 0);
  ASSERT_TRUE(r.claims);
  EXPECT_EQ((*r.claims)["name"], "John Doe");
  EXPECT_EQ(jwt_verify(token, "another secret", 0).error, JwtError::kBadSignature);
}

TEST(Jwt, RefusesExpiredForgedAndMalformed) {
  std::string secret(32, 's');
  std::string good = jwt_sign({{"sub", "u"}, {"exp", 1000}}, secret);
  EXPECT_TRUE(jwt_verify(good, secret, 999).claims);
  // A token is valid up to but not including `exp`: 999 passes, 1000 does not.
  EXPECT_EQ(jwt_verify(good, secret, 1000).error, JwtError::kExpired);
  // alg "none" with an empty signature must never pass.
  std::string none =
      base64url_encode(R"({"alg":"none"})") + "." + base64url_encode(R"({"role":"service_role"})") + ".";
  EXPECT_FALSE(jwt_verify(none, secret, 0).claims);
  // A payload swapped under a valid signature.
  std::string swapped = good.substr(0, good.find('.') + 1) + base64url_encode(R"({"sub":"admin"})") +
                        good.substr(good.rfind('.'));
  EXPECT_EQ(jwt_verify(swapped, secret, 0).error, JwtError::kBadSignature);
  // Among these are wrong numbers of parts, characters outside the alphabet and an empty
  // signature.
  for (std::string bad : {"", "a.b", "a.b.c.d", "!!.??.##", "e30.e30.", "bnVsbA.bnVsbA.x"}) {
    EXPECT_FALSE(jwt_verify(bad, secret, 0).claims) << bad;
  }
}

TEST(Jwt, RandomTokensDiffer) {
  auto a = random_token(24), b = random_token(24);
  // 24 bytes take 24 / 3 * 4 = 32 characters in base64, with no padding.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}
