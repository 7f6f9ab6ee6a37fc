#pragma once
// Row filters of change subscriptions, written "column=op.value" with op one of eq, neq, lt, lte, gt,
// gte, in ("in.(a,b,"c,d")"). Values are compared as numbers when both sides are numbers, else as text.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vq::realtime {

struct Filter {
  enum class Op { kEq, kNeq, kLt, kLte, kGt, kGte, kIn };
  std::string column;
  Op op = Op::kEq;
  std::vector<std::string> values;  // one value, or the list of `in`
};

// Nothing when the text is not a filter this server understands.
std::optional<Filter> parse_filter(const std::string& text);

// Whether `row` (column name -> value) passes. A column missing from the row never matches.
bool matches(const Filter& filter, const nlohmann::json& row);

}  // namespace vq::realtime
