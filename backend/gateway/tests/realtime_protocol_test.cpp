// The channel protocol's pure parts: frames, join configurations, row filters and the change stream.
#include <gtest/gtest.h>

#include "realtime/access.hpp"
#include "realtime/filter.hpp"
#include "realtime/frame.hpp"
#include "realtime/join.hpp"
#include "realtime/wal.hpp"

using namespace vq::realtime;
using nlohmann::json;

// A text frame is an array of five: join_ref, ref, topic, event and payload. The order is fixed,
// so a reference that is missing is written as null instead of being left out.
TEST(RealtimeFrame, TextFramesRoundTrip) {
  auto decoded = decode_text(R"(["6","7","realtime:room:1","phx_join",{"config":{}}])");
  ASSERT_TRUE(std::holds_alternative<Incoming>(decoded));
  auto m = std::get<Message>(std::get<Incoming>(decoded));
  EXPECT_EQ(m.join_ref, "6");
  EXPECT_EQ(m.ref, "7");
  EXPECT_EQ(m.topic, "realtime:room:1");
  EXPECT_EQ(m.event, "phx_join");
  m.payload = {{"status", "ok"}};
  m.join_ref.reset();
  EXPECT_EQ(encode(m), R"([null,"7","realtime:room:1","phx_join",{"status":"ok"}])");
}

// Covers input that is no JSON, JSON that is not an array, an array that is too short, and
// elements of the wrong type, such as a number as topic or an object as join_ref. Each comes back
// as a FrameError value.
TEST(RealtimeFrame, MalformedTextFramesAreRefused) {
  for (const char* bad :
       {"", "{}", "[1,2,3]", R"(["1","2",3,"e",{}])", R"([{},"2","t","e",{}])", "[\"1\",", "null"}) {
    EXPECT_TRUE(std::holds_alternative<FrameError>(decode_text(bad))) << bad;
  }
}

TEST(RealtimeFrame, BinaryBroadcastPushIsDecoded) {
  // The header gives the lengths of the fields that follow without separators: 1 for "6", 1 for
  // "8", 15 (0x0f) for the topic and 6 for "typing". The data is whatever remains. The size 7 is
  // passed explicitly because the header contains a zero byte, where a plain C string would end.
  std::string frame =
      std::string("\x03\x01\x01\x0f\x06\x00\x01", 7) + "68realtime:room:1typing" + R"({"user":"me"})";
  auto decoded = decode_binary(frame);
  ASSERT_TRUE(std::holds_alternative<Incoming>(decoded));
  auto push = std::get<BroadcastPush>(std::get<Incoming>(decoded));
  EXPECT_EQ(push.join_ref, "6");
  EXPECT_EQ(push.ref, "8");
  EXPECT_EQ(push.topic, "realtime:room:1");
  EXPECT_EQ(push.event, "typing");
  EXPECT_TRUE(push.json);
  EXPECT_EQ(push.data, R"({"user":"me"})");
}

TEST(RealtimeFrame, MalformedBinaryFramesAreRefused) {
  std::string header("\x03\x01\x01\x0f\x06\x00\x01", 7);
  // A first byte of 4 is refused from a client; it is the one the server puts on its own
  // broadcasts. The frame cut off in the topic has 11 of the 15 announced characters, so lengths
  // have to be checked against the bytes present.
  for (const std::string& bad :
       {std::string(), std::string("\x03\x01", 2), std::string("\x04\x00\x00\x00\x00\x00\x01", 7),
        header + "68realtime:ro",  // shorter than announced
        header + "68realtime:room:1typing{not json", std::string("\x03\x00\x00\x00\x00\x00\x07", 7)}) {
    EXPECT_TRUE(std::holds_alternative<FrameError>(decode_binary(bad))) << bad.size();
  }
}

TEST(RealtimeFrame, ServerBroadcastIsBinaryWithTopicEventAndPayload) {
  auto out = encode_broadcast("realtime:room:1", "typing", true, R"({"a":1})");
  ASSERT_TRUE(out.binary);
  // The server form carries no references, so its header is two bytes shorter: the first byte is
  // followed directly by the topic and event lengths, 15 and 6.
  EXPECT_EQ(out.bytes, std::string("\x04\x0f\x06\x00\x01", 5) + "realtime:room:1typing" + R"({"a":1})");
  // Names too long for the one-byte lengths fall back to the text form.
  auto text = encode_broadcast("realtime:" + std::string(300, 'x'), "e", true, R"({"a":1})");
  // The topic has 9 + 300 = 309 characters, and one byte can announce at most 255.
  EXPECT_FALSE(text.binary);
  auto j = json::parse(text.bytes);
  EXPECT_EQ(j[3], "broadcast");
  // In text form the payload is embedded as JSON, not as a quoted string, and wrapped with its
  // type and event.
  EXPECT_EQ(j[4], json({{"type", "broadcast"}, {"event", "e"}, {"payload", {{"a", 1}}}}));
}

