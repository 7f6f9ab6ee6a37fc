/*
 * Parses a REST query string into a Query: a select tree, plus one Level per embed path with that
 * level's filters, order, limit and offset. The internal parsers call each other recursively and
 * report bad input by throwing ParseFailure through fail(); the public parsers built on them run
 * inside guarded(), which turns the throw into an error Result. Lists of selected items,
 * conditions, order terms and values are first cut at their outer commas by split_top, then read
 * piece by piece. Limits on nesting, list length and number of embeds are enforced before a result
 * is handed back.
 */
#include "rest/query.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace vq::rest {
namespace {

// Carries an ApiError out of the recursive parsers. The type is local to this namespace, so
// callers outside could not catch it by name; throwing code has to run under guarded().
struct ParseFailure {
  ApiError error;
};

// Echoes at most 200 characters, so that a huge parameter is not sent back in full.
[[noreturn]] void fail(const std::string& what, const std::string& input) {
  throw ParseFailure{
      {400, "PGRST100", "failed to parse " + what, "unexpected input: " + input.substr(0, 200), {}}};
}

// An operator has to be listed here to be accepted; the two sets below only decide which modifier
// it may carry.
const std::set<std::string> kOperators = {
    "eq", "neq", "lt", "lte", "gt",  "gte", "like", "ilike",      "match", "imatch", "in",    "is",  "cs",
    "cd", "ov",  "sl", "sr",  "nxl", "nxr", "adj",  "isdistinct", "fts",   "plfts",  "phfts", "wfts"};
// Operators that take `(any)` / `(all)` and then a list `{a,b}`; full-text ones take a language instead.
const std::set<std::string> kQuantified = {"eq",  "neq",  "lt",    "lte",   "gt",
                                           "gte", "like", "ilike", "match", "imatch"};
const std::set<std::string> kTextSearch = {"fts", "plfts", "phfts", "wfts"};
const std::set<std::string> kAggregates = {"count", "sum", "avg", "max", "min"};

// `field[::cast].fn()[::cast]` or `count()[::cast]`: the item becomes an aggregate and `body` its field
// (empty for `count()`). Anything else is left alone.
bool take_aggregate(std::string& body, SelectItem& item) {
  std::size_t call = body.rfind("()");
  if (call == std::string::npos) return false;
  std::string after = body.substr(call + 2);
  // Something other than a cast after the call means the parentheses belong to an inner item: in
  // "items(total.sum())" the rest is ")", so the embed is left for select_list.
  if (!after.empty() && after.rfind("::", 0) != 0) return false;
  std::string head = body.substr(0, call);
  std::size_t dot = head.rfind('.');
  std::string fn = dot == std::string::npos ? head : head.substr(dot + 1);
  // Only count may stand without a field. "orders()" is therefore no aggregate and is later read
  // as an embed with no fields.
  if (!kAggregates.count(fn) || (dot == std::string::npos && fn != "count")) return false;
  if (dot == 0) fail("select parameter (an aggregate of nothing)", body);
  // For "amount::numeric.sum()::text" the function is sum, the aggregate cast is text, and body
  // becomes "amount::numeric", whose own cast the caller takes off.
  item.aggregate = fn;
  item.aggregate_cast = after.empty() ? "" : after.substr(2);
  if (!after.empty() && item.aggregate_cast.empty()) fail("select parameter (empty cast)", body);
  body = dot == std::string::npos ? "" : head.substr(0, dot);
  return true;
}

// Splits at commas that are outside parentheses, braces and double quotes.
std::vector<std::string> split_top(const std::string& s, const std::string& what, std::size_t max_depth) {
  // "a,b(c,d)" gives "a" and "b(c,d)". Empty input gives one empty part, so callers deal with
  // empty pieces themselves. Quotes and backslashes are kept in the parts for unquote to remove.
  std::vector<std::string> parts;
  std::string cur;
  std::size_t depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      cur += c;
      // The escaped character is copied together with its backslash, so \" does not end the quoted
      // value.
      if (c == '\\' && i + 1 < s.size()) {
        cur += s[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    // A quote opens a quoted value only where a value starts; elsewhere it is an ordinary character
    // (the client library leaves quotes inside unquoted values as they are).
    if (c == '"' && (cur.empty() || cur.back() == '.' || cur.back() == '(' || cur.back() == ',')) {
      quoted = true;
    } else if (c == '(' || c == '{') {
      // The depth is raised before the comparison, so a max_depth of 0 refuses any bracket outside
      // quotes, as the order and columns lists want.
      if (++depth > max_depth) fail(what + " (nesting too deep)", s);
    } else if (c == ')' || c == '}') {
      // depth is unsigned, so a stray closing bracket must fail before the decrement would wrap it
      // around.
      if (depth == 0) fail(what, s);
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(std::move(cur));
      // A moved-from string has unspecified content, so it is emptied explicitly before the next
      // part.
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (quoted || depth != 0) fail(what, s);
  parts.push_back(std::move(cur));
  return parts;
}

// Text without surrounding quotes comes back untouched, backslashes included. Inside quotes a
// backslash gives way to the character after it: "a\"b" becomes a"b.
std::string unquote(const std::string& s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    // The bound keeps the skip from landing on the closing quote.
    if (s[i] == '\\' && i + 2 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Moves from parse_field's Result to the throwing style used here, and names the caller's context
// in the message instead of the field.
Field field_or_fail(const std::string& text, const std::string& what) {
  auto f = parse_field(text);
  if (!f.ok()) fail(what, text);
  return f.value();
}

std::vector<std::optional<std::string>> parse_list(const std::string& value) {
  if (value.size() < 2 || value.front() != '(' || value.back() != ')')
    fail("filter (in needs a list)", value);
  std::string inner = value.substr(1, value.size() - 2);
  std::vector<std::optional<std::string>> items;
  // "()" is a valid list of no items; without this return split_top would give one empty string.
  if (inner.empty()) return items;
  for (auto& part : split_top(inner, "filter", 1)) {
    if (items.size() >= kMaxListItems) fail("filter (list too long)", value);
    // Compared before unquoting, so a bare null is SQL null and a quoted one is the text.
    // (1,null,"a,b") gives 1, nothing, and a,b.
    if (part == "null") {
      items.push_back(std::nullopt);
    } else {
      items.push_back(unquote(part));
    }
  }
  return items;
}

// With "not.eq(any).{1,2}" negate is set, the operator is eq, the modifier is any and the value is
// "{1,2}". The checks follow that order, each working on what the previous one left.
Condition make_condition(const std::string& field, const std::string& op_and_value, bool in_tree) {
  Condition c;
  c.field = field_or_fail(field, "filter");
  std::string rest = op_and_value;
  if (rest.rfind("not.", 0) == 0) {
    c.negate = true;
    rest = rest.substr(4);
  }
  // Only the first dot separates operator from value; later ones belong to the value, so "eq.1.5"
  // compares with "1.5".
  std::size_t dot = rest.find('.');
  if (dot == std::string::npos) fail("filter (operator and value expected)", op_and_value);
  c.op = rest.substr(0, dot);
  if (std::size_t open = c.op.find('('); open != std::string::npos) {
    if (c.op.back() != ')') fail("filter (operator and value expected)", op_and_value);
    c.modifier = c.op.substr(open + 1, c.op.size() - open - 2);
    c.op = c.op.substr(0, open);
    // The two sets take different modifiers: a text search any non-empty language of up to 63
    // characters, a quantified operator just any or all. An operator in neither set, as in
    // "in(any)", fails here.
    bool fits = kTextSearch.count(c.op)
                    ? !c.modifier.empty() && c.modifier.size() <= 63
                    : kQuantified.count(c.op) && (c.modifier == "any" || c.modifier == "all");
    if (!fits) fail("filter (bad operator modifier)", op_and_value);
  }
  if (!kOperators.count(c.op)) fail("filter (unknown operator " + c.op.substr(0, 40) + ")", op_and_value);
  std::string value = rest.substr(dot + 1);
  if (c.op == "in") {
    c.list = parse_list(value);
  } else if (c.op == "is") {
    std::string v = value;
    // The keyword is accepted in any case and stored in lower case, so "is.NULL" and "is.null"
    // give the same condition.
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (v != "null" && v != "true" && v != "false" && v != "unknown" && v != "not_null") {
      fail("filter (is takes null, not_null, true, false or unknown)", op_and_value);
    }
    c.value = v;
  } else {
    // Inside a logic tree quotes are syntax, needed to shield commas and brackets. A plain
    // parameter holds a single value with nothing to shield, so its quotes are part of the data.
    c.value = in_tree ? unquote(value) : value;
  }
  return c;
}

// Parses "(item,item,...)" of a logic tree.
std::vector<LogicNode> logic_list(const std::string& text, std::size_t depth) {
  // depth counts nested and/or groups through the recursion, whereas the allowance passed to
  // split_top bounds the brackets met in one scan.
  if (depth > kMaxDepth) fail("logic tree (nesting too deep)", text);
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') fail("logic tree", text);
  std::vector<LogicNode> nodes;
  for (const auto& item : split_top(text.substr(1, text.size() - 2), "logic tree", kMaxDepth * 2)) {
    std::string body = item;
    bool negate = false;
    // The negation is taken off here only in front of a group. A negated condition such as
    // "a.not.eq.1" has it after the field, where make_condition reads it.
    if (body.rfind("not.", 0) == 0 && (body.rfind("not.and(", 0) == 0 || body.rfind("not.or(", 0) == 0)) {
      negate = true;
      body = body.substr(4);
    }
    if (body.rfind("and(", 0) == 0 || body.rfind("or(", 0) == 0) {
      LogicNode node;
      node.leaf = false;
      node.is_or = body[0] == 'o';
      node.negate = negate;
      // The cut leaves the opening parenthesis in place, since the recursive call expects the
      // whole bracketed text: "or(a.eq.1,b.eq.2)" passes on "(a.eq.1,b.eq.2)".
      node.children = logic_list(body.substr(node.is_or ? 2 : 3), depth + 1);
      nodes.push_back(std::move(node));
      continue;
    }
    std::size_t dot = body.find('.');
    if (dot == std::string::npos || dot == 0) fail("logic tree", item);
    LogicNode leaf;
    // "age.gte.18" splits at its first dot into the field "age" and "gte.18".
    leaf.condition = make_condition(body.substr(0, dot), body.substr(dot + 1), true);
    nodes.push_back(std::move(leaf));
  }
  if (nodes.empty()) fail("logic tree (empty)", text);
  return nodes;
}

std::size_t count_embeds(const std::vector<SelectItem>& items) {
  std::size_t n = 0;
  for (const auto& item : items) {
    if (!item.children.empty()) n += 1 + count_embeds(item.children);
  }
  return n;
}

std::vector<SelectItem> select_list(const std::string& text, std::size_t depth);

// Every embed is a join, and embeds inside embeds multiply: their depth and number are kept to what a
// client needs, so that one request cannot hold a connection for the whole statement timeout.
std::vector<SelectItem> select_tree(const std::string& text) {
  auto items = select_list(text, 0);
  // The total is known only once the whole tree is built; excessive depth has already stopped the
  // recursion in select_list.
  if (count_embeds(items) > kMaxEmbeds) fail("select parameter (too many embedded resources)", text);
  return items;
}

// Each item is peeled from the outside in: alias, star, spread, aggregate, embed, and what is left
// is a plain field. "buyer:users!fk!inner(id,name)" becomes an embed of users with alias buyer,
// hint fk, an inner join and two children.
std::vector<SelectItem> select_list(const std::string& text, std::size_t depth) {
  if (depth > kMaxEmbedDepth) fail("select parameter (embedded resources nested too deeply)", text);
  std::vector<SelectItem> items;
  for (const auto& raw : split_top(text, "select parameter", kMaxDepth * 2)) {
    if (raw.empty()) fail("select parameter (empty item)", text);
    SelectItem item;
    std::string body = raw;
    std::size_t paren = body.find('(');
    // An alias ends at a single ':' before any '(' ("alias:column", but not "column::cast").
    for (std::size_t i = 0; i < body.size() && i < paren; ++i) {
      // Both neighbours are checked so that neither half of "::" counts: "total:amount::text"
      // gives the alias total and leaves "amount::text". Without a parenthesis, paren is npos, the
      // largest value, and the whole item is scanned.
      if (body[i] == ':' && (i + 1 >= body.size() || body[i + 1] != ':') && (i == 0 || body[i - 1] != ':')) {
        item.alias = body.substr(0, i);
        body = body.substr(i + 1);
        if (item.alias.empty()) fail("select parameter (empty alias)", raw);
        break;
      }
    }
    if (body == "*") {
      // A star stands for many columns, so one alias cannot name it.
      if (!item.alias.empty()) fail("select parameter", raw);
      item.kind = SelectItem::Kind::kStar;
      items.push_back(std::move(item));
      continue;
    }
    if (body.rfind("...", 0) == 0) {
      if (!item.alias.empty()) fail("select parameter (a spread takes no alias)", raw);
      item.spread = true;
      body = body.substr(3);
    }
    // Tested before the embed branch because "amount.sum()" has a parenthesis too and would be
    // taken for a relation.
    if (!item.spread && take_aggregate(body, item)) {
      item.kind = SelectItem::Kind::kField;
      // The cast behind the call is already gone, so one found here belongs to the field inside
      // the aggregate.
      std::size_t cast = body.find("::");
      if (cast != std::string::npos) {
        item.cast = body.substr(cast + 2);
        body = body.substr(0, cast);
        if (item.cast.empty()) fail("select parameter (empty cast)", raw);
      }
      // For "count()" the body is empty and the field keeps its default.
      if (!body.empty()) item.field = field_or_fail(body, "select parameter");
      items.push_back(std::move(item));
      continue;
    }
    // Searched again, since removing an alias or the spread dots has shifted the text.
    paren = body.find('(');
    if (item.spread && paren == std::string::npos)
      fail("select parameter (only a relation can be spread)", raw);
    if (paren != std::string::npos) {
      if (body.back() != ')') fail("select parameter", raw);
      item.kind = SelectItem::Kind::kEmbed;
      std::string head = body.substr(0, paren);
      std::size_t bang = head.find('!');
      item.relation = head.substr(0, bang);
      // Walks the words after each '!'. For inner and left the last one given wins; another word
      // becomes the hint, and a second hint or an empty word fails.
      while (bang != std::string::npos) {
        std::size_t next = head.find('!', bang + 1);
        std::string mod =
            head.substr(bang + 1, next == std::string::npos ? std::string::npos : next - bang - 1);
        if (mod == "inner") {
          item.inner = true;
        } else if (mod == "left") {
          item.inner = false;
        } else if (!mod.empty() && item.hint.empty()) {
          item.hint = mod;
        } else {
          fail("select parameter (bad embed hint)", raw);
        }
        bang = next;
      }
      if (item.relation.empty()) fail("select parameter", raw);
      std::string inner = body.substr(paren + 1, body.size() - paren - 2);
      // Empty parentheses must not reach select_list, which refuses an empty item; they are
      // recorded in no_fields instead.
      if (!inner.empty()) item.children = select_list(inner, depth + 1);
      item.no_fields = inner.empty();
      items.push_back(std::move(item));
      continue;
    }
    // "data->>age::int" gives the cast int and the field text "data->>age", which parse_field then
    // splits at the arrow.
    std::size_t cast = body.find("::");
    if (cast != std::string::npos) {
      item.cast = body.substr(cast + 2);
      body = body.substr(0, cast);
      if (item.cast.empty()) fail("select parameter (empty cast)", raw);
    }
    item.field = field_or_fail(body, "select parameter");
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<long long> parse_count(const std::string& v) {
  // At most twelve digits and nothing else, so stoll can neither overflow nor meet a sign or a
  // space.
  if (v.empty() || v.size() > 12 ||
      !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return std::stoll(v);
}

// The result type follows from what f returns; both that value and an ApiError convert implicitly
// to Result. Exceptions other than ParseFailure pass through.
template <class F>
auto guarded(F f) -> Result<decltype(f())> {
  try {
    return f();
  } catch (const ParseFailure& p) {
    return p.error;
  }
}

}  // namespace

// Finds or creates, so that parameters for the same path gather in one Level in whatever order
// they arrive.
Level& Query::level(const std::string& path) {
  for (auto& l : levels) {
    if (l.path == path) return l;
  }
  levels.push_back(Level{path, {}, {}, {}, {}});
  return levels.back();
}

// Unlike level(), creates nothing: an unknown path gives null.
const Level* Query::find_level(const std::string& path) const {
  for (const auto& l : levels) {
    if (l.path == path) return &l;
  }
  return nullptr;
}

// "data->a->>b" gives the column data and two steps, a as JSON and b as text.
Result<Field> parse_field(const std::string& text) {
  Field f;
  std::size_t arrow;
  if (!text.empty() && text.front() == '"') {
    // A quoted name may hold anything a column name can ("my col"); it ends at the closing quote.
    std::size_t close = text.find('"', 1);
    arrow = close == std::string::npos ? close : close + 1;
    // Position 1 for the closing quote means an empty name. After the quote only the end of the
    // text or an arrow may follow.
    if (close == std::string::npos || close == 1 ||
        (arrow < text.size() && text.compare(arrow, 2, "->") != 0)) {
      return ApiError{
          400, "PGRST100", "failed to parse field", "unexpected input: " + text.substr(0, 200), {}};
    }
    f.column = text.substr(1, close - 1);
    // A name that ends the text has no JSON steps, and npos is what keeps the loop below from
    // running.
    if (arrow == text.size()) arrow = std::string::npos;
  } else {
    arrow = text.find("->");
    f.column = text.substr(0, arrow);
    // Unquoted names may not hold characters that separate things elsewhere in the query; such a
    // column has to be quoted.
    if (f.column.empty() || f.column.find_first_of(".,()\"") != std::string::npos) {
      return ApiError{
          400, "PGRST100", "failed to parse field", "unexpected input: " + text.substr(0, 200), {}};
    }
  }
  while (arrow != std::string::npos) {
    // "->" is also the start of "->>", so the longer form is tested first; skipping two characters
    // of it would leave '>' in the key.
    bool as_text = text.compare(arrow, 3, "->>") == 0;
    std::size_t start = arrow + (as_text ? 3 : 2);
    std::size_t next = text.find("->", start);
    std::string key = text.substr(start, next == std::string::npos ? std::string::npos : next - start);
    if (key.empty() || f.json.size() >= kMaxDepth) {
      return ApiError{
          400, "PGRST100", "failed to parse field", "unexpected input: " + text.substr(0, 200), {}};
    }
    f.json.push_back({as_text, unquote(key)});
    arrow = next;
  }
  return f;
}

// Descends into embeds, so an aggregate at any depth counts; an empty list gives false.
bool uses_aggregates(const std::vector<SelectItem>& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const SelectItem& i) { return !i.aggregate.empty() || uses_aggregates(i.children); });
}

Result<std::vector<SelectItem>> parse_select(const std::string& text) {
  return guarded([&] { return select_tree(text); });
}

Result<LogicNode> parse_condition(const std::string& field, const std::string& op_and_value) {
  return guarded([&] {
    LogicNode n;
    n.condition = make_condition(field, op_and_value, false);
    return n;
  });
}

// Takes the bracketed list without its and/or word, as in "(a.eq.1,b.eq.2)".
Result<std::vector<LogicNode>> parse_logic(const std::string& text) {
  return guarded([&] { return logic_list(text, 0); });
}

Result<std::vector<OrderTerm>> parse_order(const std::string& text) {
  return guarded([&] {
    std::vector<OrderTerm> terms;
    for (const auto& part : split_top(text, "order", 0)) {
      OrderTerm t;
      std::vector<std::string> bits;
      std::size_t pos = 0;
      // The field may hold "->>" but never '.', so everything up to the first '.' is the field.
      std::size_t dot = part.find('.');
      // "created.desc.nullslast" gives the field created and the bits desc and nullslast. Without
      // a dot the whole part is the field.
      t.field = field_or_fail(part.substr(0, dot), "order");
      while (dot != std::string::npos) {
        pos = dot + 1;
        dot = part.find('.', pos);
        bits.push_back(part.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
      }
      if (bits.size() > 2) fail("order", part);
      for (std::size_t i = 0; i < bits.size(); ++i) {
        const auto& b = bits[i];
        // The direction is accepted only in first place: "name.nullsfirst" passes,
        // "name.nullslast.desc" fails.
        if (i == 0 && (b == "asc" || b == "desc")) {
          t.descending = b == "desc";
        } else if (b == "nullsfirst" || b == "nullslast") {
          t.nulls = b == "nullsfirst" ? OrderTerm::Nulls::kFirst : OrderTerm::Nulls::kLast;
        } else {
          fail("order", part);
        }
      }
      terms.push_back(std::move(t));
    }
    return terms;
  });
}

Result<Query> parse_query(const http::QueryParams& params, const std::vector<std::string>& skip) {
  return guarded([&] {
    Query q;
    // The root level is created up front, so it exists even when no parameter touches it.
    q.level("");
    for (const auto& [key, value] : params) {
      // Skipped keys are passed over before any interpretation; otherwise they would be read as
      // column filters and probably fail.
      if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
      if (key == "select") {
        std::string compact;
        bool quoted = false;
        // Whitespace between items is dropped so that a select laid out over several lines parses,
        // while a quoted name such as "my col" keeps its space.
        for (char c : value) {
          if (c == '"') quoted = !quoted;
          if (!quoted && std::isspace(static_cast<unsigned char>(c))) continue;
          compact += c;
        }
        q.select = select_tree(compact);
        q.select_given = true;
        continue;
      }
      if (key == "on_conflict") {
        q.on_conflict = value;
        continue;
      }
      if (key == "columns") {
        std::vector<std::string> cols;
        for (const auto& c : split_top(value, "columns", 0)) {
          std::string name = unquote(c);
          // An empty piece, as in "a,,b", is refused rather than taken as a column name.
          if (name.empty()) fail("columns", value);
          cols.push_back(name);
        }
        q.columns = cols;
        continue;
      }
      // "a.b.col", "a.order", "a.not.or": embed path, then the column or keyword.
      std::vector<std::string> segs;
      std::size_t pos = 0;
      // The JSON part is set aside before splitting at dots and joined back afterwards, so dots in
      // a JSON key do not count as path: "items.data->a.b" gives the segments "items" and
      // "data->a.b".
      std::size_t arrow = key.find("->");
      std::string path_part = arrow == std::string::npos ? key : key.substr(0, arrow);
      std::string json_tail = arrow == std::string::npos ? "" : key.substr(arrow);
      while (true) {
        std::size_t dot = path_part.find('.', pos);
        segs.push_back(path_part.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
        if (dot == std::string::npos) break;
        pos = dot + 1;
      }
      segs.back() += json_tail;
      if (segs.size() > kMaxDepth) fail("filter (path too deep)", key);
      std::string last = segs.back();
      segs.pop_back();
      bool negate = false;
      // In "a.not.or" the word not belongs to the keyword and must leave the segments, or it would
      // become part of the embed path.
      if ((last == "or" || last == "and") && !segs.empty() && segs.back() == "not") {
        negate = true;
        segs.pop_back();
      }
      std::string path;
      for (const auto& s : segs) {
        if (s.empty()) fail("filter", key);
        path += (path.empty() ? "" : ".") + s;
      }
      Level& level = q.level(path);
      // These last segments are keywords and are tested before columns; whatever is none of them
      // is a filter on a column.
      if (last == "order") {
        auto terms = parse_order(value);
        // parse_order has its own guard and returns a Result, so its error is thrown again to
        // leave through the guard of this function.
        if (!terms.ok()) throw ParseFailure{terms.error()};
        // A repeated order, limit or offset replaces the earlier one, whereas filters accumulate.
        level.order = terms.value();
      } else if (last == "limit" || last == "offset") {
        auto n = parse_count(value);
        if (!n) fail(last, value);
        (last == "limit" ? level.limit : level.offset) = n;
      } else if (last == "or" || last == "and") {
        LogicNode node;
        node.leaf = false;
        node.is_or = last == "or";
        node.negate = negate;
        // The group is the parameter's whole value, so depth starts again at 0 here.
        node.children = logic_list(value, 0);
        level.filters.push_back(std::move(node));
      } else {
        LogicNode node;
        // "items.qty=gt.5" arrives here with the level "items", the field qty and the value
        // "gt.5".
        node.condition = make_condition(last, value, false);
        level.filters.push_back(std::move(node));
      }
    }
    return q;
  });
}

}  // namespace vq::rest
