/*
 * Parses JSON in two passes. The first streams the text through DepthGauge, which builds no values
 * and ends the scan at the first level beyond the limit. Only text that passes it is parsed again
 * into a value, so accepted text is scanned twice. parse() checks the byte count before either
 * pass.
 */
#include "json/input.hpp"

#include <optional>

namespace vq::json {
namespace {

// A SAX consumer that keeps nothing but the current depth, and stops the scan at the limit.
class DepthGauge : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DepthGauge(std::size_t limit) : limit_(limit) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // Called for syntax errors, not when enter() ends the scan by returning false, which keeps
  // malformed and too deep apart.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    malformed_ = true;
    return false;
  }

  bool too_deep() const { return max_ > limit_; }
  bool malformed() const { return malformed_; }
  std::size_t max() const { return max_; }

 private:
  bool enter() {
    // The maximum is raised before the limit is tested: with a limit of 2, "[[[" stops at depth 3,
    // and max_ = 3 makes too_deep() true.
    if (++depth_ > max_) max_ = depth_;
    return depth_ <= limit_;
  }
  bool leave() {
    --depth_;
    return true;
  }
  std::size_t limit_;
  std::size_t depth_ = 0;
  std::size_t max_ = 0;
  bool malformed_ = false;
};

}  // namespace

// Deeper text yields stop_at + 1, and whatever follows the stopping point goes unchecked.
std::optional<std::size_t> depth_of(std::string_view text, std::size_t stop_at) {
  DepthGauge gauge(stop_at);
  nlohmann::json::sax_parse(text.begin(), text.end(), &gauge, nlohmann::json::input_format_t::json, true);
  if (gauge.malformed()) return std::nullopt;
  return gauge.max();
}

Parsed parse(std::string_view text, const Limits& limits) {
  Parsed out;
  // A default value would be null, which is valid JSON; the early returns below need one that
  // is_discarded() recognises.
  out.value = nlohmann::json::value_t::discarded;
  if (text.size() > limits.max_bytes) {
    out.refusal = Refusal::kTooLarge;
    return out;
  }
  DepthGauge gauge(limits.max_depth);
  nlohmann::json::sax_parse(text.begin(), text.end(), &gauge, nlohmann::json::input_format_t::json, true);
  if (gauge.too_deep()) {
    out.refusal = Refusal::kTooDeep;
    return out;
  }
  if (gauge.malformed()) {
    out.refusal = Refusal::kInvalid;
    return out;
  }
  out.value = nlohmann::json::parse(text, nullptr, false);
  out.refusal = out.value.is_discarded() ? Refusal::kInvalid : Refusal::kNone;
  return out;
}

nlohmann::json parse_or_discarded(std::string_view text, const Limits& limits) {
  return parse(text, limits).value;
}

}  // namespace vq::json
