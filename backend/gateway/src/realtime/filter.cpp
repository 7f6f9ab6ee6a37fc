/*
 * Reads the filter text of a change subscription into a column, an operator and its values, then
 * tests rows against it. `parse_filter` runs once per text and refuses what it cannot read, so
 * `matches` can rely on a well-formed filter. Both the single-value operators and `in` go through
 * one comparison that yields an order, from which each operator takes its answer.
 */
#include "realtime/filter.hpp"

#include <charconv>
#include <cmath>

namespace vq::realtime {
namespace {

// Splits `(a,"c,d")` into a and c,d: a comma inside quotes belongs to the value. Blanks are kept
// as written, and an unclosed quote refuses the whole list.
std::optional<std::vector<std::string>> parse_list(const std::string& text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      was_quoted = true;
    } else if (c == '\\' && quoted && i + 2 < text.size()) {
      current += text[++i];
    } else if (c == ',' && !quoted) {
      out.push_back(current);
      current.clear();
      was_quoted = false;
    } else {
      current += c;
    }
  }
  if (quoted) return std::nullopt;
  // The last value has no comma after it. `()` gives an empty list, `("")` one empty value, and
  // `(a,)` gives a and an empty value.
  if (!current.empty() || was_quoted || !out.empty()) out.push_back(current);
  return out;
}

std::optional<double> as_number(const std::string& s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The row's value as text, the way the filter writes it.
std::optional<std::string> as_text(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

// <0, 0 or >0; numbers compare numerically, everything else as text.
int compare(const nlohmann::json& cell, const std::string& text_cell, const std::string& wanted) {
  // As text "10" sorts before "9"; as numbers 10 is greater. A wanted value that is not wholly a
  // number, such as "12abc", falls through to the text comparison.
  if (cell.is_number()) {
    if (auto w = as_number(wanted)) {
      double c = cell.get<double>();
      return c < *w ? -1 : (c > *w ? 1 : 0);
    }
  }
  // `as_text` wrote the cell as true or false, so the short forms are spelled out before
  // comparing.
  if (cell.is_boolean() && (wanted == "t" || wanted == "f")) {
    return text_cell.compare(wanted == "t" ? "true" : "false");
  }
  return text_cell.compare(wanted);
}

}  // namespace

std::optional<Filter> parse_filter(const std::string& text) {
  // Only the first "=" and the first "." after it separate: "price=gte.1.5" gives price, gte and
  // 1.5.
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  auto dot = text.find('.', eq + 1);
  if (dot == std::string::npos) return std::nullopt;
  std::string op = text.substr(eq + 1, dot - eq - 1);
  std::string value = text.substr(dot + 1);
  Filter f;
  f.column = text.substr(0, eq);
  static const std::pair<const char*, Filter::Op> kOps[] = {
      {"eq", Filter::Op::kEq}, {"neq", Filter::Op::kNeq}, {"lt", Filter::Op::kLt}, {"lte", Filter::Op::kLte},
      {"gt", Filter::Op::kGt}, {"gte", Filter::Op::kGte}, {"in", Filter::Op::kIn}};
  bool known = false;
  for (const auto& [name, kind] : kOps) {
    if (op == name) {
      f.op = kind;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  if (f.op == Filter::Op::kIn) {
    auto list = parse_list(value);
    if (!list) return std::nullopt;
    f.values = std::move(*list);
  } else {
    f.values.push_back(std::move(value));
  }
  return f;
}

bool matches(const Filter& filter, const nlohmann::json& row) {
  if (!row.is_object()) return false;
  auto it = row.find(filter.column);
  if (it == row.end()) return false;
  auto text = as_text(*it);
  if (!text) return false;  // null equals nothing, as in SQL
  if (filter.op == Filter::Op::kIn) {
    for (const auto& v : filter.values) {
      if (compare(*it, *text, v) == 0) return true;
    }
    return false;
  }
  // Every operator but `in` was parsed with exactly one value, so `front()` exists. A null cell
  // has already returned, so it fails `neq` too.
  int c = compare(*it, *text, filter.values.front());
  switch (filter.op) {
    case Filter::Op::kEq:
      return c == 0;
    case Filter::Op::kNeq:
      return c != 0;
    case Filter::Op::kLt:
      return c < 0;
    case Filter::Op::kLte:
      return c <= 0;
    case Filter::Op::kGt:
      return c > 0;
    case Filter::Op::kGte:
      return c >= 0;
    default:
      return false;
  }
}

}  // namespace vq::realtime
