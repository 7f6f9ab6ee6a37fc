#include "json/input.hpp"

#include <gtest/gtest.h>

#include "realtime/frame.hpp"

using vq::json::Limits;
using vq::json::parse;
using vq::json::Refusal;

namespace {
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}
std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(depth, '}');
  return s;
}
}  // namespace

TEST(JsonInput, BoundsDepthAndSize) {
  struct Case {
    std::string text;
    Limits limits;
    Refusal refusal;
  };
  const Case cases[] = {
      {"{\"a\":[1,{\"b\":null}]}", {}, Refusal::kNone},
      {nested(64), {}, Refusal::kNone},
      {nested(65), {}, Refusal::kTooDeep},
      {nested_objects(65), {}, Refusal::kTooDeep},
      {nested(60000), {}, Refusal::kTooDeep},
      // Too deep is found before the rest is looked at: the bracket soup need not even close.
      {std::string(100000, '['), {}, Refusal::kTooDeep},
      {std::string(10, '['), {}, Refusal::kInvalid},
      {"{\"a\":", {}, Refusal::kInvalid},
      {"", {}, Refusal::kInvalid},
      {"[1,2,3]", {8, 6}, Refusal::kTooLarge},
      {"\"deep [[[[ inside a string\"", {1, 100}, Refusal::kNone},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.text, c.limits);
    EXPECT_EQ(parsed.refusal, c.refusal) << c.text.substr(0, 40);
    EXPECT_EQ(parsed.ok(), !parsed.value.is_discarded());
  }
  EXPECT_EQ(parse(nested(65)).status(), 400);
  EXPECT_EQ(parse("[1]", {8, 2}).status(), 413);
}

// The parsers that take text from outside refuse a document that would take the stack down later.
TEST(JsonInput, OutsideParsersRefuseDeepDocuments) {
  auto frame = vq::realtime::decode_text("[null,\"1\",\"realtime:x\",\"broadcast\"," + nested(60000) + "]");
  EXPECT_TRUE(std::holds_alternative<vq::realtime::FrameError>(frame));
}
