#pragma once
// The one byte range of a "Range: bytes=…" header that a file answer honours.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace vq::folder {

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

struct WholeFile {};      // no header, or one this server ignores (several ranges, other units)
struct Unsatisfiable {};  // 416

std::variant<WholeFile, ByteRange, Unsatisfiable> parse_range(std::string_view header, std::uint64_t size);

}  // namespace vq::folder
