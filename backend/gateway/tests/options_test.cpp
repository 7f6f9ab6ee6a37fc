/*
 * Tests the command line parser. parse_options takes the arguments as a list of strings and gives
 * either filled Options or a text for a refused line, so each test first asks which of the two the
 * variant holds. A second argument says whether this is a test build, which decides if recording
 * inputs is allowed. The tests go from a full line and the defaults of a short one to lines with
 * one thing wrong.
 */
#include "options.hpp"

#include <gtest/gtest.h>

using vq::Options;
using vq::parse_options;

TEST(Options, ParsesFullCommandLine) {
  auto r = parse_options({"--port", "0", "--db", "dbname=x", "--jwt-secret-file", "/s", "--storage", "/d",
                          "--pool", "4", "--allow-origin", "https://a", "--test-mode", "--downloads", "/dl",
                          "--bridge-namespace", "00000000-0000-4000-8000-0000000000AA"});
  ASSERT_TRUE(std::holds_alternative<Options>(r));
  const auto& o = std::get<Options>(r);
  // Zero is accepted as a port, so it must not be taken for a missing value.
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.pool, 4);
  // Not on the command line: 6 is the default, as are the loopback host and the empty `models`
  // below.
  EXPECT_EQ(o.workers, 6);
  EXPECT_TRUE(o.test_mode);
  EXPECT_EQ(o.allow_origins, std::vector<std::string>{"https://a"});
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.downloads, "/dl");
  EXPECT_EQ(o.models, "");
  EXPECT_EQ(o.bridge_namespace, "00000000-0000-4000-8000-0000000000AA");
  EXPECT_EQ(o.tx_end, "commit-allow-override");  // test mode lets a request roll itself back
  // The database, the secret file and the storage folder are enough for a line to pass; the tests
  // below build on these three.
  auto plain = parse_options({"--db", "x", "--jwt-secret-file", "/s", "--storage", "/d"});
  EXPECT_EQ(std::get<Options>(plain).tx_end, "commit");
  // Only `public`, no aggregates and no plans unless asked for.
  EXPECT_EQ(std::get<Options>(plain).schemas, std::vector<std::string>{"public"});
  EXPECT_FALSE(std::get<Options>(plain).aggregates);
  EXPECT_FALSE(std::get<Options>(plain).plan);
  auto more = parse_options({"--db", "x", "--jwt-secret-file", "/s", "--storage", "/d", "--schemas",
                             "api,public", "--aggregates", "--plan"});
  // The list is split at the comma and keeps the order given.
  EXPECT_EQ(std::get<Options>(more).schemas, (std::vector<std::string>{"api", "public"}));
  EXPECT_TRUE(std::get<Options>(more).aggregates);
  EXPECT_TRUE(std::get<Options>(more).plan);
}

TEST(Options, RefusesBadCommandLines) {
  // Each line lacks a required option or adds one wrong thing to a line that would pass. 70000 is
  // past the last port, 65535, and `12a` is not a number to its end. Where `--storage`, `--models`
  // or `--schemas` stands last, its value is missing. A schema list may hold neither an empty name
  // nor the same name twice.
  const std::vector<std::vector<std::string>> bad = {
      {"--db", "x", "--storage", "/d"},                // no secret
      {"--jwt-secret-file", "/s", "--storage", "/d"},  // no db
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--port", "70000"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--port", "12a"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--host", "0.0.0.0"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--bogus"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--bridge-namespace", "persona"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--models"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--tx-end", "abort"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--schemas", "public,,api"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--schemas", "api,api"},
      {"--jwt-secret-file", "/s", "--db", "x", "--storage", "/d", "--schemas"},
  };
  for (const auto& args : bad) EXPECT_TRUE(std::holds_alternative<std::string>(parse_options(args)));
  // Printing the key needs just the secret file, so the checks for database and storage must not
  // apply here.
  EXPECT_TRUE(
      std::holds_alternative<Options>(parse_options({"--print-anon-key", "--jwt-secret-file", "/s"})));
}

TEST(Options, RecordsInputsOnlyInATestBuildRunningInTestMode) {
  // `extra` is put behind a line that passes by itself, so the outcome depends on `extra` and
  // `built` alone.
  struct Case {
    std::vector<std::string> extra;
    bool built;
    std::string folder;  // empty: refused
  };
  // The first two cases differ only in order. Whether test mode is on can therefore be judged only
  // after the last argument, not while `--record-inputs` is being read.
  const std::vector<Case> cases = {
      {{"--test-mode", "--record-inputs", "/r"}, true, "/r"},
      {{"--record-inputs", "/r", "--test-mode"}, true, "/r"},
      {{"--record-inputs", "/r"}, true, ""},                  // not in test mode
      {{"--test-mode", "--record-inputs", "/r"}, false, ""},  // not a test build
      {{"--test-mode", "--record-inputs"}, true, ""},         // no folder
      {{"--test-mode", "--record-inputs", ""}, true, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--db", "x", "--jwt-secret-file", "/s", "--storage", "/d"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = parse_options(args, c.built);
    if (c.folder.empty()) {
      EXPECT_TRUE(std::holds_alternative<std::string>(r)) << ::testing::PrintToString(c.extra) << c.built;
    } else {
      // The std::get in the message runs only when the assertion fails, and then the variant does
      // hold the text; on a good result it would throw.
      ASSERT_TRUE(std::holds_alternative<Options>(r)) << std::get<std::string>(r);
      EXPECT_EQ(std::get<Options>(r).record_inputs, c.folder);
    }
  }
  // Without the option nothing is recorded, in either build.
  EXPECT_EQ(
      std::get<Options>(
          parse_options({"--db", "x", "--jwt-secret-file", "/s", "--storage", "/d", "--test-mode"}, true))
          .record_inputs,
      "");
}
