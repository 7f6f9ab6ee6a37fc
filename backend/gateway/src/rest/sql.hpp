#pragma once
// Turns a parsed request into one SQL statement. Identifiers come only from the catalog and are
// quoted; every value from the request (filter values, JSON keys, output names, bodies, limits)
// travels as a bind parameter. PostgreSQL itself produces the JSON of the answer.
#include <string>

#include <nlohmann/json.hpp>

#include "db/catalog.hpp"
#include "db/pool.hpp"
#include "rest/query.hpp"

namespace vq::rest {

struct Statement {
  std::string sql;
  db::Params params;
  // Rows: one row (json text, row count, total count or NULL). Command: no rows; use the affected count.
  enum class Shape { kRows, kCommand, kScalar } shape = Shape::kRows;
  bool object_result = false;  // a function returning one composite value: the answer is an object
  // The rows to count, with parameters of their own: what a planned count asks the planner about.
  std::string count_sql;
  db::Params count_params;
};

struct WriteOptions {
  bool returning = false;  // return=representation
  bool count = false;      // count=exact
  enum class Resolution { kNone, kMerge, kIgnore } resolution = Resolution::kNone;
  bool missing_default = false;
};

Result<Statement> build_read(const db::Catalog& cat, const std::string& table, const Query& q, bool count);
Result<Statement> build_insert(const db::Catalog& cat, const std::string& table, const Query& q,
                               const nlohmann::json& body, const WriteOptions& opt);
Result<Statement> build_update(const db::Catalog& cat, const std::string& table, const Query& q,
                               const nlohmann::json& body, const WriteOptions& opt);
Result<Statement> build_delete(const db::Catalog& cat, const std::string& table, const Query& q,
                               const WriteOptions& opt);
// `args` is an object of argument values (text values when they came from a query string).
Result<Statement> build_call(const db::Catalog& cat, const std::string& function, const nlohmann::json& args,
                             const Query& q, bool count);

// Double-quoted identifier (for catalog names only).
std::string quote_ident(const std::string& name);

}  // namespace vq::rest
