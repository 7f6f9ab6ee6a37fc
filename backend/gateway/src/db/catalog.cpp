/*
 * Builds an in-memory picture of the exposed schemas from PostgreSQL's system catalogs and answers
 * name lookups on it. Each catalog query returns one JSON array, which `load_catalog` turns into
 * tables, keys and functions. Relations are loaded first, because the later steps translate oids
 * and column numbers into names through them. View definitions come next, so that keys of base
 * tables can be carried over to the views that show their columns. `CatalogCache` then publishes a
 * finished catalog as an immutable snapshot.
 */
#include "db/catalog.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "db/view_columns.hpp"

namespace vq::db {

// The pointer reaches into `columns`, so it holds only while that vector is unchanged.
const Column* Table::column(const std::string& n) const {
  for (const auto& c : columns) {
    if (c.name == n) return &c;
  }
  return nullptr;
}

const Table* Catalog::table(const std::string& name) const {
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

// Goes through the overloads of `name` and returns the first that can be called with just a row of
// `table`. A null result means none fits.
const Function* Catalog::row_function(const std::string& name, const std::string& table,
                                      bool relationship) const {
  auto [lo, hi] = functions.equal_range(name);
  for (auto it = lo; it != hi; ++it) {
    const Function& f = it->second;
    // The emptiness test must come first: both `args[0]` here and `begin() + 1` below need at
    // least one argument.
    if (f.args.empty() || f.args[0].row_of != table || f.returns_void) continue;
    if (!std::all_of(f.args.begin() + 1, f.args.end(), [](const FunctionArg& a) { return a.has_default; }))
      continue;
    bool rows = f.returns_set && !f.returns_table.empty();
    // A relationship needs a set of rows from a named table; a field needs a function that returns
    // no set. A function returning a set of plain values, such as `setof text`, is therefore
    // neither.
    if (rows == relationship && (relationship || !f.returns_set)) return &f;
  }
  return nullptr;
}

const Catalog* Catalogs::schema(const std::string& name) const {
  auto it = by_schema.find(name);
  return it == by_schema.end() ? nullptr : &it->second;
}

namespace {

// The queries aggregate everything into one JSON value, so any row count but one is treated as a
// failure. Malformed JSON would throw from `parse`.
nlohmann::json query_json(Connection& conn, const std::string& sql, const std::string& schemas) {
  Result r = conn.exec(sql, {schemas});
  if (!r.ok() || r.rows() != 1) throw std::runtime_error("catalog query failed: " + r.message());
  return nlohmann::json::parse(r.is_null(0, 0) ? "[]" : r.value(0, 0));
}

// Column numbers from a JSON array; anything else, such as a JSON null, gives an empty list.
std::vector<int> numbers(const nlohmann::json& a) {
  std::vector<int> out;
  if (a.is_array()) {
    for (const auto& n : a) out.push_back(n.get<int>());
  }
  return out;
}

// $1 is the exposed schemas as a text array literal.
constexpr const char* kColumnsSql = R"SQL(
SELECT coalesce(json_agg(json_build_object(
  'oid', c.oid::bigint, 'schema', n.nspname, 'table', c.relname, 'view', c.relkind IN ('v', 'm'),
  'column', a.attname, 'num', a.attnum, 'type', format_type(a.atttypid, a.atttypmod),
  'has_default', a.atthasdef OR a.attidentity <> '' OR a.attgenerated <> '') ORDER BY c.relname, a.attnum), '[]')
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
WHERE n.nspname = ANY($1::text[]) AND c.relkind IN ('r', 'v', 'm', 'p', 'f'))SQL";

// Keys of every schema: a view of an exposed schema may show the columns of a table kept elsewhere.
constexpr const char* kKeysSql = R"SQL(
SELECT coalesce(json_agg(json_build_object(
  'name', con.conname, 'type', con.contype, 'oid', con.conrelid::bigint, 'columns', con.conkey,
  'target', con.confrelid::bigint, 'target_columns', con.confkey)), '[]')
FROM pg_constraint con
JOIN pg_class c ON c.oid = con.conrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE con.contype IN ('p', 'u', 'f') AND (n.nspname = ANY($1::text[]) OR n.nspname NOT LIKE 'pg\_%'
      AND n.nspname <> 'information_schema'))SQL";

// Unique indexes that are not constraints still serve as conflict targets.
constexpr const char* kIndexesSql = R"SQL(
SELECT coalesce(json_agg(json_build_object('oid', i.indrelid::bigint, 'columns', i.indkey::int2[])), '[]')
FROM pg_index i
JOIN pg_class c ON c.oid = i.indrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = ANY($1::text[]) AND i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL)SQL";

