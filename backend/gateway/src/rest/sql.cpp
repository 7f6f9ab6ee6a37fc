/*
 * Turns a parsed REST request into one PostgreSQL statement that builds its own JSON answer. A
 * build function creates a Builder, looks the table or function up in the catalog, and renders
 * WHERE, select list, grouping, order and window as text, while request values are collected as
 * numbered parameters. Embedded relations become correlated subqueries, rendered by recursion
 * between embed_sql and json_object. Row answers share one column order: the JSON text, the number
 * of rows in it, then a total or NULL. The check for unknown embed paths must come after the
 * select list is rendered, because rendering records which paths exist. Errors are thrown as
 * Failure at any depth and become a Result in guarded.
 */
#include "rest/sql.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "rest/relations.hpp"

namespace vq::rest {
namespace {

// Carries an ApiError out of nested rendering, so the string-building helpers can return plain
// strings. It must not leave the build functions: guarded is where it is caught.
struct Failure {
  ApiError error;
};

// Being noreturn lets callers such as table and column end in a call to fail without a return
// value after it.
[[noreturn]] void fail(int status, const std::string& code, const std::string& message,
                       std::optional<std::string> details = std::nullopt,
                       std::optional<std::string> hint = std::nullopt) {
  throw Failure{{status, code, message, std::move(details), std::move(hint)}};
}

// Casts a select item may ask for ("col::text"), mapped to SQL type names we write ourselves.
const std::map<std::string, std::string> kCasts = {
    {"text", "text"},
    {"int", "integer"},
    {"int4", "integer"},
    {"integer", "integer"},
    {"int8", "bigint"},
    {"bigint", "bigint"},
    {"numeric", "numeric"},
    {"float8", "double precision"},
    {"bool", "boolean"},
    {"boolean", "boolean"},
    {"json", "json"},
    {"jsonb", "jsonb"},
    {"uuid", "uuid"},
    {"date", "date"},
    {"timestamptz", "timestamptz"},
    {"timestamp", "timestamp"},
};

// What a level reads from: a table or view, or the rows of a function.
struct Source {
  // Embedding and computed fields need this pointer: resolve refuses a null one with PGRST200, and
  // computed finds nothing.
  const db::Table* table = nullptr;  // the table whose rows these are; null for other function results
  std::string name;                  // for messages
  // Borrowed from the catalog entry, like the table pointer, so a Source must not outlive the
  // catalog it was made from.
  const std::vector<db::Column>* columns = nullptr;
};

// The result points into t, so t must be a catalog entry and not a temporary.
Source table_source(const db::Table& t) {
  return {&t, t.name, &t.columns};
}

// Holds the state of one statement: its parameters, the alias counter and the set of embed paths
// reached. Rendering the same piece twice adds its parameters twice, so a second independent
// statement needs a second Builder, as build_read does for its count.
class Builder {
 public:
  Builder(const db::Catalog& cat, const Query& q) : cat_(cat), q_(q) {}

  // The parameters grow here while the pieces are rendered; the build functions fill in the SQL
  // text last.
  Statement st;

  // Stores the value and returns its placeholder, numbered from 1 in the order of calls: the third
  // value stored is $3. The number belongs to the value, so finished pieces may be joined in a
  // different order, or one piece used twice, without renumbering. A bare placeholder leaves its
  // type to the server, which takes it from the other operand; that is how a filter value gets its
  // column's type.
  std::string param(std::string v) {
    st.params.push_back(std::move(v));
    return "$" + std::to_string(st.params.size());
  }
  // Adds an explicit cast for places where the server can't infer the type, such as the arguments
  // of json_build_object. The type is pasted into the SQL as it stands, so it must be a constant
  // from the code.
  std::string typed(std::string v, const char* type) { return param(std::move(v)) + "::" + type; }

  // The quoted name in later SQL comes from the catalog entry returned here, and an unknown name
  // ends the build with a 404.
  const db::Table& table(const std::string& name) {
    const db::Table* t = cat_.table(name);
    if (!t)
      fail(404, "PGRST205",
           "Could not find the table '" + cat_.schema + "." + name + "' in the schema cache");
    return *t;
  }

  // A name of the exposed schema, qualified.
  std::string qualified(const std::string& name) const {
    return quote_ident(cat_.schema) + "." + quote_ident(name);
  }

  // The row at `alias` as a value of its table's type, for functions taking that row.
  std::string row_value(const std::string& alias, const Source& s) const {
    // ROW(...) is cast to the table's type by position, so the fields must follow the table's own
    // column order. The list comes from the table and not from the columns of s, and s.table must
    // not be null; computed and resolve check that first.
    std::string fields;
    for (const auto& c : s.table->columns)
      fields += (fields.empty() ? "" : ", ") + alias + "." + quote_ident(c.name);
    return "ROW(" + fields + ")::" + qualified(s.table->name);
  }

  // A computed field: a function of the row named like a column.
  const db::Function* computed(const Source& s, const std::string& name) const {
    // Without a table there is no row type to pass to a function, so such sources have no computed
    // fields.
    return s.table ? cat_.row_function(name, s.table->name, false) : nullptr;
  }

  // A column or computed field of the row at `alias`, and its type.
  std::pair<std::string, std::string> column(const std::string& alias, const Source& s,
                                             const std::string& name) {
    // Real columns are searched first, so a column hides a computed field of the same name.
    for (const auto& c : *s.columns) {
      if (c.name == name) return {alias + "." + quote_ident(c.name), c.type};
    }
    if (const db::Function* f = computed(s, name))
      return {qualified(f->name) + "(" + row_value(alias, s) + ")", f->return_type};
    fail(400, "42703", "column " + s.name + "." + name + " does not exist");
  }

  // Wraps the column in one pair of parentheses per JSON step. For the column data with the steps
  // tags and 0, the last one as text, the first two parameters give
  // ((t0."data"->$1::text)->>$2::integer).
  std::string field_sql(const std::string& alias, const Source& s, const Field& f) {
    std::string e = column(alias, s, f.column).first;
    for (const auto& step : f.json) {
      // An integer operand picks an array element and a text operand an object key, so the type
      // must be chosen here. Fewer than ten digits keeps the number within integer range:
      // 999999999 still fits. Longer keys and negative numbers are sent as text keys.
      bool index =
          !step.key.empty() && step.key.size() < 10 &&
          std::all_of(step.key.begin(), step.key.end(), [](unsigned char c) { return std::isdigit(c); });
      e = "(" + e + (step.as_text ? "->>" : "->") +
          (index ? typed(step.key, "integer") : typed(step.key, "text")) + ")";
    }
    return e;
  }

