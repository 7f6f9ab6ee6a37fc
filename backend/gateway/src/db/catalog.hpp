#pragma once
// What the REST layer may name: tables, views, columns, relationships and functions of the exposed
// schemas, read from the database catalog. SQL text only ever contains identifiers taken from here.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vq::db {

class Connection;

struct Column {
  std::string name;
  std::string type;  // format_type(): usable in casts and column definition lists
  bool has_default = false;
};

struct Table {
  std::string name;
  std::vector<Column> columns;  // in ordinal order
  std::vector<std::string> primary_key;
  std::vector<std::vector<std::string>> unique_keys;  // incl. the primary key
  bool is_view = false;
  const Column* column(const std::string& n) const;
};

// A foreign key `from_table(from_columns) -> to_table(to_columns)` between tables or views of one schema.
// A view takes part with the columns that show a base table's key columns unchanged.
struct ForeignKey {
  std::string name;
  std::string from_table;
  std::vector<std::string> from_columns;
  std::string to_table;
  std::vector<std::string> to_columns;
};

struct FunctionArg {
  std::string name;
  std::string type;
  bool has_default = false;
  std::string row_of;  // the table or view (of the function's schema) whose row type this is, if any
};

struct Function {
  std::string name;
  std::vector<FunctionArg> args;  // input arguments, in order
  bool returns_set = false;
  bool returns_void = false;
  // Result columns when it returns rows (a table type, OUT/TABLE columns); empty for a scalar.
  std::vector<Column> result_columns;
  std::string return_type;    // for scalars
  std::string returns_table;  // the table or view (of the function's schema) whose rows it returns, if any
  double rows = 1000;         // the planner's estimate of the rows of a set (ROWS)
  bool is_volatile = true;
};

// One exposed schema.
struct Catalog {
  std::string schema = "public";
  std::map<std::string, Table> tables;  // tables and views
  std::vector<ForeignKey> foreign_keys;
  std::multimap<std::string, Function> functions;

  const Table* table(const std::string& name) const;
  // A function `name(table_row, ...)` whose other arguments all have defaults: a computed field when it
  // returns one value, a computed relationship when it returns rows of a table.
  const Function* row_function(const std::string& name, const std::string& table, bool relationship) const;
};

// Every exposed schema, the first being the default.
struct Catalogs {
  std::vector<std::string> schemas = {"public"};
  std::map<std::string, Catalog> by_schema;

  const Catalog* schema(const std::string& name) const;
};

// Reads the catalog of `schemas` over `conn`; throws std::runtime_error on a database error.
Catalogs load_catalog(Connection& conn, const std::vector<std::string>& schemas = {"public"});

// The current catalog, shared by all requests and replaced as a whole on reload.
class CatalogCache {
 public:
  std::shared_ptr<const Catalogs> get() const;
  void set(Catalogs c);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Catalogs> current_ = std::make_shared<Catalogs>();
};

}  // namespace vq::db
