// libFuzzer target for what the gateway parses from outside before any check: JSON bodies and socket
// frames (bounded depth and size), query strings and the REST query language built on them. Any input
// is refused or parsed; sanitizers catch overflows, and a parsed value must be as shallow as promised
// and survive the operations that recurse (copy, compare, print).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/url.hpp"
#include "json/input.hpp"
#include "realtime/frame.hpp"
#include "rest/query.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const vq::json::Limits limits{16, 64 * 1024};
  auto parsed = vq::json::parse(text, limits);
  if (parsed.ok()) {
    auto depth = vq::json::depth_of(text, limits.max_depth + 1);
    if (!depth || *depth > limits.max_depth) std::abort();
    nlohmann::json copy = parsed.value;
    if (copy != parsed.value) std::abort();
    (void)copy.dump();
  } else if (!parsed.value.is_discarded()) {
    std::abort();
  }

  (void)vq::realtime::decode_text(text);

  if (auto params = vq::http::parse_query(text)) {
    auto query = vq::rest::parse_query(*params);
    (void)query.ok();
  }
  return 0;
}
