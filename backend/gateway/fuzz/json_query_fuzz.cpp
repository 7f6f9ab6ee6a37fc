// libFuzzer target for what the gateway parses from outside before any check: JSON bodies and socket
// frames (bounded depth and size; text frames with the join configuration and change filters they carry,
// and binary broadcast pushes), query strings and the REST query language built on them. Any input is
// refused or parsed; sanitizers catch overflows, and a parsed value must be as shallow as promised and
// survive the operations that recurse (copy, compare, print).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "http/url.hpp"
#include "json/input.hpp"
#include "realtime/frame.hpp"
#include "realtime/join.hpp"
#include "rest/query.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A join's configuration: every binding it accepts gets the next id and is echoed in the reply, and its
// filter can be applied to a row (the payload stands in for one).
void join(const nlohmann::json& payload) {
  std::atomic<long long> next{1};
  const auto parsed = vq::realtime::parse_join(payload, next);
  const auto* config = std::get_if<vq::realtime::JoinConfig>(&parsed);
  if (!config) return;
  check(next.load() == static_cast<long long>(config->bindings.size()) + 1);
  if (!config->bindings.empty())
    check(config->reply.at("postgres_changes").size() == config->bindings.size());
  for (const auto& b : config->bindings) {
    if (b.filter) (void)vq::realtime::matches(*b.filter, payload);
  }
}

void filter(std::string_view text) {
  const auto f = vq::realtime::parse_filter(std::string(text));
  if (!f) return;
  check(!f->column.empty() && (f->op == vq::realtime::Filter::Op::kIn || f->values.size() == 1));
  (void)vq::realtime::matches(*f, nlohmann::json{{f->column, std::string(text)}, {"n", 1.5}});
}

}  // namespace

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

  const auto frame = vq::realtime::decode_text(text);
  if (const auto* in = std::get_if<vq::realtime::Incoming>(&frame)) {
    if (const auto* m = std::get_if<vq::realtime::Message>(in)) join(m->payload);
  }
  const auto push = vq::realtime::decode_binary(text);
  if (const auto* in = std::get_if<vq::realtime::Incoming>(&push)) {
    // The parts it hands back lie in the frame, after the 7-byte header.
    const auto& b = std::get<vq::realtime::BroadcastPush>(*in);
    check(7 + b.topic.size() + b.event.size() + b.data.size() <= text.size());
  }
  filter(text);

  if (auto params = vq::http::parse_query(text)) {
    auto query = vq::rest::parse_query(*params);
    (void)query.ok();
  }
  return 0;
}