  // Renders one filter as a parenthesized boolean expression, so it can be joined with AND, OR or
  // NOT without precedence trouble. The operator text comes from the fixed tables below and the
  // operand is bound as a parameter.
  std::string condition_sql(const std::string& alias, const Source& s, const Condition& c) {
    std::string lhs = field_sql(alias, s, c.field);
    std::string out;
    static const std::map<std::string, std::string> binary = {{"eq", "="},
                                                              {"neq", "<>"},
                                                              {"lt", "<"},
                                                              {"lte", "<="},
                                                              {"gt", ">"},
                                                              {"gte", ">="},
                                                              {"cs", "@>"},
                                                              {"cd", "<@"},
                                                              {"ov", "&&"},
                                                              {"sl", "<<"},
                                                              {"sr", ">>"},
                                                              {"nxr", "&<"},
                                                              {"nxl", "&>"},
                                                              {"adj", "-|-"},
                                                              {"match", "~"},
                                                              {"imatch", "~*"},
                                                              {"like", "LIKE"},
                                                              {"ilike", "ILIKE"},
                                                              {"isdistinct", "IS DISTINCT FROM"}};
    static const std::map<std::string, std::string> text_search = {{"fts", "to_tsquery"},
                                                                   {"plfts", "plainto_tsquery"},
                                                                   {"phfts", "phraseto_tsquery"},
                                                                   {"wfts", "websearch_to_tsquery"}};
    if (auto it = binary.find(c.op); it != binary.end()) {
      // Copied because the wildcard replacement must not change the query, which is rendered more
      // than once: build_read renders its filters again for the count.
      std::string value = c.value;
      // Patterns are written with '*' for '%' (a '%' is awkward in a URL); for lists, in every element.
      if (c.op == "like" || c.op == "ilike") std::replace(value.begin(), value.end(), '*', '%');
      if (c.modifier.empty()) {
        out = lhs + " " + it->second + " " + param(value);
      } else {
        // The list is an array literal "{a,b}"; its element type follows from the column.
        out = lhs + " " + it->second + (c.modifier == "any" ? " ANY(" : " ALL(") + param(value) + ")";
      }
    } else if (auto ts = text_search.find(c.op); ts != text_search.end()) {
      // The modifier names the text search configuration, as in to_tsquery(regconfig, text).
      // Without one, the one-argument form is used and the server's default configuration applies.
      std::string query = c.modifier.empty() ? ts->second + "(" + typed(c.value, "text") + ")"
                                             : ts->second + "(" + typed(c.modifier, "regconfig") + ", " +
                                                   typed(c.value, "text") + ")";
      // Text is searched in the query's language too, not the server's default configuration.
      bool vector = c.field.json.empty() && column(alias, s, c.field.column).second == "tsvector";
      // A tsvector column is already a parsed document and is matched as it is. With a modifier,
      // other operands, JSON paths among them, are parsed here with the same configuration as the
      // query, so that the word forms on both sides agree.
      std::string document = vector || c.modifier.empty()
                                 ? lhs
                                 : "to_tsvector(" + typed(c.modifier, "regconfig") + ", " + lhs + ")";
      out = document + " @@ " + query;
    } else if (c.op == "in") {
      // SQL has no empty IN list, so an empty one becomes the constant false; negated, it matches
      // each row.
      if (c.list.empty()) {
        out = "false";
      } else {
        out = lhs + " IN (";
        for (std::size_t i = 0; i < c.list.size(); ++i) {
          if (i) out += ", ";
          // A missing element stands for NULL. It can't make IN true, but it turns a non-match
          // into NULL, so a negated list that holds a NULL matches no row.
          out += c.list[i] ? param(*c.list[i]) : "NULL";
        }
        out += ")";
      }
    } else if (c.op == "is") {
      static const std::map<std::string, std::string> is = {{"null", "IS NULL"},
                                                            {"not_null", "IS NOT NULL"},
                                                            {"true", "IS TRUE"},
                                                            {"false", "IS FALSE"},
                                                            {"unknown", "IS UNKNOWN"}};
      // The value must be one of the five words above: at throws std::out_of_range for others, and
      // guarded converts only Failure.
      out = lhs + " " + is.at(c.value);
    } else {
      fail(400, "PGRST100", "failed to parse filter (unknown operator)");
    }
    // NOT keeps SQL's three-valued logic: a negated eq on a NULL column yields NULL, so that row
    // is left out.
    return c.negate ? "NOT (" + out + ")" : "(" + out + ")";
  }

  // Renders a filter tree depth first. Each group gets its own parentheses, so a OR b inside an
  // AND keeps its meaning, and NOT covers the whole group. A leaf takes its negation from its
  // condition.
  std::string logic_sql(const std::string& alias, const Source& s, const LogicNode& n) {
    if (n.leaf) return condition_sql(alias, s, n.condition);
    std::string out;
    for (const auto& child : n.children) {
      if (!out.empty()) out += n.is_or ? " OR " : " AND ";
      out += logic_sql(alias, s, child);
    }
    out = "(" + out + ")";
    return n.negate ? "NOT " + out : out;
  }

  // Maps an embed to the relationship it follows. level_where, group_sql, embed_sql and spread_sql
  // each call it for themselves, so one embed may be resolved several times with the same catalog
  // and inputs.
  Relationship resolve(const Source& parent, const SelectItem& item) {
    if (!parent.table) {
      fail(400, "PGRST200",
           "Could not find a relationship between '" + parent.name + "' and '" + item.relation +
               "' in the schema cache",
           "Searched for a foreign key relationship between '" + parent.name + "' and '" + item.relation +
               "' in the schema '" + cat_.schema + "', but no matches were found.");
    }
    auto r = find_relationship(cat_, parent.table->name, item.relation, item.hint);
    if (!r.ok()) throw Failure{r.error()};
    return r.value();
  }

