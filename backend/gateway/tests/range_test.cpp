/*
 * Checks how a byte Range header and a file size become one of three answers: a range with
 * inclusive ends, the whole file, or unsatisfiable. Headers that are malformed, use another unit
 * or ask for several ranges are ignored and give the whole file; a well-formed range that covers
 * no byte is refused.
 */
#include <gtest/gtest.h>

#include "folder/range.hpp"

using vq::folder::ByteRange;
using vq::folder::parse_range;
using vq::folder::Unsatisfiable;
using vq::folder::WholeFile;

TEST(ByteRanges, OneRangeIsHonouredAndTheRestIgnoredOrRefused) {
  struct Case {
    const char* header;
    std::uint64_t size;
    std::int64_t first;  // -1: whole file, -2: unsatisfiable
    std::int64_t last;
  };
  // A suffix counts from the end: -100 of 1000 bytes starts at 1000 - 100 = 900 and ends at 999.
  for (const Case& c : std::initializer_list<Case>{
           {"bytes=0-99", 1000, 0, 99},
           {"bytes=500-", 1000, 500, 999},
           {"bytes=900-5000", 1000, 900, 999},  // clipped to the end
           {"bytes=-100", 1000, 900, 999},
           {"bytes=-5000", 1000, 0, 999},
           {"bytes=1000-", 1000, -2, 0},
           {"bytes=-0", 1000, -2, 0},
           {"bytes=0-", 0, -2, 0},
           {"bytes=5-2", 1000, -1, 0},  // invalid: ignored
           {"bytes=0-1,5-6", 1000, -1, 0},
           {"items=0-1", 1000, -1, 0},
           {"bytes=a-b", 1000, -1, 0},
           {"bytes=", 1000, -1, 0},
       }) {
    auto r = parse_range(c.header, c.size);
    // The negative markers must be handled before the casts below, which would turn them into huge
    // offsets.
    if (c.first == -1) {
      EXPECT_TRUE(std::holds_alternative<WholeFile>(r)) << c.header;
    } else if (c.first == -2) {
      EXPECT_TRUE(std::holds_alternative<Unsatisfiable>(r)) << c.header;
    } else {
      ASSERT_TRUE(std::holds_alternative<ByteRange>(r)) << c.header;
      EXPECT_EQ(std::get<ByteRange>(r).first, static_cast<std::uint64_t>(c.first)) << c.header;
      EXPECT_EQ(std::get<ByteRange>(r).last, static_cast<std::uint64_t>(c.last)) << c.header;
    }
  }
}
