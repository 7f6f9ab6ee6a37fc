#include "db/catalog.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"

namespace vq::db {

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

namespace {

nlohmann::json query_json(Connection& conn, const std::string& sql) {
  Result r = conn.exec(sql);
  if (!r.ok() || r.rows() != 1) throw std::runtime_error("catalog query failed: " + r.message());
  return nlohmann::json::parse(r.is_null(0, 0) ? "[]" : r.value(0, 0));
}

std::vector<std::string> strings(const nlohmann::json& a) {
  std::vector<std::string> out;
  if (a.is_array()) {
    for (const auto& s : a) out.push_back(s.get<std::string>());
  }
  return out;
}

constexpr const char* kColumnsSql = R"SQL(
SELECT coalesce(json_agg(json_build_object(
  'table', c.relname, 'column', a.attname, 'type', format_type(a.atttypid, a.atttypmod),
  'has_default', a.atthasdef OR a.attidentity <> '' OR a.attgenerated <> '') ORDER BY c.relname, a.attnum), '[]')
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'p', 'f'))SQL";

constexpr const char* kKeysSql = R"SQL(
SELECT coalesce(json_agg(json_build_object(
  'name', con.conname, 'type', con.contype, 'table', c.relname, 'target', fc.relname,
  'columns', (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(con.conkey) WITH ORDINALITY k(num, ord)
              JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.num),
  'target_columns', (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(con.confkey) WITH ORDINALITY k(num, ord)
              JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.num))), '[]')
FROM pg_constraint con
JOIN pg_class c ON c.oid = con.conrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
LEFT JOIN pg_class fc ON fc.oid = con.confrelid
LEFT JOIN pg_namespace fn ON fn.oid = fc.relnamespace
WHERE n.nspname = 'public' AND con.contype IN ('p', 'u', 'f') AND (con.contype <> 'f' OR fn.nspname = 'public'))SQL";

// Unique indexes that are not constraints still serve as conflict targets.
constexpr const char* kIndexesSql = R"SQL(
SELECT coalesce(json_agg(json_build_object('table', c.relname,
  'columns', (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(i.indkey::int2[]) WITH ORDINALITY k(num, ord)
              JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.num))), '[]')
FROM pg_index i
JOIN pg_class c ON c.oid = i.indrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'public' AND i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL)SQL";

constexpr const char* kFunctionsSql = R"SQL(
SELECT coalesce(json_agg(json_build_object(
  'name', p.proname, 'set', p.proretset, 'volatile', p.provolatile = 'v',
  'return_type', format_type(p.prorettype, NULL), 'void', p.prorettype = 'void'::regtype,
  'return_rel', (SELECT rc.relname FROM pg_type t JOIN pg_class rc ON rc.oid = t.typrelid
                 JOIN pg_namespace rn ON rn.oid = rc.relnamespace
                 WHERE t.oid = p.prorettype AND rn.nspname = 'public'),
  'ndefaults', p.pronargdefaults,
  'args', (SELECT coalesce(json_agg(json_build_object(
              'name', coalesce(p.proargnames[k.ord], ''), 'type', format_type(k.typ, NULL),
              'mode', coalesce(p.proargmodes[k.ord], 'i')) ORDER BY k.ord), '[]')
           FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY k(typ, ord))
  )), '[]')
FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
WHERE n.nspname = 'public' AND p.prokind = 'f')SQL";

}  // namespace

Catalog load_catalog(Connection& conn) {
  Catalog cat;
  for (const auto& c : query_json(conn, kColumnsSql)) {
    Table& t = cat.tables[c["table"].get<std::string>()];
    t.name = c["table"].get<std::string>();
    Column col;
    col.name = c["column"].get<std::string>();
    col.type = c["type"].get<std::string>();
    col.has_default = c["has_default"].get<bool>();
    t.columns.push_back(std::move(col));
  }
  for (const auto& k : query_json(conn, kKeysSql)) {
    std::string type = k["type"].get<std::string>();
    std::string table = k["table"].get<std::string>();
    auto it = cat.tables.find(table);
    if (it == cat.tables.end()) continue;
    if (type == "p") {
      it->second.primary_key = strings(k["columns"]);
      it->second.unique_keys.push_back(strings(k["columns"]));
    } else if (type == "u") {
      it->second.unique_keys.push_back(strings(k["columns"]));
    } else if (k["target"].is_string()) {
      cat.foreign_keys.push_back({k["name"].get<std::string>(), table, strings(k["columns"]),
                                  k["target"].get<std::string>(), strings(k["target_columns"])});
    }
  }
  for (const auto& i : query_json(conn, kIndexesSql)) {
    auto it = cat.tables.find(i["table"].get<std::string>());
    if (it != cat.tables.end()) it->second.unique_keys.push_back(strings(i["columns"]));
  }
  for (const auto& f : query_json(conn, kFunctionsSql)) {
    Function fn;
    fn.name = f["name"].get<std::string>();
    fn.returns_set = f["set"].get<bool>();
    fn.returns_void = f["void"].get<bool>();
    fn.is_volatile = f["volatile"].get<bool>();
    fn.return_type = f["return_type"].get<std::string>();
    std::vector<FunctionArg> inputs;
    for (const auto& a : f["args"]) {
      std::string mode = a["mode"].get<std::string>();
      if (mode == "i" || mode == "b" || mode == "v") {
        inputs.push_back({a["name"].get<std::string>(), a["type"].get<std::string>(), false});
      }
      if (mode == "o" || mode == "b" || mode == "t") {
        fn.result_columns.push_back({a["name"].get<std::string>(), a["type"].get<std::string>(), false});
      }
    }
    int ndefaults = f["ndefaults"].get<int>();
    for (int i = static_cast<int>(inputs.size()) - 1; i >= 0 && ndefaults > 0; --i, --ndefaults) {
      inputs[static_cast<size_t>(i)].has_default = true;
    }
    fn.args = std::move(inputs);
    if (fn.result_columns.empty() && f["return_rel"].is_string()) {
      if (const Table* t = cat.table(f["return_rel"].get<std::string>())) fn.result_columns = t->columns;
    }
    cat.functions.emplace(fn.name, std::move(fn));
  }
  return cat;
}

std::shared_ptr<const Catalog> CatalogCache::get() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void CatalogCache::set(Catalog c) {
  auto next = std::make_shared<const Catalog>(std::move(c));
  std::lock_guard lock(mutex_);
  current_ = std::move(next);
}

}  // namespace vq::db
