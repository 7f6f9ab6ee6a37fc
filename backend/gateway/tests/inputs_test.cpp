/*
 * Checks the recorder that keeps samples of request input on disk, one folder per kind, and the
 * function that shortens a multipart form before it is kept. Each recorder test feeds requests,
 * frames or raw values into a temporary folder, then reads the folder tree back into a map and
 * compares. Forms come from one helper with a fixed boundary, so the expected shortened text can
 * be built by the same helper from a shorter file.
 */
#include "testmode/inputs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "http/spool.hpp"

namespace fs = std::filesystem;
using vq::testmode::InputKind;
using vq::testmode::InputRecorder;
using vq::testmode::shortened_form;

namespace {

// A folder for one test. mkdtemp fills in the XXXXXX in place, so it needs the writable buffer of
// `name`, and creates the directory. The tests declare it before the recorder, so the recorder is
// destroyed first and the folder removed after it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string name = (fs::temp_directory_path() / "vq-inputs-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// kind folder -> the contents of its files (names starting with '.' are files still being written).
std::map<std::string, std::multiset<std::string>> recorded(const fs::path& dir) {
  // A multiset keeps equal contents apart: an input stored twice shows up as two entries and fails
  // the comparison.
  std::map<std::string, std::multiset<std::string>> out;
  for (const auto& kind : fs::directory_iterator(dir)) {
    // The entry is made before any file is read, so an empty folder still appears, with an empty
    // set.
    auto& files = out[kind.path().filename().string()];
    for (const auto& f : fs::directory_iterator(kind.path())) {
      std::ifstream in(f.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // The mark keeps a leftover unfinished file from passing for a finished one with the same
      // contents.
      files.insert(f.path().filename().string().front() == '.' ? "(aside) " + ss.str() : ss.str());
    }
  }
  return out;
}

// The boundary has to match the delimiters written out in `form`.
const std::string kType = "multipart/form-data; boundary=XyZ";

const std::string kId = "e0000000-0000-4000-8000-000000000001";

std::string form(const std::string& file_content, const std::string& id = kId) {
  return "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"upload_id\"\r\n\r\n" +
         id +
         "\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
         "Content-Type: application/pdf\r\n\r\n" +
         file_content +
         "\r\n"
         "--XyZ--\r\n";
}

// Runs shortened_form over a string through its read callback. At or past the end the reader gives
// an empty string, because substr throws for an offset beyond the size.
std::optional<std::string> shorten(const std::string& type, const std::string& body) {
  return shortened_form(type, body.size(),
                        [&](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
                          return offset >= body.size() ? std::string() : body.substr(offset, n);
                        });
}

}  // namespace

TEST(ShortenedForm, CutsEachPartToItsStartAndKeepsEverythingAroundIt) {
  // 100008 bytes: 8 for the `%PDF-1.7` start and 100000 of filler.
  const std::string big = "%PDF-1.7" + std::string(100000, 'x');
  const auto small = shorten(kType, form(big));
  ASSERT_TRUE(small);
  // The file is cut; the message id, shorter than the cut, stays whole.
  EXPECT_EQ(*small, form(big.substr(0, 64)));
  // With every part shorter than the cut the form comes back unchanged.
  EXPECT_EQ(shorten(kType, form("%PDF")), form("%PDF"));
  // The cut must leave a form that still parses: two parts, the second one being the file with its
  // 64 bytes.
  auto parts = vq::platform::parse_form_data(kType, *small);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[1].size, 64u);
}

TEST(ShortenedForm, GivesNothingForBodiesTheParserRefuses) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"multipart/form-data", form("x")},         // no boundary
      {"application/json", form("x")},            // not a form
      {kType, "--XyZ\r\nno blank line, no end"},  // cut off
  };
  for (const auto& [type, body] : refused) EXPECT_FALSE(shorten(type, body)) << type << " / " << body;
}

