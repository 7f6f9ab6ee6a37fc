/*
 * Checks how a REST query string becomes the structures the rest of the gateway works on. A local
 * helper splits and decodes the URL parameters and passes them to the query parser, so
 * percent-escapes are gone before filters and trees are read; some select tests call parse_select
 * directly on plain text. The result holds one select list plus a set of levels: levels[0] is the
 * requested table, and a key prefix such as "u." puts a filter, order or limit on a level of that
 * name, found with find_level. Filter indexes in the checks follow the order of parameters in the
 * string.
 */
#include "rest/query.hpp"

#include <gtest/gtest.h>

using namespace vq::rest;

namespace {
// Gives both stages one error type: a string that cannot be split into parameters becomes a 400
// ApiError, so a test can check the status without knowing which stage refused.
Result<Query> parse(const std::string& qs) {
  auto params = vq::http::parse_query(qs);
  if (!params) return ApiError{400, "PGRST100", "bad query", {}, {}};
  return parse_query(*params);
}
}  // namespace

TEST(QueryParse, SelectWithAliasesCastsJsonAndEmbeds) {
  auto s = parse_select(
      "id,name:title,metadata->>reference_id,n::text,sw_institutions!inner(name,enabled),"
      "sender:sw_users!sender_id(*)");
  ASSERT_TRUE(s.ok());
  const auto& v = s.value();
  // Only commas outside parentheses separate items, so "name,enabled" stays inside its embed and
  // the count is six, not seven.
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].field.column, "id");
  EXPECT_EQ(v[1].alias, "name");
  EXPECT_EQ(v[1].field.column, "title");
  EXPECT_EQ(v[2].field.column, "metadata");
  ASSERT_EQ(v[2].field.json.size(), 1u);
  // The double arrow ->> marks the step as giving text.
  EXPECT_TRUE(v[2].field.json[0].as_text);
  EXPECT_EQ(v[2].field.json[0].key, "reference_id");
  EXPECT_EQ(v[3].cast, "text");
  EXPECT_EQ(v[4].kind, SelectItem::Kind::kEmbed);
  // After the "!", the word inner sets a flag, while another word, as in sw_users!sender_id, is
  // kept as the hint that picks the relationship.
  EXPECT_TRUE(v[4].inner);
  EXPECT_EQ(v[4].children.size(), 2u);
  EXPECT_EQ(v[5].alias, "sender");
  EXPECT_EQ(v[5].relation, "sw_users");
  EXPECT_EQ(v[5].hint, "sender_id");
  EXPECT_EQ(v[5].children[0].kind, SelectItem::Kind::kStar);
}

TEST(QueryParse, FiltersOfEveryOperator) {
  auto q = parse(
      "a=eq.x+y&b=neq.2&c=lt.3&d=lte.4&e=gt.2024-01-01T00:00:00%2B00:00&f=gte.1&n=like.%25foo%25"
      "&m=ilike.Bar*&s=in.(plain,%22has,comma%22,has%22quote,%22p(x)%22,7,null)&a2=is.null&b2=not.is.null"
      "&tags=cs.%7Ba,b%20c%7D&meta=cs.%7B%22k%22:%22v%22%7D&metadata-%3E%3Ereference_id=eq.R1"
      "&data-%3Ea-%3E%3Eb=eq.x&sw_institutions.enabled=eq.true");
  ASSERT_TRUE(q.ok()) << q.error().message;
  const Level& top = q.value().levels[0];
  // Sixteen parameters go in but fifteen land here: the dotted key sw_institutions.enabled belongs
  // to the level of that name.
  ASSERT_EQ(top.filters.size(), 15u);
  // A bare plus decodes to a space, so the timestamp in e has to send its offset sign as %2B to
  // keep it.
  EXPECT_EQ(top.filters[0].condition.value, "x y");
  EXPECT_EQ(top.filters[4].condition.value, "2024-01-01T00:00:00+00:00");
  const auto& in = top.filters[8].condition;
  // Quotes delimit an item only when they open it. "has,comma" and "p(x)" lose theirs and keep the
  // comma and parentheses, while the quote in the middle of has"quote is an ordinary character.
  ASSERT_EQ(in.list.size(), 6u);
  EXPECT_EQ(*in.list[1], "has,comma");
  EXPECT_EQ(*in.list[2], "has\"quote");
  EXPECT_EQ(*in.list[3], "p(x)");
  // A bare null in the list is an entry without a value, not the text "null", so the optional must
  // be tested before it is read.
  EXPECT_FALSE(in.list[5].has_value());
  EXPECT_TRUE(top.filters[10].condition.negate);
  EXPECT_EQ(top.filters[11].condition.value, "{a,b c}");
  // The path data->a->>b has two steps after the column, a and b.
  EXPECT_EQ(top.filters[14].condition.field.json.size(), 2u);
  // The prefix is taken off the key: the level carries the relation's name and the filter keeps
  // just the column "enabled".
  const Level* emb = q.value().find_level("sw_institutions");
  ASSERT_TRUE(emb);
  EXPECT_EQ(emb->filters[0].condition.field.column, "enabled");
}

