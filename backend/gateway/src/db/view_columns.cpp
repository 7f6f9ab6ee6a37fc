#include "db/view_columns.hpp"

#include <cctype>
#include <charconv>
#include <string>

namespace vq::db {
namespace {

bool special(char c) {
  return c == '{' || c == '}' || c == '(' || c == ')' || c == '"' ||
         std::isspace(static_cast<unsigned char>(c));
}

long long number(std::string_view t) {
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() ? v : 0;
}

}  // namespace

// The text is a tree of nodes `{NAME :field value ...}` and lists `(...)`; values are tokens, quoted
// strings or nested nodes, and special characters inside tokens are escaped with a backslash. Only the
// outermost QUERY's `:targetList` matters: one TARGETENTRY per output column.
std::vector<ColumnOrigin> view_column_origins(std::string_view s) {
  std::vector<ColumnOrigin> out;
  int depth = 0;
  int query_depth = -1;  // inside the outermost QUERY node
  int list_depth = -1;   // inside its target list
  int entry_depth = -1;  // inside one of its entries
  bool expect_list = false;
  ColumnOrigin entry;
  bool junk = false;
  std::string key;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\') ++i;
      }
      ++i;
      key.clear();
      continue;
    }
    if (c == '{' || c == '(') {
      ++depth;
      std::string_view rest = s.substr(i + 1);
      if (c == '{' && query_depth < 0 && rest.substr(0, 5) == "QUERY") query_depth = depth;
      if (c == '(' && expect_list) {
        list_depth = depth;
        expect_list = false;
      }
      if (c == '{' && list_depth > 0 && depth == list_depth + 1 && rest.substr(0, 11) == "TARGETENTRY") {
        entry_depth = depth;
        entry = {};
        junk = false;
      }
      ++i;
      continue;
    }
    if (c == '}' || c == ')') {
      if (depth == entry_depth) {
        if (!junk && entry.column > 0 && entry.source != 0 && entry.source_column > 0) out.push_back(entry);
        entry_depth = -1;
      }
      if (depth == list_depth || depth == query_depth) return out;
      --depth;
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < s.size() && !special(s[i])) i += s[i] == '\\' ? 2 : 1;
    std::string_view token = s.substr(start, std::min(i, s.size()) - start);
    if (depth == query_depth && token == ":targetList") {
      expect_list = true;
    } else if (expect_list) {
      return out;  // `<>`: no columns
    } else if (depth == entry_depth) {
      if (!token.empty() && token[0] == ':') {
        key = token;
      } else if (!key.empty()) {
        if (key == ":resno") entry.column = static_cast<int>(number(token));
        if (key == ":resorigtbl") entry.source = static_cast<std::uint32_t>(number(token));
        if (key == ":resorigcol") entry.source_column = static_cast<int>(number(token));
        if (key == ":resjunk") junk = token == "true";
        key.clear();
      }
    }
  }
  return out;
}

}  // namespace vq::db