// A view's query is stored as its `_RETURN` rule; `ev_action` is that rule's parse tree as text,
// which `view_column_origins` reads.
constexpr const char* kViewsSql = R"SQL(
SELECT coalesce(json_agg(json_build_object('oid', c.oid::bigint, 'tree', r.ev_action::text)), '[]')
FROM pg_rewrite r
JOIN pg_class c ON c.oid = r.ev_class
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = ANY($1::text[]) AND c.relkind IN ('v', 'm') AND r.rulename = '_RETURN')SQL";

// `proallargtypes` is null when a function has only input arguments, so `proargtypes` stands in,
// and missing modes count as 'i'. Ordinality starts at 1, like the name and mode arrays it
// indexes. `prokind = 'f'` keeps out aggregates, window functions and procedures.
constexpr const char* kFunctionsSql = R"SQL(
SELECT coalesce(json_agg(json_build_object(
  'schema', n.nspname, 'name', p.proname, 'set', p.proretset, 'volatile', p.provolatile = 'v',
  'return_type', format_type(p.prorettype, NULL), 'void', p.prorettype = 'void'::regtype,
  'return_rel', (SELECT t.typrelid::bigint FROM pg_type t WHERE t.oid = p.prorettype AND t.typrelid <> 0),
  'rows', p.prorows, 'ndefaults', p.pronargdefaults,
  'args', (SELECT coalesce(json_agg(json_build_object(
              'name', coalesce(p.proargnames[k.ord], ''), 'type', format_type(k.typ, NULL),
              'rel', (SELECT t.typrelid::bigint FROM pg_type t WHERE t.oid = k.typ AND t.typrelid <> 0),
              'mode', coalesce(p.proargmodes[k.ord], 'i')) ORDER BY k.ord), '[]')
           FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY k(typ, ord))
  )), '[]')
FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
WHERE n.nspname = ANY($1::text[]) AND p.prokind = 'f')SQL";

// Each item is quoted, with quotes and backslashes escaped, so commas or braces in a schema name
// cannot split it. The items public and a"b give {"public","a\"b"}, and an empty list gives {}.
std::string array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const auto& s : items) {
    out += (out.size() > 1 ? ",\"" : "\"");
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// A relation of an exposed schema, by oid.
struct Relation {
  std::string schema;
  std::string name;
  bool is_view = false;
  std::map<int, std::string> columns;  // attnum -> name
};

using ColumnRef = std::pair<std::uint32_t, int>;  // relation oid, attnum

// The views' columns that show a column of another relation unchanged, followed through views of views
// down to the table.
std::map<ColumnRef, ColumnRef> base_columns(const std::map<std::uint32_t, std::vector<ColumnOrigin>>& views) {
  // One step only: each view column to the column it reads, which may itself belong to a view.
  std::map<ColumnRef, ColumnRef> direct;
  for (const auto& [oid, origins] : views) {
    for (const auto& o : origins) direct[{oid, o.column}] = {o.source, o.source_column};
  }
  std::map<ColumnRef, ColumnRef> out;
  for (const auto& [col, origin] : direct) {
    ColumnRef at = origin;
    // Follows the steps until a column that no loaded view maps further. If column 1 of view B
    // shows column 2 of view A, which shows column 3 of table T, the entry for B's column 1
    // becomes T's column 3. The limit of 32 steps guarantees an end.
    for (int hops = 0; hops < 32; ++hops) {
      auto next = direct.find(at);
      if (next == direct.end()) break;
      at = next->second;
    }
    out[col] = at;
  }
  return out;
}

// Where the columns `cols` of table `oid` show up, in that table itself and in views: relation oid and
// the names of its columns in the same order.
std::vector<std::pair<std::uint32_t, std::vector<std::string>>> appearances(
    std::uint32_t oid, const std::vector<int>& cols, const std::map<std::uint32_t, Relation>& rels,
    const std::map<ColumnRef, ColumnRef>& bases) {
  std::vector<std::pair<std::uint32_t, std::vector<std::string>>> out;
  // A table outside the exposed schemas is not in `rels`, so it is not listed itself, but views
  // below may still show its columns.
  if (auto it = rels.find(oid); it != rels.end() && !it->second.is_view) {
    std::vector<std::string> names;
    for (int c : cols) {
      if (auto n = it->second.columns.find(c); n != it->second.columns.end()) names.push_back(n->second);
    }
    // All or nothing: a key with part of its columns missing is not that key.
    if (names.size() == cols.size()) out.emplace_back(oid, names);
  }
  for (const auto& [view_oid, view] : rels) {
    if (!view.is_view) continue;
    std::vector<std::string> names;
    for (int c : cols) {
      // The first column of the view showing this one.
      for (const auto& [num, name] : view.columns) {
        // `bases` already points past intermediate views, so one comparison also finds a column
        // shown through several views.
        auto b = bases.find({view_oid, num});
        if (b != bases.end() && b->second == ColumnRef{oid, c}) {
          names.push_back(name);
          break;
        }
      }
    }
    // For a key on columns 1 and 2, a view showing only column 1 collects one name and is left
    // out. Without the `empty` test, an empty column list would match every view.
    if (names.size() == cols.size() && !cols.empty()) out.emplace_back(view_oid, names);
  }
  return out;
}

}  // namespace