TEST(RealtimeJoin, RepliesEchoBindingsInOrderWithIds) {
  // The counter belongs to the caller and is advanced by parse_join, one step per binding, so the
  // two bindings below get 1000 and 1001.
  std::atomic<long long> next{1000};
  json payload = json::parse(R"({"config":{"broadcast":{"ack":true},"presence":{"key":"","enabled":false},
    "postgres_changes":[{"event":"*","schema":"public","table":"chat_messages","filter":"thread_id=eq.X"},
                        {"event":"INSERT","schema":"public","table":"chat_threads"}],"private":true},
    "access_token":"t"})");
  auto parsed = parse_join(payload, next);
  ASSERT_TRUE(std::holds_alternative<JoinConfig>(parsed));
  auto& c = std::get<JoinConfig>(parsed);
  EXPECT_TRUE(c.broadcast_ack);
  // The payload does not mention self, so this checks the default.
  EXPECT_FALSE(c.broadcast_self);
  EXPECT_TRUE(c.is_private);
  // The reply keeps the order of the request, and a binding without a filter gets no filter key at
  // all.
  EXPECT_EQ(c.reply, json::parse(R"({"postgres_changes":[
    {"id":1000,"event":"*","schema":"public","table":"chat_messages","filter":"thread_id=eq.X"},
    {"id":1001,"event":"INSERT","schema":"public","table":"chat_threads"}]})"));
  // The event "*" accepts a DELETE, while the second binding asked for INSERT and must not see an
  // UPDATE.
  EXPECT_TRUE(wants(c.bindings[0], "public", "chat_messages", "DELETE"));
  EXPECT_FALSE(wants(c.bindings[1], "public", "chat_threads", "UPDATE"));
}

// A bad configuration yields a string with the reason in place of a JoinConfig. An unknown event,
// a filter operator outside the supported set and a table that is not a string are all caught at
// join time, before a change has to be matched.
TEST(RealtimeJoin, BadConfigurationsGiveReasons) {
  std::atomic<long long> next{1};
  for (const char* bad : {R"({"config":[]})", R"({"config":{"postgres_changes":{}}})",
                          R"({"config":{"postgres_changes":[{"event":"TRUNCATE","table":"t"}]}})",
                          R"({"config":{"postgres_changes":[{"table":"t","filter":"id=like.x"}]}})",
                          R"({"config":{"postgres_changes":[{"table":5}]}})"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_join(json::parse(bad), next))) << bad;
  }
  // An empty payload is a valid join without bindings, so config itself is optional.
  auto empty = parse_join(json::object(), next);
  ASSERT_TRUE(std::holds_alternative<JoinConfig>(empty));
  EXPECT_TRUE(std::get<JoinConfig>(empty).bindings.empty());
}

// Numbers compare by value: with n = 5, lt.10 holds and gt.40 does not, although as text "5" sorts
// after both. A null or missing column matches none of the filters tried on it, not even neq or
// eq.null, much as a SQL comparison with null is not true.
TEST(RealtimeFilter, OperatorsOnTextNumbersAndLists) {
  json row = {{"thread_id", "d0"}, {"n", 5}, {"flag", true}, {"gone", nullptr}, {"name", "has,comma"}};
  struct Case {
    const char* filter;
    bool expected;
  } cases[] = {
      {"thread_id=eq.d0", true},  {"thread_id=eq.d1", false}, {"thread_id=neq.d1", true},
      {"n=lt.10", true},          {"n=lt.5", false},          {"n=lte.5", true},
      {"n=gt.40", false},         {"n=gte.5", true},          {"n=eq.5.0", true},
      {"flag=eq.true", true},     {"flag=eq.t", true},        {"flag=eq.false", false},
      {"gone=eq.null", false},    {"gone=neq.x", false},      {"missing=eq.x", false},
      {"n=in.(1,5,9)", true},     {"n=in.(1,9)", false},      {"name=in.(x,\"has,comma\")", true},
      {"thread_id=in.()", false},
  };
  for (const auto& c : cases) {
    auto f = parse_filter(c.filter);
    ASSERT_TRUE(f) << c.filter;
    EXPECT_EQ(matches(*f, row), c.expected) << c.filter;
  }
  // These fail when the filter is parsed, so they never reach matches: no column, no value, an
  // unsupported operator, in without parentheses and a quote left open.
  for (const char* bad : {"", "=eq.1", "a=eq", "a=like.x", "a=in.1,2", "a=in.(\"x)"}) {
    EXPECT_FALSE(parse_filter(bad)) << bad;
  }
}