  // The rows of `r` for the parent row at `parent_alias`, as `FROM ... alias` and the condition tying
  // them to the parent.
  std::pair<std::string, std::string> related(const Relationship& r, const std::string& alias,
                                              const std::string& parent_alias, const Source& parent) {
    if (r.kind == Relationship::Kind::kFunction) {
      // The parent row is the function's argument, so the call itself ties the rows to the parent.
      // The constant true keeps callers free to append AND conditions.
      return {qualified(r.function->name) + "(" + row_value(parent_alias, parent) + ") " + alias, "true"};
    }
    std::string from = qualified(r.target->name) + " " + alias;
    auto equal = [](const std::vector<std::string>& left, const std::string& la,
                    const std::vector<std::string>& right, const std::string& ra) {
      // Columns are paired by position, so both lists must have the same length and order. A
      // two-column key gives two equalities joined by AND.
      std::string out;
      for (std::size_t i = 0; i < left.size(); ++i) {
        out +=
            (i ? " AND " : "") + la + "." + quote_ident(left[i]) + " = " + ra + "." + quote_ident(right[i]);
      }
      return out;
    };
    // Forward means the parent holds the foreign key: for an order embedding its customer this
    // gives e1."id" = t0."customer_id". The reverse case below swaps the sides: e1."customer_id" =
    // t0."id".
    if (r.kind == Relationship::Kind::kForward)
      return {from, equal(r.fk->to_columns, alias, r.fk->from_columns, parent_alias)};
    if (r.kind == Relationship::Kind::kReverse)
      return {from, equal(r.fk->from_columns, alias, r.fk->to_columns, parent_alias)};
    // Through the join table: a target row counts once, however many join rows tie it to the parent.
    std::string j = alias + "j";
    // The first equality ties the join row to the target, the second to the parent. Both must hold
    // for the same join row, which is why they share one EXISTS.
    return {from, "EXISTS (SELECT 1 FROM " + qualified(r.junction->name) + " " + j + " WHERE " +
                      equal(r.target_fk->from_columns, j, r.target_fk->to_columns, alias) + " AND " +
                      equal(r.fk->from_columns, j, r.fk->to_columns, parent_alias) + ")"};
  }

  // Builds the dotted path under which a level's filters, order and limits are looked up. An alias
  // replaces the relation name: items embedded as lines under orders has the path orders.lines.
  static std::string child_path(const std::string& path, const SelectItem& item) {
    const std::string& name = item.alias.empty() ? item.relation : item.alias;
    return path.empty() ? name : path + "." + name;
  }

  // The filters of one level plus, for each `!inner` embed below it, the existence of a matching row.
  std::string level_where(const std::string& alias, const Source& s, const std::string& path,
                          const std::vector<SelectItem>& items) {
    std::vector<std::string> parts;
    if (const Level* level = q_.find_level(path)) {
      // Recorded when the level is found, so that check_levels_used accepts it, even if its
      // filters are empty.
      used_.insert(path);
      for (const auto& f : level->filters) parts.push_back(logic_sql(alias, s, f));
    }
    for (const auto& item : items) {
      if (item.kind != SelectItem::Kind::kEmbed || !item.inner) continue;
      // The embed is joined here under an alias of its own, apart from the one embed_sql uses for
      // its output. Its filters are therefore rendered twice: here to drop parents without a
      // match, and there to choose the rows shown.
      Relationship r = resolve(s, item);
      std::string a = new_alias();
      Source target = table_source(*r.target);
      auto [from, cond] = related(r, a, alias, s);
      // The recursion lets a nested inner embed count too: with orders and its items both inner, a
      // customer is kept only if some order that passes its filters has a matching item.
      std::string inner = level_where(a, target, child_path(path, item), item.children);
      parts.push_back("EXISTS (SELECT 1 FROM " + from + " WHERE " + cond +
                      (inner.empty() ? "" : " AND " + inner) + ")");
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " AND ") + p;
    // Empty when nothing restricts the level; callers must then leave out the WHERE or AND
    // themselves.
    return out;
  }

  // A type name can't be a parameter, so the request's word is only looked up and the mapped name
  // is what reaches the SQL: int gives integer. An unlisted cast is a 400.
  static std::string cast_type(const std::string& cast) {
    auto it = kCasts.find(cast);
    if (it == kCasts.end()) fail(400, "PGRST100", "failed to parse select parameter (unsupported cast)");
    return it->second;
  }

  // With an aggregate among `items`, the rows are grouped by everything else selected: the fields, and
  // for embedded resources the columns that tie them to the row.
  std::string group_sql(const std::string& alias, const Source& s, const std::vector<SelectItem>& items) {
    if (std::none_of(items.begin(), items.end(), [](const SelectItem& i) { return !i.aggregate.empty(); }))
      return "";
    std::vector<std::string> keys;
    auto add = [&](const std::string& k) {
      // Several embeds may need the same key column, and the field itself may be selected too;
      // comparing the rendered text keeps one copy.
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    for (const auto& item : items) {
      if (item.kind == SelectItem::Kind::kStar) {
        for (const auto& c : *s.columns) add(alias + "." + quote_ident(c.name));
      } else if (item.kind == SelectItem::Kind::kField && item.aggregate.empty()) {
        add(field_sql(alias, s, item.field));
      } else if (item.kind == SelectItem::Kind::kEmbed) {
        Relationship r = resolve(s, item);
        // A function relation takes the whole parent row as its argument, so each column of the
        // source has to be a grouping key.
        if (r.kind == Relationship::Kind::kFunction) {
          for (const auto& c : *s.columns) add(alias + "." + quote_ident(c.name));
          continue;
        }
        // These must be the parent-side columns that related compares with: the foreign key's own
        // columns when the parent holds it, and the referenced columns for reverse and join-table
        // relations. A parent column missing from GROUP BY can't be used in the correlated
        // subquery.
        const auto& cols = r.kind == Relationship::Kind::kForward ? r.fk->from_columns : r.fk->to_columns;
        for (const auto& c : cols) add(alias + "." + quote_ident(c));
      }
    }
    // Selecting status with count() gives GROUP BY t0."status". If only aggregates are selected
    // there are no keys and no clause, so SQL returns one row for the whole set.
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? " GROUP BY " : ", ") + k;
    return out;
  }

