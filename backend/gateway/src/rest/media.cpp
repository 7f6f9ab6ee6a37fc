/*
 * Chooses the form of an answer from the Accept header and rewrites JSON text into that form.
 * parse_accept yields a Media value, which then drives content_type for the label and
 * explain_options for a plan's option list. The two converters take finished JSON text, parse it
 * without exceptions and return new text. No state is shared between calls.
 */
#include "rest/media.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

namespace vq::rest {
namespace {

// Key order matters in both conversions: it is the order of the select.
using Ordered = nlohmann::ordered_json;

// Removes whitespace everywhere, not only at the ends, so "text / CSV" compares as "text/csv".
std::string trim_lower(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Quotes are added only when the text holds a comma, a quote or a line break; inner quotes are
// doubled, so a"b becomes "a""b".
std::string csv_quote(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_field(const Ordered& v) {
  if (v.is_null()) return "";
  // Nested values go through quoting too: the array [1,2] is written as "[1,2]" with the quotes,
  // because of its comma.
  return csv_quote(v.is_string() ? v.get<std::string>() : v.dump());
}

void strip(Ordered& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end();) {
      if (it.value().is_null()) {
        // erase returns the next member, so the iterator is advanced only in the other branch.
        it = v.erase(it);
      } else {
        strip(it.value());
        ++it;
      }
    }
  } else if (v.is_array()) {
    // Null elements of an array stay, as removing them would shift the positions of the others;
    // only objects inside are stripped.
    for (auto& e : v) strip(e);
  }
}

// `for="type"` and `options=a|b` of a plan; false when one of them is not understood.
bool plan_parameters(const std::vector<std::string>& parts, Media& m) {
  static const std::vector<std::string> kOptions = {"analyze", "verbose", "settings", "buffers", "wal"};
  static const std::vector<std::string> kFor = {"application/json", "application/vnd.pgrst.object+json",
                                                "application/vnd.pgrst.object", "text/csv"};
  // Starts at 1 because parts[0] is the media type itself.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p.rfind("for=", 0) == 0) {
      std::string type = p.substr(4);
      if (type.size() >= 2 && type.front() == '"' && type.back() == '"')
        type = type.substr(1, type.size() - 2);
      if (std::find(kFor.begin(), kFor.end(), type) == kFor.end()) return false;
      m.plan_for = type;
    } else if (p.rfind("options=", 0) == 0) {
      std::size_t from = 8;
      // The bound includes p.size(), so "options=" and a trailing bar as in "options=analyze|"
      // both yield an empty option and are refused.
      while (from <= p.size()) {
        std::size_t bar = std::min(p.find('|', from), p.size());
        std::string option = p.substr(from, bar - from);
        if (std::find(kOptions.begin(), kOptions.end(), option) == kOptions.end()) return false;
        if (std::find(m.plan_options.begin(), m.plan_options.end(), option) == m.plan_options.end())
          m.plan_options.push_back(option);
        from = bar + 1;
      }
    } else if (!p.empty() && p.rfind("q=", 0) != 0) {
      // A quality weight is tolerated; other parameters, nulls=stripped included, make the plan
      // entry unusable.
      return false;
    }
  }
  return true;
}

}  // namespace

// With plan_json set and the options analyze and buffers this gives "FORMAT JSON, ANALYZE,
// BUFFERS". plan_parameters admits only names from its fixed list.
std::string explain_options(const Media& m) {
  std::string out = m.plan_json ? "FORMAT JSON" : "FORMAT TEXT";
  for (const auto& o : m.plan_options) {
    std::string upper = o;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    out += ", " + upper;
  }
  return out;
}

// Entries are tried left to right and quality weights do not reorder them: "text/html,
// text/csv;q=0.5, application/json" gives CSV.
std::optional<Media> parse_accept(const std::string* header) {
  if (!header || header->empty()) return Media{};
  std::string all = *header;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    std::string entry = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // After the last entry, start moves past the end, which is what stops the loop.
    start = comma == std::string::npos ? all.size() + 1 : comma + 1;
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
      std::size_t semi = entry.find(';', from);
      parts.push_back(
          trim_lower(entry.substr(from, semi == std::string::npos ? std::string::npos : semi - from)));
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    // A fresh value for each entry, so that options gathered from a refused plan do not carry over
    // to the next one.
    Media m;
    for (std::size_t i = 1; i < parts.size(); ++i)
      m.strip_nulls = m.strip_nulls || parts[i] == "nulls=stripped";
    const std::string& type = parts[0];
    if (type == "application/vnd.pgrst.plan" || type == "application/vnd.pgrst.plan+text" ||
        type == "application/vnd.pgrst.plan+json") {
      m.kind = Media::Kind::kPlan;
      m.strip_nulls = false;
      m.plan_json = type.ends_with("+json");
      // A plan with a parameter that is not understood is passed over, and a later entry may still
      // match.
      if (plan_parameters(parts, m)) return m;
      continue;
    }
    if (type == "application/json" || type == "*/*" || type == "application/*" ||
        type == "application/vnd.pgrst.array+json" || type == "application/vnd.pgrst.array") {
      m.kind = Media::Kind::kArray;
    } else if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object") {
      m.kind = Media::Kind::kObject;
    } else if (type == "text/csv" || type == "text/*") {
      m.kind = Media::Kind::kCsv;
      m.strip_nulls = false;
    } else {
      continue;
    }
    return m;
  }
  return std::nullopt;
}

std::string content_type(const Media& m) {
  switch (m.kind) {
    case Media::Kind::kPlan:
      // A plan type without a suffix is labelled "+text", since plan_json is set only by "+json".
      return std::string("application/vnd.pgrst.plan+") + (m.plan_json ? "json" : "text") + "; for=\"" +
             m.plan_for + "\"; charset=utf-8";
    case Media::Kind::kCsv:
      return "text/csv; charset=utf-8";
    case Media::Kind::kObject:
      return m.strip_nulls ? "application/vnd.pgrst.object+json; nulls=stripped; charset=utf-8"
                           : "application/vnd.pgrst.object+json; charset=utf-8";
    case Media::Kind::kArray:
      break;
  }
  return m.strip_nulls ? "application/vnd.pgrst.array+json; nulls=stripped; charset=utf-8"
                       : "application/json; charset=utf-8";
}

std::string json_to_csv(const std::string& json_array) {
  Ordered rows = Ordered::parse(json_array, nullptr, false);
  // An empty array has no first object to name the columns, so not even a header is written.
  if (!rows.is_array() || rows.empty() || !rows[0].is_object()) return "";
  std::string out;
  std::vector<std::string> names;
  // The first row fixes the columns: names that appear only in later rows are dropped, and names a
  // later row lacks leave an empty field.
  for (const auto& [k, v] : rows[0].items()) {
    out += (names.empty() ? "" : ",") + csv_quote(k);
    names.push_back(k);
  }
  for (const auto& row : rows) {
    // The break comes before each row, so the text does not end in one.
    out += "\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ",";
      if (row.contains(names[i])) out += csv_field(row[names[i]]);
    }
  }
  return out;
}

std::string strip_json_nulls(const std::string& json) {
  Ordered v = Ordered::parse(json, nullptr, false);
  // Text that is not JSON is handed back unchanged.
  if (v.is_discarded()) return json;
  strip(v);
  return v.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace vq::rest
