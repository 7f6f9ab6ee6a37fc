#include "rest/media.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

namespace vq::rest {
namespace {

// Key order matters in both conversions: it is the order of the select.
using Ordered = nlohmann::ordered_json;

std::string trim_lower(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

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
  return csv_quote(v.is_string() ? v.get<std::string>() : v.dump());
}

void strip(Ordered& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end();) {
      if (it.value().is_null()) {
        it = v.erase(it);
      } else {
        strip(it.value());
        ++it;
      }
    }
  } else if (v.is_array()) {
    for (auto& e : v) strip(e);
  }
}

}  // namespace

std::optional<Media> parse_accept(const std::string* header) {
  if (!header || header->empty()) return Media{};
  std::string all = *header;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    std::string entry = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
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
    Media m;
    for (std::size_t i = 1; i < parts.size(); ++i)
      m.strip_nulls = m.strip_nulls || parts[i] == "nulls=stripped";
    const std::string& type = parts[0];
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
  if (!rows.is_array() || rows.empty() || !rows[0].is_object()) return "";
  std::string out;
  std::vector<std::string> names;
  for (const auto& [k, v] : rows[0].items()) {
    out += (names.empty() ? "" : ",") + csv_quote(k);
    names.push_back(k);
  }
  for (const auto& row : rows) {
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
  if (v.is_discarded()) return json;
  strip(v);
  return v.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace vq::rest
