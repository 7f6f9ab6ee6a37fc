/*
 * Checks the two limits that protect the server from too many connections and too large bodies.
 * The table tests open connections by id and follow which are accepted, refused or evicted; their
 * steps build on each other, so the order matters. The admission test runs a table of callers and
 * body sizes through admit.
 */
#include "http/connections.hpp"

#include <gtest/gtest.h>

#include "auth/admission.hpp"
#include "crypto/jwt.hpp"

using vq::http::ConnectionTable;

TEST(ConnectionTable, FullAddressGivesWayOldestIdleFirst) {
  ConnectionTable t({/*total=*/100, /*per_address=*/3});
  for (ConnectionTable::Id id : {1, 2, 3}) EXPECT_TRUE(t.open(id, "10.0.0.1").accepted);
  // All three busy: a fourth from the same address is refused, one from elsewhere is not.
  auto refused = t.open(4, "10.0.0.1");
  EXPECT_FALSE(refused.accepted);
  EXPECT_FALSE(refused.evict);
  EXPECT_TRUE(t.open(5, "10.0.0.2").accepted);
  // Idle ones give way, the one idle longest first.
  t.set_idle(3, true);
  // Connection 2 becomes idle after 3, so 3 has to go first, although 2 has the lower id.
  t.set_idle(2, true);
  auto admitted = t.open(6, "10.0.0.1");
  EXPECT_TRUE(admitted.accepted);
  EXPECT_EQ(admitted.evict, 3u);
  // A connection busy again is no longer a candidate.
  t.set_idle(2, false);
  // The address now holds 1, 2 and 6, all busy, so nothing can give way until 1 is closed.
  EXPECT_FALSE(t.open(7, "10.0.0.1").accepted);
  t.close(1);
  EXPECT_TRUE(t.open(8, "10.0.0.1").accepted);
  // The evicted connection 3 was never closed here, so this also shows that open itself removed
  // it.
  EXPECT_EQ(t.size(), 4u);  // 2, 5, 6, 8
}

TEST(ConnectionTable, TotalCapAndDescriptorShortage) {
  ConnectionTable t({/*total=*/2, /*per_address=*/10});
  EXPECT_TRUE(t.open(1, "a").accepted);
  EXPECT_TRUE(t.open(2, "b").accepted);
  // The addresses differ, so it is the total of 2 that refuses this one, not the limit per
  // address.
  EXPECT_FALSE(t.open(3, "c").accepted);
  EXPECT_FALSE(t.take_oldest_idle());
  t.set_idle(2, true);
  // Idle order is 2, then 1, the reverse of opening, so the results below cannot come from the
  // order of ids.
  t.set_idle(1, true);
  EXPECT_EQ(t.take_oldest_idle(), 2u);
  EXPECT_EQ(t.take_oldest_idle(), 1u);
  // Both connections are gone without a call to close: taking one removes it from the table.
  EXPECT_EQ(t.size(), 0u);
}

TEST(Admission, LargeBodiesNeedASignedInCaller) {
  const std::string secret(32, 'k');
  vq::auth::Identity identity(secret, "sb_publishable_x");
  // Builds a request with headers only; the body size is handed to admit separately.
  auto head = [](const std::string& authorization) {
    vq::http::Request r;
    r.method = "POST";
    if (!authorization.empty()) r.headers["authorization"] = authorization;
    return r;
  };
  const std::string user =
      "Bearer " + vq::crypto::jwt_sign({{"role", "authenticated"}, {"sub", "u"}}, secret);
  // Well formed, but signed with another secret.
  const std::string forged =
      "Bearer " + vq::crypto::jwt_sign({{"role", "authenticated"}}, std::string(32, 'x'));
  struct Case {
    std::string authorization;
    std::uint64_t bytes;
    std::optional<int> refusal;
  };
  // 50u << 20 is 52428800 bytes. At that size only the user's token passes: no token, the
  // publishable key and a wrong signature each give 401.
  const Case cases[] = {
      {"", 0, std::nullopt},        {"", 1024, std::nullopt},
      {forged, 1024, std::nullopt},  // small bodies: the handler decides, as before
      {"", 50u << 20, 401},         {"Bearer sb_publishable_x", 50u << 20, 401},
      {forged, 50u << 20, 401},     {user, 50u << 20, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = vq::auth::admit(identity, head(c.authorization), c.bytes);
    EXPECT_EQ(r ? std::optional<int>(r->status) : std::nullopt, c.refusal)
        << c.authorization << " " << c.bytes;
  }
}
