#pragma once
// Where the columns of a view come from, read from the query tree PostgreSQL stores for it
// (pg_rewrite.ev_action as text). Pure: no database.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vq::db {

// Column `column` of the view shows column `source_column` of relation `source` unchanged (the parser
// records this origin for plain column references, through subqueries and joins).
struct ColumnOrigin {
  int column = 0;
  std::uint32_t source = 0;
  int source_column = 0;
  bool operator==(const ColumnOrigin&) const = default;
};

// The origins of the top-level query's output columns; columns computed from expressions have none.
// Text that is not a query tree gives nothing.
std::vector<ColumnOrigin> view_column_origins(std::string_view query_tree);

}  // namespace vq::db