  // The root level has the empty path, so the same code serves the outer rows and the embedded
  // ones.
  std::string order_sql(const std::string& alias, const Source& s, const std::string& path) {
    const Level* level = q_.find_level(path);
    if (!level || level->order.empty()) return "";
    std::string out = " ORDER BY ";
    for (std::size_t i = 0; i < level->order.size(); ++i) {
      const auto& t = level->order[i];
      if (i) out += ", ";
      out += field_sql(alias, s, t.field) + (t.descending ? " DESC" : " ASC");
      // When the request names no null order, PostgreSQL's default applies: nulls last for
      // ascending and first for descending.
      if (t.nulls == OrderTerm::Nulls::kFirst) out += " NULLS FIRST";
      if (t.nulls == OrderTerm::Nulls::kLast) out += " NULLS LAST";
    }
    return out;
  }

  // Limit and offset are independent and either may be missing. The bigint cast is needed because
  // the numbers are bound as strings.
  std::string window_sql(const std::string& path) {
    const Level* level = q_.find_level(path);
    std::string out;
    if (level && level->limit) out += " LIMIT " + typed(std::to_string(*level->limit), "bigint");
    if (level && level->offset) out += " OFFSET " + typed(std::to_string(*level->offset), "bigint");
    return out;
  }

  // Builds a scalar subquery that refers to the parent's alias, so it is valid only where that
  // alias is in scope. level_where and json_object recurse with the new alias, which makes each
  // level the parent of the next.
  std::string embed_sql(const std::string& parent_alias, const Source& parent, const std::string& path,
                        const SelectItem& item) {
    Relationship r = resolve(parent, item);
    std::string a = new_alias();
    Source target = table_source(*r.target);
    std::string cpath = child_path(path, item);
    auto [source, where] = related(r, a, parent_alias, parent);
    std::string filters = level_where(a, target, cpath, item.children);
    if (!filters.empty()) where += " AND " + filters;
    std::string object = json_object(a, target, item.children, cpath);
    std::string from = " FROM " + source + " WHERE " + where + group_sql(a, target, item.children);
    // A to-one embed yields the object itself, or NULL when no row matches. LIMIT 1 keeps the
    // subquery scalar; order and window are rendered only for the list form below.
    if (r.to_one) return "(SELECT " + object + from + " LIMIT 1)";
    // Order and limit must act on rows before they are aggregated, hence the inner query. An embed
    // of orders reads SELECT coalesce(json_agg(e1_r.j), '[]') FROM (SELECT ... AS j FROM ... e1
    // WHERE ...) e1_r. json_agg over no rows is NULL, so coalesce turns that into an empty list.
    return "(SELECT coalesce(json_agg(" + a + "_r.j), '[]') FROM (SELECT " + object + " AS j" + from +
           order_sql(a, target, cpath) + window_sql(cpath) + ") " + a + "_r)";
  }

  // json_build_object over the selected items; output names travel as parameters.
  std::string json_object(const std::string& alias, const Source& s, const std::vector<SelectItem>& items,
                          const std::string& path) {
    // Pairs of a bound key and its value expression; spreads stay apart because they contribute
    // whole objects whose keys are merged in later.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> spreads;
    auto add_star = [&] {
      for (const auto& c : *s.columns) {
        pairs.emplace_back(typed(c.name, "text"), alias + "." + quote_ident(c.name));
      }
    };
    // An empty select, at the root or inside an embed, means the plain columns.
    if (items.empty()) add_star();
    for (const auto& item : items) {
      switch (item.kind) {
        case SelectItem::Kind::kStar:
          add_star();
          break;
        case SelectItem::Kind::kField: {
          // An item without a column, as in count(), aggregates over *.
          std::string expr = item.field.column.empty() ? "*" : field_sql(alias, s, item.field);
          // This cast applies to the aggregate's input and aggregate_cast to its result. Summing
          // amount as numeric and returning text gives (sum((t0."amount")::numeric))::text.
          if (!item.cast.empty()) expr = "(" + expr + ")::" + cast_type(item.cast);
          if (!item.aggregate.empty()) {
            expr = item.aggregate + "(" + expr + ")";
            if (!item.aggregate_cast.empty()) expr = "(" + expr + ")::" + cast_type(item.aggregate_cast);
          }
          // The output key is the alias if there is one, then the aggregate's name, then the
          // column. A JSON path is named after its last step, so data->a->>b comes out as b.
          std::string name = !item.alias.empty()       ? item.alias
                             : !item.aggregate.empty() ? item.aggregate
                             : item.field.json.empty() ? item.field.column
                                                       : item.field.json.back().key;
          pairs.emplace_back(typed(name, "text"), expr);
          break;
        }
        case SelectItem::Kind::kEmbed: {
          if (item.no_fields) {
            // Still a level that filters and `!inner` may name.
            used_.insert(child_path(path, item));
            break;
          }
          if (item.spread) {
            spreads.push_back(spread_sql(alias, s, path, item));
            break;
          }
          std::string name = item.alias.empty() ? item.relation : item.alias;
          std::string expr = embed_sql(alias, s, path, item);
          pairs.emplace_back(typed(name, "text"), expr);
          break;
        }
      }
    }
    // json_build_object takes at most 100 arguments: wider rows are glued from several objects.
    std::vector<std::string> chunks;
    // Fifty pairs make one hundred arguments: 120 pairs give objects of 50, 50 and 20. The
    // chunks.empty() test lets the loop run once with no pairs, so a selection of spreads alone
    // still has an empty object to merge into.
    for (std::size_t i = 0; i < pairs.size() || chunks.empty(); i += 50) {
      std::string chunk = "json_build_object(";
      for (std::size_t j = i; j < std::min(pairs.size(), i + 50); ++j) {
        if (j > i) chunk += ", ";
        chunk += pairs[j].first + ", " + pairs[j].second;
      }
      chunks.push_back(chunk + ")");
      if (pairs.empty()) break;
    }
    // Without merging, the json object keeps the order of the selected keys; the jsonb route below
    // does not preserve it.
    if (chunks.size() == 1 && spreads.empty()) return chunks[0];
    std::string glued;
    // The || operator merges only jsonb, so each part is cast and the result cast back to json. On
    // equal keys the right operand wins, so a spread replaces a column of the same name.
    for (const auto& c : chunks) glued += (glued.empty() ? "(" : " || ") + c + "::jsonb";
    for (const auto& sp : spreads) glued += " || " + sp;
    return glued + ")::json";
  }

