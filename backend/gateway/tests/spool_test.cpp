/*
 * Checks the temporary file that holds a request body and the storing of part of it as an object.
 * The body is appended in pieces, read back at given offsets and then written to storage by offset
 * and length. Each test directory is removed when its TempDir goes out of scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/spool.hpp"
#include "storage/objects.hpp"

namespace fs = std::filesystem;
using vq::http::SpoolFile;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string name = (fs::temp_directory_path() / "vq-spool-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and name then
    // holds the real path.
    path = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator{}));
  }
};

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(SpoolFile, KeepsTheBytesWithoutANameAndStoresARangeOfThemExactly) {
  TempDir spool, storage;
  std::string body;
  for (int i = 0; i < 700000; ++i) body += static_cast<char>((i * 7919 + (i >> 9)) & 255);
  auto file = SpoolFile::create(spool.path);
  ASSERT_TRUE(file);
  // Appended in uneven pieces, as a body arrives.
  for (std::size_t at = 0; at < body.size(); at += 65537) {
    ASSERT_TRUE(file->append(body.data() + at, std::min<std::size_t>(65537, body.size() - at)));
  }
  // The file is open but has no directory entry, so the system frees its space once it is closed,
  // even after a crash.
  EXPECT_EQ(spool.entries(), 0u);
  EXPECT_EQ(file->size(), body.size());
  EXPECT_EQ(file->read(123456, 10), body.substr(123456, 10));
  // A read across the end is shortened, here to 3 bytes, and one that starts past it is empty.
  EXPECT_EQ(file->read(body.size() - 3, 10), body.substr(body.size() - 3));
  EXPECT_EQ(file->read(body.size() + 5, 10), "");

  // Only b is created beforehand; write_object makes the folder x itself.
  fs::create_directory(storage.path / "b");
  auto object = vq::storage::parse_object_path("/b/x/y.bin");
  ASSERT_TRUE(object);
  // Leaves out 1001 bytes at each end: 697998 bytes are copied, up to offset 698999 of 700000.
  std::uint64_t offset = 1001, length = body.size() - 2002;
  ASSERT_EQ(vq::storage::write_object(storage.path, *object, *file, offset, length, false),
            vq::storage::WriteOutcome::kWritten);
  EXPECT_EQ(contents(storage.path / "b" / "x" / "y.bin"), body.substr(offset, length));
  // A range past the end is refused and leaves no half-written file behind.
  auto other = vq::storage::parse_object_path("/b/x/z.bin");
  EXPECT_EQ(vq::storage::write_object(storage.path, *other, *file, offset, body.size(), false),
            vq::storage::WriteOutcome::kFailed);
  // The single entry is y.bin from the first write.
  EXPECT_EQ(std::distance(fs::directory_iterator(storage.path / "b" / "x"), fs::directory_iterator{}), 1);
}