TEST(InputRecorder, KeepsEachKindOfInputOnceInItsOwnFolder) {
  TempDir dir;
  InputRecorder recorder(dir.path / "rec", {});
  vq::http::Request get;
  get.method = "GET";
  get.path = "/rest/v1/chat_messages";
  get.query = "select=id,content&thread_id=eq.1&order=created_at.desc";
  // One request feeds several kinds: the range header goes to `range`, and both the bearer token,
  // without the word Bearer, and the apikey go to `token`.
  get.headers = {{"authorization", "Bearer eyJ.a.b"}, {"apikey", "sb_publishable_k"}, {"range", "bytes=0-9"}};
  vq::http::Request post;
  post.method = "POST";
  post.path = "/auth/v1/token";
  post.query = "grant_type=password";
  post.headers = {{"content-type", "application/json;charset=UTF-8"}};
  post.body = R"({"email":"a@b","password":"p"})";
  vq::http::Request sign;
  sign.method = "POST";
  sign.path = "/storage/v1/object/sign/avatars/a%20b.png";
  // What is recorded under `path` is this rest, not `path` itself, with its percent codes left
  // undecoded.
  sign.route_rest = "/avatars/a%20b.png";
  sign.body = R"([1,2])";  // no content type, but JSON all the same
  vq::http::Request model;
  model.method = "GET";
  model.path = "/models/ggml-base.bin";
  // Without a leading slash the rest is recorded with `root/` put before it.
  model.route_rest = "ggml-base.bin";
  // Leaves no trace in the expected map: the body is not JSON or a form, and there is no query or
  // route rest.
  vq::http::Request text;
  text.method = "POST";
  text.path = "/platform/x";
  text.headers = {{"content-type", "text/plain"}};
  text.body = "plain words";
  // The same inputs come round three times, yet each value is expected once.
  for (int i = 0; i < 3; ++i) {
    for (const auto* r : {&get, &post, &sign, &model, &text}) recorder.request(*r);
    recorder.frame(R"(["1","1","phoenix","heartbeat",{}])");
  }

  const std::map<std::string, std::multiset<std::string>> expected = {
      {"query", {get.query, post.query}},
      {"json", {post.body, sign.body}},
      {"frame", {R"(["1","1","phoenix","heartbeat",{}])"}},
      {"form", {}},
      {"range", {"bytes=0-9"}},
      {"token", {"eyJ.a.b", "sb_publishable_k"}},
      {"path", {"/avatars/a%20b.png", "root/ggml-base.bin"}},
  };
  EXPECT_EQ(recorded(dir.path / "rec"), expected);
  // Masking with perms::all leaves the nine access bits, which must be 0700: the folder is for its
  // owner alone.
  EXPECT_EQ(fs::status(dir.path / "rec").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(InputRecorder, KeepsUploadsShortenedFromMemoryOrDisk) {
  TempDir dir;
  InputRecorder recorder(dir.path / "rec", {});
  const std::string body = form(std::string(5000, 'y'));
  vq::http::Request in_memory;
  in_memory.headers = {{"content-type", kType}};
  in_memory.body = body;
  recorder.request(in_memory);
  // The same form as `in_memory`, this time in a spool file. Both shorten to the same text, so one
  // entry is expected for the two.
  vq::http::Request on_disk;
  on_disk.headers = {{"content-type", kType}};
  auto spool = vq::http::SpoolFile::create(dir.path);
  ASSERT_TRUE(spool && spool->append(body.data(), body.size()));
  on_disk.body_file = std::move(spool);
  recorder.request(on_disk);
  // A form the parser refuses is kept as it starts.
  vq::http::Request broken;
  broken.headers = {{"content-type", kType}};
  broken.body = "--XyZ\r\nno end";
  recorder.request(broken);

  const auto forms = recorded(dir.path / "rec")["form"];
  // A form is kept as its content type, a newline and the body, so the boundary stays with the
  // bytes it belongs to.
  EXPECT_EQ(forms,
            (std::multiset<std::string>{kType + "\n" + *shorten(kType, body), kType + "\n--XyZ\r\nno end"}));
}

TEST(InputRecorder, StopsAtItsLimits) {
  TempDir dir;
  InputRecorder recorder(dir.path / "rec", {.max_input = 8, .max_files = 3});
  // Nine bytes against a limit of 8. Neither this value nor the empty one takes up one of the
  // three places, which a=1 to a=3 fill; a=4 comes too late.
  recorder.record(InputKind::kQuery, "123456789");  // too long
  recorder.record(InputKind::kQuery, "");
  for (const char* q : {"a=1", "a=2", "a=3", "a=4"}) recorder.record(InputKind::kQuery, q);
  EXPECT_EQ(recorded(dir.path / "rec")["query"], (std::multiset<std::string>{"a=1", "a=2", "a=3"}));
}