  // The object of a to-one relation as jsonb to merge into the parent's, with every key present (null)
  // when there is no related row. Only to-one relations can be spread: many rows have no single value.
  std::string spread_sql(const std::string& parent_alias, const Source& parent, const std::string& path,
                         const SelectItem& item) {
    Relationship r = resolve(parent, item);
    if (!r.to_one) {
      fail(400, "PGRST119", "A spread operation on '" + item.relation + "' is not possible",
           "'" + parent.name + "' and '" + item.relation +
               "' do not form a many-to-one or one-to-one relationship");
    }
    // Collects the keys for the object used when no row matches, with names chosen as json_object
    // chooses them for stars, plain fields and embeds.
    std::string nulls;
    auto add_null = [&](const std::string& name) {
      nulls += (nulls.empty() ? "" : ", ") + typed(name, "text") + ", NULL";
    };
    for (const auto& child : item.children) {
      if (child.kind == SelectItem::Kind::kStar) {
        for (const auto& c : r.target->columns) add_null(c.name);
      } else if (child.kind == SelectItem::Kind::kField) {
        add_null(!child.alias.empty()       ? child.alias
                 : child.field.json.empty() ? child.field.column
                                            : child.field.json.back().key);
      } else if (!child.no_fields && !child.spread) {
        add_null(child.alias.empty() ? child.relation : child.alias);
      }
    }
    // embed_sql gives NULL when there is no related row, and merging NULL with || would make the
    // parent's whole object NULL. The coalesce supplies an object of null values instead.
    return "coalesce((" + embed_sql(parent_alias, parent, path, item) + ")::jsonb, jsonb_build_object(" +
           nulls + "))";
  }

  // Rejects filters, order or limits addressed to a path that the select doesn't embed, which
  // would otherwise have no effect. It must run after json_object and level_where have filled
  // used_. The root and levels without content are skipped.
  void check_levels_used() {
    for (const auto& level : q_.levels) {
      if (level.path.empty() || used_.count(level.path)) continue;
      bool has_content = !level.filters.empty() || !level.order.empty() || level.limit || level.offset;
      if (has_content) {
        fail(400, "PGRST108", "'" + level.path + "' is not an embedded resource in this request",
             std::nullopt, "Verify that '" + level.path + "' is included in the 'select' query parameter.");
      }
    }
  }

  // Marks embedded levels as used when they are reached only through to-one subqueries.
  void mark(const std::string& path) { used_.insert(path); }

  // The representation of rows in `from` (aliased t0): the answer triple of a Rows statement.
  // With `inserted`, a fourth column counts the rows whose boolean column of that name is true.
  std::string representation(const Source& s, const std::string& from, bool count_rows,
                             const std::string& inserted = "") {
    // Reads the rows that a write returned. The columns of t0 are the new values, but embedded
    // tables are read with the snapshot from before the statement, since parts of one WITH
    // statement don't see each other's changes. The name in inserted must already be quoted.
    std::string object = json_object("t0", s, q_.select, "");
    return "SELECT coalesce(json_agg(_r.j), '[]')::text, count(*), " +
           std::string(count_rows ? "count(*)" : "NULL") +
           (inserted.empty() ? "" : ", count(*) FILTER (WHERE _r._i)") + " FROM (SELECT " + object + " AS j" +
           (inserted.empty() ? "" : ", t0." + inserted + " AS _i") + " FROM " + from + " t0" +
           (inserted.empty() ? group_sql("t0", s, q_.select) : "") + ") _r";
  }

  // Decides which columns a write touches. An explicit column list wins, and body keys outside it
  // are then ignored. Otherwise it is the union of the keys over the rows: a and b in one row and
  // c in another give a, b, c. Each name is checked against the table before it reaches the SQL.
  std::vector<std::string> body_columns(const db::Table& t, const nlohmann::json& rows) {
    std::vector<std::string> cols;
    if (q_.columns) {
      cols = *q_.columns;
    } else {
      for (const auto& row : rows) {
        for (const auto& [k, v] : row.items()) {
          if (std::find(cols.begin(), cols.end(), k) == cols.end()) cols.push_back(k);
        }
      }
    }
    for (const auto& c : cols) {
      if (!t.column(c)) {
        fail(400, "PGRST204",
             "Could not find the '" + c + "' column of '" + t.name + "' in the schema cache");
      }
    }
    return cols;
  }

  // One counter serves the whole statement, so a nested subquery can't hide an outer alias it must
  // refer to. The forms derived from it, e1j and e1_r, can't collide with another e plus number.
  std::string new_alias() { return "e" + std::to_string(++aliases_); }

