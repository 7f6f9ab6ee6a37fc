/*
 * Checks percent-decoding, the splitting of a query string into ordered pairs, and the split of a
 * request target at its question mark.
 */
#include "http/url.hpp"

#include <gtest/gtest.h>

using vq::http::parse_query;
using vq::http::percent_decode;

TEST(Url, DecodesEscapesAndPlus) {
  struct Case {
    const char* in;
    bool plus;
    std::optional<std::string> out;
  };
  // A cut-off or non-hex escape gives no value at all. %00 is valid and gives one zero byte, built
  // here with an explicit length because a plain literal would read as empty.
  const Case cases[] = {
      {"a%20b", false, "a b"},     {"a+b", true, "a b"},          {"a+b", false, "a+b"},
      {"%2B1", true, "+1"},        {"%C3%A9", false, "\xC3\xA9"}, {"%", false, std::nullopt},
      {"%4", false, std::nullopt}, {"%zz", false, std::nullopt},  {"%00", false, std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(Url, SplitsQueryKeepingOrderAndDuplicates) {
  // The empty piece between the two ampersands vanishes, and a%3Db shows that pairs are split
  // before they are decoded.
  auto q = parse_query("select=id,name&id=eq.1&id=neq.2&empty=&flag&&x=a%3Db");
  ASSERT_TRUE(q);
  std::vector<std::pair<std::string, std::string>> want = {
      {"select", "id,name"}, {"id", "eq.1"}, {"id", "neq.2"}, {"empty", ""}, {"flag", ""}, {"x", "a=b"}};
  EXPECT_EQ(*q, want);
  EXPECT_FALSE(parse_query("a=%G1"));
}

TEST(Url, SplitsTarget) {
  auto [p, q] = vq::http::split_target("/rest/v1/t?select=*");
  EXPECT_EQ(p, "/rest/v1/t");
  EXPECT_EQ(q, "select=*");
  auto [p2, q2] = vq::http::split_target("/x");
  EXPECT_EQ(p2, "/x");
  EXPECT_EQ(q2, "");
}
