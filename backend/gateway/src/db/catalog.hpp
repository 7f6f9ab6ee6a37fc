#pragma once
// What the REST layer may name: tables, columns, foreign keys and functions of schema `public`, read
// from the database catalog. SQL text only ever contains identifiers taken from here.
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
  const Column* column(const std::string& n) const;
};

// A foreign key `from_table(from_columns) -> to_table(to_columns)`.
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
};

struct Function {
  std::string name;
  std::vector<FunctionArg> args;  // input arguments, in order
  bool returns_set = false;
  bool returns_void = false;
  // Result columns when it returns rows (a table type, OUT/TABLE columns); empty for a scalar.
  std::vector<Column> result_columns;
  std::string return_type;  // for scalars
  bool is_volatile = true;
};

struct Catalog {
  std::map<std::string, Table> tables;  // tables and views
  std::vector<ForeignKey> foreign_keys;
  std::multimap<std::string, Function> functions;

  const Table* table(const std::string& name) const;
};

// Reads the catalog over `conn`; throws std::runtime_error on a database error.
Catalog load_catalog(Connection& conn);

// The current catalog, shared by all requests and replaced as a whole on reload.
class CatalogCache {
 public:
  std::shared_ptr<const Catalog> get() const;
  void set(Catalog c);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Catalog> current_ = std::make_shared<Catalog>();
};

}  // namespace vq::db