 private:
  // Both are references, so the catalog and the query must outlive the Builder.
  const db::Catalog& cat_;
  const Query& q_;
  int aliases_ = 0;
  // Paths of embeds that were found in the query's levels or selected without fields;
  // check_levels_used compares the levels against it.
  std::set<std::string> used_;
};

// The overload a call means: every given key names an argument and every argument without a default is
// given. Among several, the ones taking exactly the given keys win; more than one left is ambiguous.
const db::Function& choose_function(const db::Catalog& cat, const std::string& name,
                                    const nlohmann::json& args, const std::string& keys) {
  // Pointers into the catalog's multimap, where overloads are entries with the same name.
  std::vector<const db::Function*> fitting;
  auto [lo, hi] = cat.functions.equal_range(name);
  for (auto it = lo; it != hi; ++it) {
    const db::Function& f = it->second;
    bool fits = true;
    for (const auto& [k, v] : args.items()) {
      fits = fits &&
             std::any_of(f.args.begin(), f.args.end(), [&](const db::FunctionArg& a) { return a.name == k; });
    }
    for (const auto& a : f.args) fits = fits && (a.has_default || args.contains(a.name));
    if (fits) fitting.push_back(&f);
  }
  if (fitting.size() > 1) {
    std::vector<const db::Function*> exact;
    for (const auto* f : fitting) {
      // Each given key already names an argument of a fitting function, so equal counts mean
      // exactly those keys. Called with a alone, f(a) beats f(a, b) where b has a default.
      if (f->args.size() == args.size()) exact.push_back(f);
    }
    if (exact.size() == 1) fitting = exact;
  }
  if (fitting.empty()) {
    fail(404, "PGRST202",
         "Could not find the function " + cat.schema + "." + name + "(" + keys + ") in the schema cache",
         std::nullopt, "Perhaps you meant to call the function with other argument names");
  }
  if (fitting.size() > 1) {
    // The candidates are listed with their argument names and types, since these are what tells
    // the overloads apart.
    std::string list;
    for (const auto* f : fitting) {
      std::string signature;
      for (const auto& a : f->args) {
        signature += (signature.empty() ? "" : ", ") + (a.name.empty() ? "" : a.name + " => ") + a.type;
      }
      list += std::string(list.empty() ? "" : ", ") + cat.schema + "." + name + "(" + signature + ")";
    }
    fail(300, "PGRST203", "Could not choose the best candidate function between: " + list, std::nullopt,
         "Try renaming the parameters or the function itself in the database so function overloading can be "
         "resolved");
  }
  return *fitting.front();
}

// A function whose only argument is an unnamed json or jsonb takes the whole body (a webhook's payload
// has no argument names), unless the body already names that argument as "".
nlohmann::json whole_body_argument(const db::Catalog& cat, const std::string& name,
                                   const nlohmann::json& body) {
  if (body.is_object() && body.contains("")) return body;
  auto [lo, hi] = cat.functions.equal_range(name);
  // With no such function or several overloads the body is passed on unchanged, and
  // choose_function decides. The first test must come first, because std::next on an empty range
  // would step past its end.
  if (lo == hi || std::next(lo) != hi) return body;
  const auto& a = lo->second.args;
  bool takes_json = a.size() == 1 && a[0].name.empty() && (a[0].type == "json" || a[0].type == "jsonb");
  // The body becomes the value of the key "", which matches the unnamed argument in
  // choose_function and marks the positional call in build_call.
  return takes_json ? nlohmann::json{{"", body}} : body;
}

// The boundary where a thrown Failure becomes the error side of the Result. Other exceptions pass
// through to the caller.
template <class F>
Result<Statement> guarded(F f) {
  try {
    return f();
  } catch (const Failure& e) {
    return e.error;
  }
}

// Reads filter their rows by inner embeds too. Updates and deletes pass false, so an inner embed
// in the select doesn't narrow which rows are written.
std::string root_where(Builder& b, const Source& s, const Query& q, bool with_embeds) {
  static const std::vector<SelectItem> none;
  return b.level_where("t0", s, "", with_embeds ? q.select : none);
}

}  // namespace

// Quoting keeps case and special characters in a name, and doubling an inner quote keeps it from
// ending the identifier: a"b becomes "a""b".
std::string quote_ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The total comes from the same FROM and WHERE without the window. For a plain select with limit
// 10 and 57 matching rows, the second column is 10 and the third 57.
Result<Statement> build_read(const db::Catalog& cat, const std::string& table, const Query& q, bool count) {
  return guarded([&] {
    Builder b(cat, q);
    const db::Table& t = b.table(table);
    Source s = table_source(t);
    std::string where = root_where(b, s, q, true);
    // This text is used twice when a count is asked for. Both copies share the same parameters,
    // and the repeated aliases don't clash because each copy is in its own subquery.
    std::string from = " FROM " + b.qualified(t.name) + " t0" + (where.empty() ? "" : " WHERE " + where);
    std::string object = b.json_object("t0", s, q.select, "");
    std::string group = b.group_sql("t0", s, q.select);
    std::string order = b.order_sql("t0", s, "");
    std::string window = b.window_sql("");
    b.check_levels_used();
    b.st.sql = "SELECT coalesce(json_agg(_r.j), '[]')::text, count(*), " +
               (count ? "(SELECT count(*)" + from + ")" : std::string("NULL")) + " FROM (SELECT " + object +
               " AS j" + from + group + order + window + ") _r";
    // count_sql is a statement of its own and needs a parameter list that matches its placeholders
    // exactly. A fresh Builder numbers the WHERE from $1 again, without the parameters of the
    // select list or window.
    Builder counted(cat, q);
    std::string count_where = root_where(counted, s, q, true);
    b.st.count_sql =
        "SELECT 1 FROM " + b.qualified(t.name) + " t0" + (count_where.empty() ? "" : " WHERE " + count_where);
    b.st.count_params = std::move(counted.st.params);
    return b.st;
  });
}

Result<Statement> build_insert(const db::Catalog& cat, const std::string& table, const Query& q,
                               const nlohmann::json& body, const WriteOptions& opt) {
  return guarded([&] {
    Builder b(cat, q);
    const db::Table& t = b.table(table);
    // A single object is wrapped so that the rest handles one row and many alike.
    nlohmann::json rows = body.is_array() ? body : nlohmann::json::array({body});
    for (const auto& r : rows) {
      if (!r.is_object())
        fail(400, "PGRST102", "All object keys must match", "Each item must be a JSON object");
    }
    // Runs before the empty-body answer, so an unknown name in an explicit column list is an error
    // even when there are no rows.
    std::vector<std::string> cols = b.body_columns(t, rows);
    std::string target = b.qualified(t.name);
    // An empty array is a valid request that inserts nothing; the statement still returns the
    // usual three columns.
    if (rows.empty()) {
      b.st.sql = "SELECT '[]'::text, 0, 0";
      return b.st;
    }
    if (cols.empty()) fail(400, "PGRST102", "Empty or invalid json", "No column to insert");
    // The whole body is one json parameter, so the number of parameters doesn't grow with the
    // rows. json_populate_record converts each value to its column's type and gives NULL for
    // absent keys. _p is the typed row and _n its position, counted from 1.
    std::string rows_cte =
        "_rows AS (SELECT _e.value AS _j, _e.ordinality AS _n, _p FROM json_array_elements(" +
        b.typed(rows.dump(), "json") +
        ") WITH ORDINALITY _e CROSS JOIN LATERAL json_populate_record(NULL::" + target + ", _e.value) _p)";
    std::string names;
    for (const auto& c : cols) names += (names.empty() ? "" : ", ") + quote_ident(c);
    std::string source;
    if (opt.missing_default) {
      // A key absent from a row takes the column's own default (sequences, identity and generated
      // columns included), which only the DEFAULT of a VALUES list gives.
      std::string list;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string row_values;
        for (const auto& c : cols) {
          // The rows [{"a":1,"b":2},{"a":3}] give the second list entry as a lookup of a where _n
          // = 2, then DEFAULT for b. The position is i + 1 because ordinality starts at 1. A key
          // present with null stays NULL and doesn't take the default.
          std::string v = rows[i].contains(c)
                              ? "(SELECT (_rows._p)." + quote_ident(c) +
                                    " FROM _rows WHERE _rows._n = " + std::to_string(i + 1) + ")"
                              : "DEFAULT";
          row_values += (row_values.empty() ? "" : ", ") + v;
        }
        list += (list.empty() ? "(" : ", (") + row_values + ")";
      }
      source = "VALUES " + list;
    } else {
      std::string values;
      for (const auto& c : cols)
        values += std::string(values.empty() ? "" : ", ") + "(_rows._p)." + quote_ident(c);
      // Here a key absent from a row inserts NULL. The ordering hands the rows over in the order
      // of the body.
      source = "SELECT " + values + " FROM _rows ORDER BY _rows._n";
    }
    std::string conflict;
    if (opt.resolution != WriteOptions::Resolution::kNone) {
      std::vector<std::string> keys;
      if (q.on_conflict) {
        std::string cur;
        // The added comma ends the last name like the others. For "a, b" the space is dropped and
        // the keys are a and b; an empty name, as in "a,,b", is rejected like an unknown column.
        for (char ch : *q.on_conflict + ",") {
          if (ch == ',') {
            if (cur.empty() || !t.column(cur)) {
              fail(400, "42703", "column " + t.name + "." + cur.substr(0, 63) + " does not exist");
            }
            keys.push_back(cur);
            cur.clear();
          } else if (!std::isspace(static_cast<unsigned char>(ch))) {
            cur += ch;
          }
        }
      } else {
        // Without an explicit target the primary key decides what counts as a duplicate; a table
        // that has none is refused below.
        keys = t.primary_key;
      }
      if (keys.empty()) fail(400, "PGRST100", "failed to parse on_conflict (no conflict target)");
      std::string key_list;
      for (const auto& k : keys) key_list += (key_list.empty() ? "" : ", ") + quote_ident(k);
      std::string sets;
      if (opt.resolution == WriteOptions::Resolution::kMerge) {
        // Merging overwrites just the columns sent, so the others keep their stored values in an
        // existing row. When duplicates are ignored, sets stays empty and the clause becomes DO
        // NOTHING.
        for (const auto& c : cols)
          sets += (sets.empty() ? "" : ", ") + quote_ident(c) + " = EXCLUDED." + quote_ident(c);
      }
      conflict = " ON CONFLICT (" + key_list + ") DO " + (sets.empty() ? "NOTHING" : "UPDATE SET " + sets);
    }
    std::string insert = "INSERT INTO " + target + " AS t0 (" + names + ") " + source + conflict;
    // An upsert tells new rows from updated ones (a new row version has no deleting transaction), so
    // the answer can say whether anything was created.
    bool upsert = opt.resolution != WriteOptions::Resolution::kNone;
    // Already quoted, as representation expects.
    const std::string flag = "\"_vq_inserted\"";
    if (!opt.returning && !upsert) {
      b.st.shape = Statement::Shape::kCommand;
      b.st.sql = "WITH " + rows_cte + " " + insert;
      return b.st;
    }
    if (!opt.returning) {
      // The fourth column counts new rows; the third is NULL because no total is computed. Rows
      // skipped by DO NOTHING aren't returned by RETURNING, so neither count includes them.
      b.st.sql = "WITH " + rows_cte + ", _w AS (" + insert + " RETURNING (t0.xmax = 0) AS " + flag +
                 ") SELECT NULL::text, count(*), NULL, count(*) FILTER (WHERE " + flag + ") FROM _w";
      return b.st;
    }
    std::string rep = b.representation(table_source(t), "_w", true, upsert ? flag : "");
    b.check_levels_used();
    // The flag travels as an extra column of _w. It doesn't show in the answer, because a star
    // expands to the catalog's columns and not to those of _w.
    b.st.sql = "WITH " + rows_cte + ", _w AS (" + insert + " RETURNING t0.*" +
               (upsert ? ", (t0.xmax = 0) AS " + flag : "") + ") " + rep;
    return b.st;
  });
}

