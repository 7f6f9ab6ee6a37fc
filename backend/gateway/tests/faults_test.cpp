/*
 * Exercises fault injection for requests: a JSON rule is parsed into a FaultRule or an error text,
 * and a Faults object hands out a rule's action when method and path match. The tests cover
 * parsing, then matching, using up a count and clearing, and last how a rule that never fires
 * gives way to the next.
 */
#include <gtest/gtest.h>

#include "testmode/faults.hpp"

using nlohmann::json;
using vq::http::GateAction;
using vq::testmode::FaultRule;
using vq::testmode::Faults;
using vq::testmode::parse_fault_rule;

namespace {
// Parses a rule the test expects to be good. On a refusal the parser's message is recorded with
// the JSON, and the std::get after it throws, so the test does not go on with a rule it never got.
FaultRule rule(const json& j) {
  auto parsed = parse_fault_rule(j);
  if (auto* message = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *message << " for " << j.dump();
  return std::get<FaultRule>(parsed);
}
}  // namespace

TEST(FaultRules, ParsesEachActionAndRefusesBadRules) {
  // The method is given in lower case and must come back in upper case.
  FaultRule s = rule({{"path", "/rest/v1/messages"},
                      {"method", "post"},
                      {"count", 3},
                      {"action", "status"},
                      {"status", 503}});
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.action.kind, GateAction::Kind::kStatus);
  EXPECT_EQ(s.action.status, 503);
  FaultRule d = rule(
      {{"path", "/platform"}, {"count", -1}, {"action", "delay"}, {"delay_ms", 800}, {"probability", 0.5}});
  EXPECT_EQ(d.action.kind, GateAction::Kind::kDelay);
  EXPECT_EQ(d.action.delay_ms, 800);
  // -1 is kept as it is and means no limit: the next test takes such a rule five times without
  // running out.
  EXPECT_EQ(d.count, -1);
  EXPECT_DOUBLE_EQ(d.probability, 0.5);
  EXPECT_EQ(rule({{"path", "/"}, {"count", 1}, {"action", "drop"}}).action.kind, GateAction::Kind::kDrop);

  // Each entry breaks one rule: not an object, no path, a path without its leading slash, a count
  // that is missing, zero or fractional, an unknown action, a status that is missing or 99, a
  // negative delay, a probability above 1, a method that is no string.
  for (const json& bad :
       {json::array(), json({{"count", 1}, {"action", "drop"}}),
        json({{"path", "rest"}, {"count", 1}, {"action", "drop"}}),
        json({{"path", "/a"}, {"action", "drop"}}), json({{"path", "/a"}, {"count", 0}, {"action", "drop"}}),
        json({{"path", "/a"}, {"count", 1.5}, {"action", "drop"}}),
        json({{"path", "/a"}, {"count", 1}, {"action", "explode"}}),
        json({{"path", "/a"}, {"count", 1}, {"action", "status"}}),
        json({{"path", "/a"}, {"count", 1}, {"action", "status"}, {"status", 99}}),
        json({{"path", "/a"}, {"count", 1}, {"action", "delay"}, {"delay_ms", -5}}),
        json({{"path", "/a"}, {"count", 1}, {"action", "drop"}, {"probability", 2}}),
        json({{"path", "/a"}, {"count", 1}, {"action", "drop"}, {"method", 7}})}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_fault_rule(bad))) << bad.dump();
  }
}

TEST(FaultRules, MatchByPrefixAndMethodAndRunOutAfterCount) {
  Faults faults;
  faults.add(rule({{"path", "/rest/v1/chat_messages"},
                   {"method", "POST"},
                   {"count", 2},
                   {"action", "status"},
                   {"status", 500}}));
  // These two misses must not use up the count of 2: both hits below still come, and the third
  // matching call finds nothing.
  EXPECT_FALSE(faults.take("GET", "/rest/v1/chat_messages"));
  EXPECT_FALSE(faults.take("POST", "/rest/v1/chat_threads"));
  EXPECT_EQ(faults.take("POST", "/rest/v1/chat_messages")->status, 500);
  EXPECT_EQ(faults.take("POST", "/rest/v1/chat_messages_extra")->status, 500);  // a plain prefix
  EXPECT_FALSE(faults.take("POST", "/rest/v1/chat_messages"));

  faults.add(rule({{"path", "/auth"}, {"count", -1}, {"action", "drop"}}));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(faults.take("GET", "/auth/v1/user"));
  faults.clear();
  EXPECT_FALSE(faults.take("GET", "/auth/v1/user"));
}

TEST(FaultRules, ProbabilityZeroNeverHitsAndLeavesLaterRulesTheirTurn) {
  Faults faults;
  faults.add(rule({{"path", "/a"}, {"count", 1}, {"action", "drop"}, {"probability", 0.0}}));
  faults.add(rule({{"path", "/a"}, {"count", 1}, {"action", "status"}, {"status", 429}}));
  // The first rule matches but does not fire, so the search has to go on to the second, which
  // gives its 429.
  auto first = faults.take("GET", "/a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, GateAction::Kind::kStatus);
  // The second rule's single hit is now spent.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(faults.take("GET", "/a"));
}
