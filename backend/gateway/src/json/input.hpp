#pragma once
// JSON that comes from outside (request bodies, socket frames, tokens, the change stream): parsed only
// after a streaming pass has checked its size and nesting. The library's own parser copes with any
// depth, but copying, comparing and printing a value recurse once per level, so a 60,000-level
// document would overflow a worker's stack later on.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vq::json {

struct Limits {
  std::size_t max_depth = 64;  // arrays and objects inside each other
  std::size_t max_bytes = 16 * 1024 * 1024;
};

enum class Refusal { kNone, kInvalid, kTooDeep, kTooLarge };

struct Parsed {
  nlohmann::json value;  // discarded unless `refusal` is kNone
  Refusal refusal = Refusal::kNone;
  bool ok() const { return refusal == Refusal::kNone; }
  // 400 for malformed or too deep, 413 for too large.
  int status() const { return refusal == Refusal::kTooLarge ? 413 : 400; }
};

Parsed parse(std::string_view text, const Limits& limits = {});

// parse(), with any refusal given as a discarded value (the library's non-throwing convention).
nlohmann::json parse_or_discarded(std::string_view text, const Limits& limits = {});

// The nesting depth of `text` up to `stop_at` (scanning stops there), or nothing when it is not JSON.
std::optional<std::size_t> depth_of(std::string_view text, std::size_t stop_at);

}  // namespace vq::json