TEST(QueryParse, LogicTreesOrderAndWindow) {
  auto q = parse(
      "or=(created_at.lt.%222024-01-01%2000:00:00%2B00%22,and(created_at.eq.%222024-01-01%22,id.lt.%22b%22))"
      "&u.or=(a.eq.1,b.in.(1,2))&not.and=(x.is.null,y.gt.3)"
      "&order=a.asc,b.desc,c.asc.nullsfirst,metadata-%3E%3Ek.desc.nullslast&limit=51&offset=10&u.order=x&u."
      "limit=3");
  ASSERT_TRUE(q.ok()) << q.error().message << " " << q.error().details.value_or("");
  const Level& top = q.value().levels[0];
  // A whole tree counts as one filter of its level. or= and not.and= make two here, and u.or= goes
  // to level u.
  ASSERT_EQ(top.filters.size(), 2u);
  const LogicNode& orn = top.filters[0];
  EXPECT_TRUE(orn.is_or);
  // Inside a tree a comma or parenthesis would end a value, so values may be quoted; the quotes
  // are removed before the value is stored.
  EXPECT_EQ(orn.children[0].condition.value, "2024-01-01 00:00:00+00");
  EXPECT_FALSE(orn.children[1].is_or);
  EXPECT_EQ(orn.children[1].children[1].condition.value, "b");
  // The not. prefix is a flag on the node itself; the children of the and() are not rewritten.
  EXPECT_TRUE(top.filters[1].negate);
  ASSERT_EQ(top.order.size(), 4u);
  EXPECT_TRUE(top.order[1].descending);
  EXPECT_EQ(top.order[2].nulls, OrderTerm::Nulls::kFirst);
  EXPECT_EQ(top.order[3].field.json[0].key, "k");
  EXPECT_EQ(*top.limit, 51);
  EXPECT_EQ(*top.offset, 10);
  const Level* u = q.value().find_level("u");
  ASSERT_TRUE(u);
  // The comma in b.in.(1,2) belongs to the list, so the tree still has two children and the second
  // holds two values.
  EXPECT_EQ(u->filters[0].children[1].condition.list.size(), 2u);
  EXPECT_EQ(*u->limit, 3);
}

