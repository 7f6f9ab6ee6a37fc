#pragma once
// The REST query language as the client library writes it, parsed into a tree. Pure: no catalog, no
// SQL; names are checked against the catalog later, when the statement is built.
#include <optional>
#include <string>
#include <vector>

#include "http/url.hpp"
#include "rest/errors.hpp"

namespace vq::rest {

// One step of a JSON path: `->key` (json) or `->>key` (text).
struct JsonStep {
  bool as_text = false;
  std::string key;
};

struct Field {
  std::string column;
  std::vector<JsonStep> json;
};

struct SelectItem {
  enum class Kind { kStar, kField, kEmbed };
  Kind kind = Kind::kField;
  std::string alias;  // empty: the default name
  Field field;        // kField
  std::string cast;   // kField, optional
  // kField: an aggregate function (count sum avg max min) of the field, the cast after it; a `count()`
  // of rows has no field.
  std::string aggregate;
  std::string aggregate_cast;
  // kEmbed
  std::string relation;
  std::string hint;  // a foreign key or column name that picks one of several relationships
  bool inner = false;
  bool spread = false;     // `...rel(cols)`: the columns join the parent's object
  bool no_fields = false;  // `rel()`: only joins (filters, `!inner`), nothing in the answer
  std::vector<SelectItem> children;
};

struct Condition {
  Field field;
  bool negate = false;
  std::string op;        // eq neq lt lte gt gte like ilike match imatch in is cs cd ov sl sr nxl nxr adj
                         // isdistinct fts plfts phfts wfts
  std::string modifier;  // "any" or "all" for a comparison with a list; a language for full-text search
  std::string value;     // every operator but `in`
  std::vector<std::optional<std::string>> list;  // `in`; nothing for an unquoted null
};

struct LogicNode {
  bool leaf = true;
  Condition condition;  // leaf
  bool is_or = false;   // inner node
  bool negate = false;
  std::vector<LogicNode> children;
};

struct OrderTerm {
  Field field;
  bool descending = false;
  enum class Nulls { kDefault, kFirst, kLast } nulls = Nulls::kDefault;
};

// Filters, order and window of one level: the requested table ("" path) or an embedded resource.
struct Level {
  std::string path;                // embed names joined by '.', "" for the top level
  std::vector<LogicNode> filters;  // all must hold
  std::vector<OrderTerm> order;
  std::optional<long long> limit;
  std::optional<long long> offset;
};

struct Query {
  std::vector<SelectItem> select;  // empty: `*`
  bool select_given = false;
  std::vector<Level> levels;  // levels[0] is the top level
  std::optional<std::string> on_conflict;
  std::optional<std::vector<std::string>> columns;

  Level& level(const std::string& path);
  const Level* find_level(const std::string& path) const;
};

// Limits that keep hostile input from costing much: longer or deeper input is refused with 400.
inline constexpr std::size_t kMaxDepth = 16;
inline constexpr std::size_t kMaxListItems = 10000;
inline constexpr std::size_t kMaxEmbedDepth = 3;  // embeds inside embeds
inline constexpr std::size_t kMaxEmbeds = 12;     // embeds in one select, at all depths

Result<std::vector<SelectItem>> parse_select(const std::string& text);
Result<LogicNode> parse_condition(const std::string& field, const std::string& op_and_value);
Result<std::vector<LogicNode>> parse_logic(const std::string& text);  // "(a.eq.1,and(...))"
Result<std::vector<OrderTerm>> parse_order(const std::string& text);
Result<Field> parse_field(const std::string& text);

// Whether a select asks for an aggregate function anywhere, embedded resources included.
bool uses_aggregates(const std::vector<SelectItem>& items);

// Parses the whole query string; `skip` names parameters consumed elsewhere (procedure arguments).
Result<Query> parse_query(const http::QueryParams& params, const std::vector<std::string>& skip = {});

}  // namespace vq::rest
