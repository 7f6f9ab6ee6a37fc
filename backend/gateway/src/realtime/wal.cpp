/*
 * Turns one line of the decoding stream into a single variant value: a transaction start, a row
 * change, a message for one user, a quiet marker, or monostate for whatever it does not recognise.
 * The action letter picks the branch, and text that does not parse as an object ends in monostate
 * as well. A row change is assembled in order: names and key columns, then the new and old images,
 * then the old key looked up in one of those images. Nothing is remembered between calls, so a
 * change without its own timestamp leaves that field empty.
 */
#include "realtime/wal.hpp"

#include <algorithm>

#include "json/input.hpp"

namespace vq::realtime {
namespace {

// A row's own JSON columns are kept as text when deeper than clients' documents are allowed to be
// (the row may predate the limits); the stream's records themselves are shallow but may be large.
const json::Limits kCellLimits{64, 64 * 1024 * 1024};
const json::Limits kLineLimits{16, 256 * 1024 * 1024};

// A missing key and a non-string value both come back as empty text, so callers test for
// emptiness.
std::string str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Values as the stream writes them, except JSON columns which become JSON again.
nlohmann::json cell(const nlohmann::json& column, const std::string& type) {
  auto it = column.find("value");
  if (it == column.end()) return nullptr;
  if ((type == "json" || type == "jsonb") && it->is_string()) {
    // Text that fails to parse or exceeds the limits falls through and is delivered as the string
    // it arrived as.
    auto parsed = json::parse_or_discarded(it->get<std::string>(), kCellLimits);
    if (!parsed.is_discarded()) return parsed;
  }
  return *it;
}

// The name found by oid wins; the stream's own type text is used when the oid is absent or
// unknown.
std::string type_of(const nlohmann::json& column, const TypeNames& type_names) {
  auto oid = column.find("typeoid");
  if (oid != column.end() && oid->is_number_integer()) {
    if (auto name = type_names(oid->get<long long>())) return *name;
  }
  return str(column, "type");
}

}  // namespace

std::string iso_timestamp(const std::string& pg_text) {
  std::string s = pg_text;
  if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
  // Only a two-digit offset at the very end is rewritten: "+00" becomes "Z" and "+02" becomes
  // "+02:00", while "+05:30" stays, its third character from the end being ':'.
  if (s.size() > 3 && s.compare(s.size() - 3, 3, "+00") == 0) {
    s.replace(s.size() - 3, 3, "Z");
  } else if (s.size() > 3 && (s[s.size() - 3] == '+' || s[s.size() - 3] == '-')) {
    s += ":00";
  }
  return s;
}

WalRecord parse_wal_record(const std::string& line, const TypeNames& type_names) {
  auto j = json::parse_or_discarded(line, kLineLimits);
  if (j.is_discarded() || !j.is_object()) return std::monostate{};
  std::string action = str(j, "action");
  if (action == "B") return Begin{iso_timestamp(str(j, "timestamp"))};
  if (action == "M") {
    if (str(j, "prefix") == "velmo_quiet") return Quiet{};
    if (str(j, "prefix") != "velmo_user_event") return std::monostate{};
    // The content is itself JSON held in a string, hence a second parse.
    auto content = json::parse_or_discarded(str(j, "content"));
    if (content.is_discarded() || !content.is_object()) return std::monostate{};
    UserEvent e{str(content, "user_id"),
                {{"tipo", str(content, "tipo")}, {"thread_id", str(content, "thread_id")}}};
    // Without a user id there is nobody to deliver to.
    if (e.user_id.empty()) return std::monostate{};
    return e;
  }
  static const std::pair<const char*, const char*> kTypes[] = {
      {"I", "INSERT"}, {"U", "UPDATE"}, {"D", "DELETE"}};
  Change c;
  for (const auto& [code, name] : kTypes) {
    if (action == code) c.type = name;
  }
  if (c.type.empty()) return std::monostate{};
  c.schema = str(j, "schema");
  c.table = str(j, "table");
  if (j.contains("timestamp")) c.commit_timestamp = iso_timestamp(str(j, "timestamp"));
  if (auto pk = j.find("pk"); pk != j.end() && pk->is_array()) {
    for (const auto& k : *pk) c.key_columns.push_back(str(k, "name"));
  }
  auto add_columns = [&](const char* key, nlohmann::json& into, bool list_columns) {
    auto cols = j.find(key);
    if (cols == j.end() || !cols->is_array()) return;
    for (const auto& col : *cols) {
      std::string name = str(col, "name");
      std::string type = type_of(col, type_names);
      into[name] = cell(col, type);
      if (list_columns) c.columns.push_back({{"name", name}, {"type", type}});
      // PostgreSQL names array types with a leading underscore. An update passes here for both
      // images, so the search keeps each name once.
      if (!type.empty() && type[0] == '_' &&
          std::find(c.array_columns.begin(), c.array_columns.end(), name) == c.array_columns.end()) {
        c.array_columns.push_back(name);
      }
    }
  };
  add_columns("columns", c.record, true);
  // Only a delete lists its columns from the old image; for an update they are already listed from
  // the new row.
  add_columns("identity", c.old_row, c.type == "DELETE");
  // Without an old image (default replica identity, key unchanged) the key is the new row's.
  const nlohmann::json& key_source = c.old_row.empty() ? c.record : c.old_row;
  for (const auto& k : c.key_columns) {
    if (auto it = key_source.find(k); it != key_source.end()) c.old_keys[k] = *it;
  }
  // Cleared last, because key_source may refer to record in the loop above.
  if (c.type == "DELETE") c.record = nlohmann::json::object();
  return c;
}

}  // namespace vq::realtime