TEST(QueryParse, QuantifiersLanguagesAndQuotedNames) {
  auto q = parse(
      "t=like(any).%7BPlan*,*final%7D&u=not.ilike(all).%7Ba*%7D&v=fts(spanish).obra&w=wfts.a%20-b"
      "&r=adj.%5B1,2)&%22nombre%20completo%22=eq.x&select=id,%22nombre%20completo%22,n:%22a%20b%22-%3E%3Ek");
  ASSERT_TRUE(q.ok()) << q.error().message;
  const auto& f = q.value().levels[0].filters;
  // select is a reserved key and adds no filter, which leaves six.
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].condition.op, "like");
  EXPECT_EQ(f[0].condition.modifier, "any");
  // The pattern is stored as written: the asterisks are not translated and the braces are not
  // split at this stage.
  EXPECT_EQ(f[0].condition.value, "{Plan*,*final}");
  EXPECT_TRUE(f[1].condition.negate);
  EXPECT_EQ(f[1].condition.modifier, "all");
  // One field serves both uses of the parentheses: a quantifier such as any for like, a language
  // for fts. It is empty when there are none, as for wfts below.
  EXPECT_EQ(f[2].condition.modifier, "spanish");
  EXPECT_EQ(f[3].condition.op, "wfts");
  EXPECT_EQ(f[3].condition.modifier, "");
  EXPECT_EQ(f[4].condition.op, "adj");
  EXPECT_EQ(f[5].condition.field.column, "nombre completo");
  const auto& s = q.value().select;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].field.column, "nombre completo");
  EXPECT_EQ(s[2].alias, "n");
  // The alias ends at the colon outside the quotes, and the JSON path starts after the closing
  // quote, so n:"a b"->>k splits into three parts.
  EXPECT_EQ(s[2].field.column, "a b");
  EXPECT_EQ(s[2].field.json.at(0).key, "k");
}

// Nesting has to be cut off by a limit, since a recursive parser would otherwise use stack in
// proportion to the input. The limits have a near side too: embeds four deep are refused, while
// a(b(c(id))) at the end, three deep, must parse.
TEST(QueryParse, HostileInputGivesParseErrors) {
  const std::string deep_or = "or=" + std::string(200, '(') + "a.eq.1" + std::string(200, ')');
  std::string deep_and = "a.eq.1";
  // Every turn wraps the previous text once more, starting with and(a.eq.1,b.eq.2), so the result
  // is forty calls deep.
  for (int i = 0; i < 40; ++i) deep_and = "and(" + deep_and + ",b.eq.2)";
  std::string deep_select = "x";
  for (int i = 0; i < 40; ++i) deep_select = "t(" + deep_select + ")";
  // Order matters at the end only: the last entry is the one that must parse, so new bad inputs go
  // before it.
  const std::string cases[] = {
      "a=eq",                       // no value separator
      "a=zz.1",                     // unknown operator
      "a=is(any).null",             // a quantifier where none applies
      "a=eq(some).{1}",             // an unknown quantifier
      "a=fts().x",                  // an empty language
      "select=%22%22",              // an empty quoted name
      "select=%22a%22b",            // text after a quoted name
      "a=in.1,2",                   // in without list
      "a=in.(1,2",                  // unbalanced
      "a=is.maybe",                 // bad is value
      "or=(a.eq.1",                 // unbalanced tree
      "or=()",                      // empty tree
      "or=(a)",                     // leaf without operator
      "or=(a.eq.%22unterminated)",  // open quote
      deep_or,                      // nesting
      "or=(" + deep_and + ")",      // nesting through and()
      "select=" + deep_select,      // nesting through embeds
      "select=a(b(c(d(id))))",      // embeds four deep: each level multiplies the joins
      "select=a(id),b(id),c(id),d(id),e(id),f(id),g(id),h(id),i(id),j(id),k(id),l(id),m(id)",  // 13 embeds
      "select=a,,b",                                                                           // empty item
      "select=a(",                                                                             // broken embed
      "select=...t",                   // spread of a column
      "select=x:...t(a)",              // aliased spread
      "order=a.sideways",              // bad direction
      "order=a.asc.nullsfirst.extra",  // too many parts
      "limit=-1",                      // negative
      "limit=1e3",                     // not an integer
      "offset=99999999999999999999",   // too long
      "a-%3E=eq.1",                    // empty json key
      ".a=eq.1",                       // empty embed name
      "a;drop%20table%20x=eq.1'",      // odd but parseable name is fine here, refused by the catalog later
  };
  // Stops one short of the end to leave out that last entry.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
    auto q = parse(cases[i]);
    ASSERT_FALSE(q.ok()) << cases[i];
    EXPECT_EQ(q.error().status, 400) << cases[i];
  }
  EXPECT_TRUE(parse(cases[std::size(cases) - 1]).ok());
  // What the client asks for stays well inside the limits.
  EXPECT_TRUE(parse("select=a(b(c(id))),d(id),e!inner(id)").ok());
}

