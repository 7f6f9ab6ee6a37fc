/*
 * Tests how an Accept header picks the format of an answer and how JSON is rewritten for it.
 * parse_accept gives a Media or nothing; explain_options and content_type derive their text from
 * that Media, while json_to_csv and strip_json_nulls work on JSON text alone.
 */
#include "rest/media.hpp"

#include <gtest/gtest.h>

using namespace vq::rest;

TEST(Media, AcceptPicksTheFirstKnownEntry) {
  struct Case {
    const char* header;  // nullptr: no header
    bool acceptable;
    Media::Kind kind;
    bool strip;
  };
  // Unknown entries are skipped, and the header is refused when none is left. A plan with an
  // option or target that is not supported counts as unknown too: with `options=drop` the choice
  // falls through to text/csv.
  const Case cases[] = {
      {nullptr, true, Media::Kind::kArray, false},
      {"*/*", true, Media::Kind::kArray, false},
      {"application/json, text/plain, */*", true, Media::Kind::kArray, false},
      {"application/vnd.pgrst.object+json", true, Media::Kind::kObject, false},
      {"application/vnd.pgrst.object+json;nulls=stripped", true, Media::Kind::kObject, true},
      {"application/vnd.pgrst.array+json; nulls=stripped", true, Media::Kind::kArray, true},
      {"text/csv", true, Media::Kind::kCsv, false},
      {"image/png, text/csv;q=0.5", true, Media::Kind::kCsv, false},
      {"image/png", false, Media::Kind::kArray, false},
      {"application/vnd.pgrst.plan", true, Media::Kind::kPlan, false},
      {"application/vnd.pgrst.plan; options=drop, text/csv", true, Media::Kind::kCsv, false},
      {"application/vnd.pgrst.plan; for=\"text/xml\"", false, Media::Kind::kArray, false},
  };
  for (const auto& c : cases) {
    std::string h = c.header ? c.header : "";
    auto m = parse_accept(c.header ? &h : nullptr);
    ASSERT_EQ(m.has_value(), c.acceptable) << h;
    // In refused rows `kind` and `strip` are fillers, with no Media to compare them to.
    if (!m) continue;
    EXPECT_EQ(m->kind, c.kind) << h;
    EXPECT_EQ(m->strip_nulls, c.strip) << h;
  }
}

TEST(Media, PlanTakesItsFormatTargetAndOptions) {
  std::string h =
      "application/vnd.pgrst.plan+json; for=\"application/vnd.pgrst.object+json\"; options=analyze|wal";
  auto m = parse_accept(&h);
  ASSERT_TRUE(m);
  // The format comes first, then the options split at `|` and put in upper case.
  EXPECT_EQ(explain_options(*m), "FORMAT JSON, ANALYZE, WAL");
  EXPECT_EQ(content_type(*m),
            "application/vnd.pgrst.plan+json; for=\"application/vnd.pgrst.object+json\"; charset=utf-8");
  std::string text = "application/vnd.pgrst.plan+text";
  EXPECT_EQ(explain_options(*parse_accept(&text)), "FORMAT TEXT");
}

TEST(Media, CsvKeepsTheSelectOrderAndQuotesWhatNeedsIt) {
  // Columns follow the order of the keys, not the alphabet. A null becomes an empty field; a
  // comma, quote or newline makes a field quoted, with inner quotes doubled, and a nested object
  // is written as JSON text under the same rule.
  EXPECT_EQ(
      json_to_csv(
          R"([{"id":2,"a":"x,y","b":null,"c":true},{"id":3,"a":"say \"hi\"\n","b":{"k":1},"c":false}])"),
      "id,a,b,c\n2,\"x,y\",,true\n3,\"say \"\"hi\"\"\n\",\"{\"\"k\"\":1}\",false");
  EXPECT_EQ(json_to_csv("[]"), "");
}

TEST(Media, StrippingNullsReachesEveryDepthAndKeepsOrder) {
  // Null members are dropped from objects, but the null that is an array element stays. `z` must
  // stay ahead of `m`, which a parse into sorted keys would swap.
  EXPECT_EQ(strip_json_nulls(R"([{"z":1,"a":null,"m":{"x":null,"y":[{"q":null,"r":2}]}},null])"),
            R"([{"z":1,"m":{"y":[{"r":2}]}},null])");
}