Result<Statement> build_update(const db::Catalog& cat, const std::string& table, const Query& q,
                               const nlohmann::json& body, const WriteOptions& opt) {
  return guarded([&] {
    Builder b(cat, q);
    const db::Table& t = b.table(table);
    if (!body.is_object()) fail(400, "PGRST102", "Empty or invalid json", "The body must be a JSON object");
    // Wrapped in an array because body_columns looks through a list of rows.
    std::vector<std::string> cols = b.body_columns(t, nlohmann::json::array({body}));
    // UPDATE needs at least one assignment, so an empty object answers with no rows and leaves the
    // table alone.
    if (cols.empty()) {
      b.st.sql = "SELECT '[]'::text, 0, 0";
      return b.st;
    }
    std::string target = b.qualified(t.name);
    std::string sets;
    // A column named in the explicit list but absent from the body is set to NULL, since the
    // populated record holds NULL there.
    for (const auto& c : cols)
      sets += (sets.empty() ? "" : ", ") + quote_ident(c) + " = (_b._p)." + quote_ident(c);
    // This holds exactly one row, so joining it in the UPDATE doesn't multiply the target rows.
    std::string body_cte = "_b AS (SELECT json_populate_record(NULL::" + target + ", " +
                           b.typed(body.dump(), "json") + ") AS _p)";
    Source s = table_source(t);
    // The filters use the alias t0, which the UPDATE must therefore give its target. With no
    // filters the WHERE is left out and the update covers the whole table.
    std::string where = root_where(b, s, q, false);
    std::string update =
        "UPDATE " + target + " AS t0 SET " + sets + " FROM _b" + (where.empty() ? "" : " WHERE " + where);
    if (!opt.returning) {
      b.st.shape = Statement::Shape::kCommand;
      b.st.sql = "WITH " + body_cte + " " + update;
      return b.st;
    }
    std::string rep = b.representation(s, "_w", true);
    b.check_levels_used();
    b.st.sql = "WITH " + body_cte + ", _w AS (" + update + " RETURNING t0.*) " + rep;
    return b.st;
  });
}

