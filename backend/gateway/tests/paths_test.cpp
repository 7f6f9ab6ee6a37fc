/*
 * Tests how an address is split into bucket and object name, and which content type a file name
 * gets.
 */
#include "storage/paths.hpp"

#include <gtest/gtest.h>

using vq::storage::parse_object_path;

TEST(StoragePaths, AcceptsNormalNames) {
  // Percent codes are decoded byte by byte: %C3%A9 gives the two UTF-8 bytes of one letter.
  auto p = parse_object_path("/avatars/folder/my%20file%20%C3%A9.png");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bucket, "avatars");
  EXPECT_EQ(p->name(), "folder/my file \xC3\xA9.png");
  EXPECT_EQ(p->key(), "avatars/folder/my file \xC3\xA9.png");
}

TEST(StoragePaths, RefusesEverythingThatCouldLeaveTheBucket) {
  // Encoded characters count like plain ones: %2E%2E is a `..` segment, and %2F may not bring in a
  // slash.
  for (const char* bad :
       {"/avatars/../secret", "/avatars/%2E%2E/secret", "/avatars/a%2Fb", "/avatars/a%5Cb", "/../etc/passwd",
        "/avatars/.public", "/avatars/x/.hidden", "/avatars//x", "/avatars/", "/avatars", "/", "",
        "/ava%2Ftars/x", "/avatars/a%00b", "/avatars/%", "/bu cket/x", "/avatars/."}) {
    EXPECT_FALSE(parse_object_path(bad)) << bad;
  }
  EXPECT_FALSE(parse_object_path("/b/" + std::string(3000, 'a')));
}

TEST(StoragePaths, ContentTypes) {
  // The ending is matched whatever its case.
  EXPECT_EQ(vq::storage::content_type_for("a.PNG"), "image/png");
  EXPECT_EQ(vq::storage::content_type_for("note.wav"), "audio/wav");
  EXPECT_EQ(vq::storage::content_type_for("noext"), "application/octet-stream");
}