TEST(QueryParse, LongValuesAndUnicodeAreKeptVerbatim) {
  std::string long_value(100000, 'x');
  auto q =
      parse("a=eq." + long_value + "&b=eq.%F0%9F%91%8D%3B'%22)--&c=in.(%22%E2%9D%A4%EF%B8%8F%22,%22;%22)");
  ASSERT_TRUE(q.ok());
  const Level& top = q.value().levels[0];
  EXPECT_EQ(top.filters[0].condition.value.size(), 100000u);
  // The bytes of the emoji and the SQL punctuation come through unchanged; nothing is escaped or
  // stripped while parsing.
  EXPECT_EQ(top.filters[1].condition.value, "\xF0\x9F\x91\x8D;'\")--");
  // This semicolon was sent unescaped, which shows that it does not separate parameters as & does.
  EXPECT_EQ(*top.filters[2].condition.list[1], ";");
}

TEST(QueryParse, AggregatesAndWhatOnlyLooksLikeThem) {
  // A cast before the aggregate and one after it are kept apart: total:amount::numeric.avg()::int
  // gives cast "numeric" and aggregate_cast "int". In "a.b".min() the quoted dot is part of the
  // column name, and count() alone leaves the column empty.
  struct Case {
    std::string select;
    std::string alias, column, cast, aggregate, aggregate_cast;
  } cases[] = {
      {"amount.sum()", "", "amount", "", "sum", ""},
      {"count()", "", "", "", "count", ""},
      {"n:count()::text", "n", "", "", "count", "text"},
      {"total:amount::numeric.avg()::int", "total", "amount", "numeric", "avg", "int"},
      {"metadata->>size::int.max()", "", "metadata", "int", "max", ""},
      {"\"a.b\".min()", "", "a.b", "", "min", ""},
  };
  for (const auto& c : cases) {
    auto s = parse_select(c.select);
    ASSERT_TRUE(s.ok()) << c.select;
    const SelectItem& i = s.value().at(0);
    EXPECT_EQ(i.kind, SelectItem::Kind::kField) << c.select;
    EXPECT_EQ(i.alias, c.alias) << c.select;
    EXPECT_EQ(i.field.column, c.column) << c.select;
    EXPECT_EQ(i.cast, c.cast) << c.select;
    EXPECT_EQ(i.aggregate, c.aggregate) << c.select;
    EXPECT_EQ(i.aggregate_cast, c.aggregate_cast) << c.select;
  }
  // An empty embed named like a function stays an embed; only count() stands alone.
  for (const char* embed : {"max()", "notas()", "notas!inner()"}) {
    auto s = parse_select(embed);
    ASSERT_TRUE(s.ok()) << embed;
    EXPECT_EQ(s.value()[0].kind, SelectItem::Kind::kEmbed) << embed;
  }
  // Refused are an empty cast after the aggregate, text after its parentheses and an aggregate
  // with an empty column before the dot.
  for (const char* bad : {"amount.sum()::", "amount.sum()x", ".sum()"})
    EXPECT_FALSE(parse_select(bad).ok()) << bad;
  // The search goes into embeds, so a count() inside notas is found even though the top level has
  // none.
  EXPECT_FALSE(uses_aggregates(parse_select("id,notas(titulo)").value()));
  EXPECT_TRUE(uses_aggregates(parse_select("id,notas(titulo,count())").value()));
}