Result<Statement> build_delete(const db::Catalog& cat, const std::string& table, const Query& q,
                               const WriteOptions& opt) {
  return guarded([&] {
    Builder b(cat, q);
    const db::Table& t = b.table(table);
    Source s = table_source(t);
    // As in an update, no filters means no WHERE, and the delete then covers the whole table.
    std::string where = root_where(b, s, q, false);
    std::string del =
        "DELETE FROM " + b.qualified(t.name) + " AS t0" + (where.empty() ? "" : " WHERE " + where);
    if (!opt.returning) {
      b.st.shape = Statement::Shape::kCommand;
      b.st.sql = del;
      return b.st;
    }
    std::string rep = b.representation(s, "_w", true);
    b.check_levels_used();
    // RETURNING hands on the deleted rows, so the answer can still show them and embed what they
    // relate to.
    b.st.sql = "WITH _w AS (" + del + " RETURNING t0.*) " + rep;
    return b.st;
  });
}

Result<Statement> build_call(const db::Catalog& cat, const std::string& function, const nlohmann::json& body,
                             const Query& q, bool count) {
  return guarded([&] {
    Builder b(cat, q);
    const nlohmann::json args = whole_body_argument(cat, function, body);
    if (!args.is_object())
      fail(400, "PGRST102", "Empty or invalid json", "The arguments must be a JSON object");
    // The given names are needed only for the message when no overload fits.
    std::string keys;
    for (const auto& [k, v] : args.items()) keys += (keys.empty() ? "" : ", ") + k;
    const db::Function& chosen = choose_function(cat, function, args, keys);
    // A function of one unnamed argument takes `{"": value}` by position; the record column that
    // carries it needs a name, so it is called "_1".
    nlohmann::json values = args;
    bool positional = chosen.args.size() == 1 && chosen.args[0].name.empty() && args.contains("");
    if (positional) values = nlohmann::json{{"_1", args.at("")}};
    // For f(a integer, b text) called with a alone, defs is "a" integer and call_args is "a" :=
    // _a."a". Both lists are built in one loop so that they name the same columns.
    std::string defs, call_args;
    for (const auto& a : chosen.args) {
      // An omitted argument stays out of the call, so the function's own default applies;
      // choose_function has made sure it has one.
      if (!args.contains(a.name)) continue;
      std::string column = positional ? "_1" : a.name;
      defs += (defs.empty() ? "" : ", ") + quote_ident(column) + " " + a.type;
      call_args += (call_args.empty() ? "" : ", ") + (positional ? "" : quote_ident(a.name) + " := ") +
                   "_a." + quote_ident(column);
    }
    std::string with_args, from_args;
    // json_to_record needs a non-empty column list, so a call without arguments has no _a and the
    // function is called directly.
    if (!defs.empty()) {
      with_args =
          "_a AS (SELECT * FROM json_to_record(" + b.typed(values.dump(), "json") + ") AS _x(" + defs + "))";
      // LATERAL lets the function's arguments refer to the columns of _a.
      from_args = "_a CROSS JOIN LATERAL ";
    }
    std::string call = b.qualified(chosen.name) + "(" + call_args + ")";
    if (chosen.returns_void) {
      b.st.shape = Statement::Shape::kCommand;
      b.st.sql = (with_args.empty() ? "" : "WITH " + with_args + " ") + "SELECT " + call +
                 (with_args.empty() ? "" : " FROM _a");
      return b.st;
    }
    if (chosen.result_columns.empty()) {
      // A single value is turned into JSON directly and counts as one row; select, filters and
      // window aren't applied to it.
      if (!chosen.returns_set) {
        b.st.shape = Statement::Shape::kScalar;
        b.st.sql = (with_args.empty() ? "" : "WITH " + with_args + " ") + "SELECT to_json(" + call +
                   ")::text, 1, NULL" + (with_args.empty() ? "" : " FROM _a");
        return b.st;
      }
      // A set of plain values has no columns to select or filter, so it is aggregated as it is and
      // the total equals the number of rows.
      std::string f = "_f AS MATERIALIZED (SELECT _t AS v FROM " + from_args + call + " _t)";
      b.st.sql = "WITH " + (with_args.empty() ? "" : with_args + ", ") + f +
                 " SELECT coalesce(json_agg(_f.v), '[]')::text, count(*), count(*) FROM _f";
      return b.st;
    }
    // Rows of a table take part in embedding and computed fields like the table's own.
    Source s{cat.table(chosen.returns_table), chosen.name, &chosen.result_columns};
    // The rows may be read twice, for the answer and for the count. MATERIALIZED makes both use
    // one run of the function, so its side effects happen once and the two agree.
    std::string f = "_f AS MATERIALIZED (SELECT _t.* FROM " + from_args + call + " _t)";
    std::string where = b.level_where("t0", s, "", q.select);
    std::string from = " FROM _f t0" + (where.empty() ? "" : " WHERE " + where);
    std::string object = b.json_object("t0", s, q.select, "");
    std::string group = b.group_sql("t0", s, q.select);
    std::string order = b.order_sql("t0", s, "");
    std::string window = b.window_sql("");
    b.check_levels_used();
    // The rows are still aggregated into a list; this flag tells the reader of the answer that the
    // function returns a single row, not a set.
    b.st.object_result = !chosen.returns_set;
    b.st.sql = "WITH " + (with_args.empty() ? "" : with_args + ", ") + f +
               " SELECT coalesce(json_agg(_r.j), '[]')::text, count(*), " +
               (count ? "(SELECT count(*)" + from + ")" : std::string("NULL")) + " FROM (SELECT " + object +
               " AS j" + from + group + order + window + ") _r";
    return b.st;
  });
}

}  // namespace vq::rest