TEST(RealtimeWal, ChangesCarryRecordKeyAndTypes) {
  // Stands in for the type lookup by oid. The leading underscore of _text is how PostgreSQL names
  // an array type.
  TypeNames types = [](long long oid) -> std::optional<std::string> {
    if (oid == 2950) return "uuid";
    if (oid == 3802) return "jsonb";
    if (oid == 1009) return "_text";
    return std::nullopt;
  };
  auto insert = parse_wal_record(R"({"action":"I","schema":"public","table":"chat_messages",
    "columns":[{"name":"id","type":"uuid","typeoid":2950,"value":"m1"},
               {"name":"metadata","type":"jsonb","typeoid":3802,"value":"{\"a\":1}"},
               {"name":"tags","type":"text[]","typeoid":1009,"value":"{x,y}"}],
    "pk":[{"name":"id","type":"uuid","typeoid":2950}]})",
                                 types);
  ASSERT_TRUE(std::holds_alternative<Change>(insert));
  auto& c = std::get<Change>(insert);
  EXPECT_EQ(c.type, "INSERT");
  // The jsonb value arrives as a string holding JSON and is unpacked into an object, while the
  // array stays in its PostgreSQL text form and its column is listed in array_columns.
  EXPECT_EQ(c.record, json::parse(R"({"id":"m1","metadata":{"a":1},"tags":"{x,y}"})"));
  EXPECT_EQ(c.columns[1], json({{"name", "metadata"}, {"type", "jsonb"}}));
  // The pk section names the key columns without values; for an insert the values come from the
  // new row.
  EXPECT_EQ(c.old_keys, json({{"id", "m1"}}));
  EXPECT_EQ(c.array_columns, std::vector<std::string>{"tags"});

  // A delete has no new columns. The old values come from identity, which may hold more than the
  // key, as thread_id does here.
  auto del = parse_wal_record(R"({"action":"D","schema":"public","table":"chat_messages",
    "identity":[{"name":"id","type":"uuid","typeoid":2950,"value":"m1"},
                {"name":"thread_id","type":"uuid","typeoid":2950,"value":"t1"}],
    "pk":[{"name":"id","type":"uuid","typeoid":2950}]})",
                              types);
  auto& d = std::get<Change>(del);
  EXPECT_EQ(d.type, "DELETE");
  EXPECT_TRUE(d.record.empty());
  EXPECT_EQ(d.old_keys, json({{"id", "m1"}}));  // only the key leaves the server
  EXPECT_EQ(d.old_row["thread_id"], "t1");      // the rest is for filters and policies
}

TEST(RealtimeWal, TransactionsAndUserEvents) {
  TypeNames none = [](long long) { return std::nullopt; };
  auto begin = parse_wal_record(R"({"action":"B","timestamp":"2026-12-16 10:00:00.123456+00"})", none);
  // The space becomes a T and a zero offset is written as Z; the microseconds are kept.
  EXPECT_EQ(std::get<Begin>(begin).commit_timestamp, "2026-12-16T10:00:00.123456Z");
  auto event = parse_wal_record(R"({"action":"M","transactional":true,"prefix":"velmo_user_event",
    "content":"{\"user_id\": \"u1\", \"tipo\": \"te_sacaron\", \"thread_id\": \"t1\"}"})",
                                none);
  // The content is JSON inside a string. user_id is taken out to address the event and does not
  // appear in the payload that remains.
  auto& e = std::get<UserEvent>(event);
  EXPECT_EQ(e.user_id, "u1");
  EXPECT_EQ(e.payload, json({{"tipo", "te_sacaron"}, {"thread_id", "t1"}}));
  // Commits, messages with a foreign prefix and unreadable text all give monostate, so a record
  // without use to the stream is skipped without an error.
  for (const char* ignored :
       {R"({"action":"C"})", R"({"action":"M","prefix":"other","content":"{}"})", "garbage"}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parse_wal_record(ignored, none))) << ignored;
  }
  EXPECT_TRUE(std::holds_alternative<Quiet>(parse_wal_record(
      R"({"action":"M","transactional":true,"prefix":"velmo_quiet","content":"reset"})", none)));
  // Other offsets stay but gain their minutes: +02 becomes +02:00.
  EXPECT_EQ(iso_timestamp("2026-12-16 10:00:00+02"), "2026-12-16T10:00:00+02:00");
}

TEST(RealtimeAccess, SessionsOfOnePersonShareOneVisibilityCheck) {
  // Builds sessions that differ just in sub, issue time and session id; exp is always an hour
  // after iat, in the claims and in the field alike.
  auto access = [](const char* sub, int iat, const char* session) {
    return Access{json{{"sub", sub},
                       {"role", "authenticated"},
                       {"iat", iat},
                       {"exp", iat + 3600},
                       {"session_id", session}},
                  "authenticated", sub, iat + 3600};
  };
  // The key must leave out iat, exp and session_id, otherwise each token refresh would cost a
  // check of its own. It must still tell persons apart, or one could be given the answer computed
  // for another.
  EXPECT_EQ(access("a", 1, "s1").visibility_key(), access("a", 500, "s2").visibility_key());
  EXPECT_NE(access("a", 1, "s1").visibility_key(), access("b", 1, "s1").visibility_key());
  // Claims that differ from one sign-in to the next (how, when) cannot multiply the checks either.
  auto other_sign_in = access("a", 1, "s3");
  other_sign_in.claims["amr"] = json::array({{{"method", "password"}, {"timestamp", 12345}}});
  other_sign_in.claims["aal"] = "aal1";
  EXPECT_EQ(access("a", 1, "s1").visibility_key(), other_sign_in.visibility_key());
  Access anonymous{json{{"role", "anon"}}, "anon", "", 0};
  // Without a sub the anonymous role still needs a key different from that of a signed-in person.
  EXPECT_NE(anonymous.visibility_key(), access("a", 1, "s1").visibility_key());
}