Catalogs load_catalog(Connection& conn, const std::vector<std::string>& schemas) {
  Catalogs cats;
  cats.schemas = schemas;
  const std::string exposed = array_literal(schemas);
  // Gives every requested schema an entry, even one without relations, so that `Catalogs::schema`
  // finds it.
  for (const auto& s : schemas) cats.by_schema[s].schema = s;

  std::map<std::uint32_t, Relation> rels;
  for (const auto& c : query_json(conn, kColumnsSql, exposed)) {
    auto oid = c["oid"].get<std::uint32_t>();
    Relation& r = rels[oid];
    r.schema = c["schema"].get<std::string>();
    r.name = c["table"].get<std::string>();
    r.is_view = c["view"].get<bool>();
    // Keyed by attribute number, because dropped columns leave gaps and a position in a list would
    // not match the numbers in keys and view trees.
    r.columns[c["num"].get<int>()] = c["column"].get<std::string>();
    Table& t = cats.by_schema[r.schema].tables[r.name];
    t.name = r.name;
    t.is_view = r.is_view;
    // The query orders by table name and column number, which is what puts these in ordinal order.
    t.columns.push_back(
        {c["column"].get<std::string>(), c["type"].get<std::string>(), c["has_default"].get<bool>()});
  }
  auto names_of = [&](std::uint32_t oid, const std::vector<int>& nums) {
    std::vector<std::string> out;
    auto it = rels.find(oid);
    if (it == rels.end()) return out;
    for (int n : nums) {
      if (auto c = it->second.columns.find(n); c != it->second.columns.end()) out.push_back(c->second);
    }
    return out;
  };
  // Null for a relation that was not loaded. Otherwise the table already exists, since the loop
  // above fills `rels` and `tables` together, and map entries keep their address as others are
  // added.
  auto table_of = [&](std::uint32_t oid) -> Table* {
    auto it = rels.find(oid);
    return it == rels.end() ? nullptr : &cats.by_schema[it->second.schema].tables[it->second.name];
  };

  std::map<std::uint32_t, std::vector<ColumnOrigin>> views;
  for (const auto& v : query_json(conn, kViewsSql, exposed)) {
    views[v["oid"].get<std::uint32_t>()] = view_column_origins(v["tree"].get<std::string>());
  }
  // Needs all views loaded first, since a view may read from one that comes later in the result.
  const auto bases = base_columns(views);

  for (const auto& k : query_json(conn, kKeysSql, exposed)) {
    std::string type = k["type"].get<std::string>();
    auto oid = k["oid"].get<std::uint32_t>();
    auto cols = numbers(k["columns"]);
    if (type == "p" || type == "u") {
      // A key of a table is a key of every view that shows all its columns.
      for (const auto& [rel, names] : appearances(oid, cols, rels, bases)) {
        Table* t = table_of(rel);
        // A view gets the key only among its unique keys; `primary_key` stays empty for it.
        if (type == "p" && !rels[rel].is_view) t->primary_key = names;
        t->unique_keys.push_back(names);
      }
      continue;
    }
    auto target = k["target"].get<std::uint32_t>();
    auto from = appearances(oid, cols, rels, bases);
    auto to = appearances(target, numbers(k["target_columns"]), rels, bases);
    // Every appearance of the referencing side is paired with every appearance of the referenced
    // side. If both tables are exposed in one schema and each has one view showing its key
    // columns, one constraint gives four relationships with the same name.
    for (const auto& [f, fcols] : from) {
      for (const auto& [t, tcols] : to) {
        // A `ForeignKey` holds bare relation names, looked up within one schema, so a pair across
        // schemas cannot be expressed.
        if (rels[f].schema != rels[t].schema) continue;
        cats.by_schema[rels[f].schema].foreign_keys.push_back(
            {k["name"].get<std::string>(), rels[f].name, fcols, rels[t].name, tcols});
      }
    }
  }
  for (const auto& i : query_json(conn, kIndexesSql, exposed)) {
    auto oid = i["oid"].get<std::uint32_t>();
    auto names = names_of(oid, numbers(i["columns"]));
    // Primary keys and unique constraints have indexes too, so the same columns can be listed
    // twice in `unique_keys`.
    if (Table* t = table_of(oid); t && !names.empty()) t->unique_keys.push_back(names);
  }
  for (const auto& f : query_json(conn, kFunctionsSql, exposed)) {
    Function fn;
    std::string schema = f["schema"].get<std::string>();
    fn.name = f["name"].get<std::string>();
    fn.returns_set = f["set"].get<bool>();
    fn.returns_void = f["void"].get<bool>();
    fn.is_volatile = f["volatile"].get<bool>();
    fn.return_type = f["return_type"].get<std::string>();
    fn.rows = f["rows"].is_number() ? f["rows"].get<double>() : 0;
    // Only relations of the function's own schema are named: other ones give columns, not a name.
    auto same_schema = [&](const nlohmann::json& oid) -> std::string {
      // `rel` and `return_rel` are JSON null when the type is not a row type.
      if (!oid.is_number()) return "";
      auto it = rels.find(oid.get<std::uint32_t>());
      return it != rels.end() && it->second.schema == schema ? it->second.name : "";
    };
    std::vector<FunctionArg> inputs;
    for (const auto& a : f["args"]) {
      std::string mode = a["mode"].get<std::string>();
      // Inputs are the modes in, inout and variadic; result columns are out, inout and table. An
      // inout argument ('b') therefore lands in both lists.
      if (mode == "i" || mode == "b" || mode == "v") {
        inputs.push_back(
            {a["name"].get<std::string>(), a["type"].get<std::string>(), false, same_schema(a["rel"])});
      }
      if (mode == "o" || mode == "b" || mode == "t") {
        fn.result_columns.push_back({a["name"].get<std::string>(), a["type"].get<std::string>(), false});
      }
    }
    int ndefaults = f["ndefaults"].get<int>();
    // PostgreSQL stores only the number of defaults, and they belong to the last inputs. With
    // three inputs and two defaults, indexes 2 and 1 are marked and index 0 stays required.
    for (int i = static_cast<int>(inputs.size()) - 1; i >= 0 && ndefaults > 0; --i, --ndefaults) {
      inputs[static_cast<size_t>(i)].has_default = true;
    }
    fn.args = std::move(inputs);
    // Declared output columns take precedence; only without them is the returned row type
    // expanded. If that relation was not loaded, the result columns stay empty.
    if (fn.result_columns.empty() && f["return_rel"].is_number()) {
      if (const Table* t = table_of(f["return_rel"].get<std::uint32_t>())) fn.result_columns = t->columns;
      fn.returns_table = same_schema(f["return_rel"]);
    }
    // Overloads share a name, so each is added beside the others and `row_function` chooses among
    // them.
    cats.by_schema[schema].functions.emplace(fn.name, std::move(fn));
  }
  return cats;
}

// The caller shares ownership, so a request keeps the catalog it started with even if `set`
// replaces it meanwhile.
std::shared_ptr<const Catalogs> CatalogCache::get() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void CatalogCache::set(Catalogs c) {
  // The copy on the heap is made before locking, which keeps readers from waiting for it.
  auto next = std::make_shared<const Catalogs>(std::move(c));
  std::lock_guard lock(mutex_);
  current_ = std::move(next);
}

}  // namespace vq::db
