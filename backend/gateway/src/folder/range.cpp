/*
 * Turns a Range header and a file size into a checked inclusive span, a refusal, or the whole file
 * when the header does not parse as one range.
 */
#include "folder/range.hpp"

#include <charconv>

namespace vq::folder {
namespace {
// Digits only: a sign, a space, trailing text or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}
}  // namespace

std::variant<WholeFile, ByteRange, Unsatisfiable> parse_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return WholeFile{};
  std::string_view spec = header.substr(kUnit.size());
  if (spec.find(',') != std::string_view::npos) return WholeFile{};
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  auto first = number(spec.substr(0, dash));
  auto last = number(spec.substr(dash + 1));
  if (!first) {
    // "bytes=-N": the last N bytes.
    if (!last || dash != 0) return WholeFile{};
    if (*last == 0 || size == 0) return Unsatisfiable{};
    // Of 100 bytes, "-30" gives 70 to 99 and "-500" gives 0 to 99.
    std::uint64_t n = *last < size ? *last : size;
    return ByteRange{size - n, size - 1};
  }
  // An empty end means "to the end of the file"; a malformed one is no range.
  if (dash + 1 < spec.size() && !last) return WholeFile{};
  if (last && *last < *first) return WholeFile{};
  if (*first >= size) return Unsatisfiable{};
  return ByteRange{*first, last && *last < size ? *last : size - 1};
}

}  // namespace vq::folder
