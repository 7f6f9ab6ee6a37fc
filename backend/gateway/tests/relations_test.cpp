/*
 * Checks how an embed named in a query is resolved to a relationship between tables, and what the
 * error says when there is none or more than one. The tests build a small catalog in memory, so no
 * database is needed, and ask find_relationship for a parent, a relation name and an optional
 * hint. A single match gives the kind, the target and whether at most one row comes back. Several
 * matches give status 300 with the candidates, and no match gives status 400, with a similar name
 * suggested when one is near.
 */
#include "rest/relations.hpp"

#include <gtest/gtest.h>

using namespace vq::rest;
using vq::db::Catalog;

namespace {

// Films and actors joined by roles; orders with two keys to addresses; a view of films; people who
// report to people; a function giving a film's premieres.
Catalog fixture() {
  Catalog c;
  // The first entry of keys doubles as the primary key, so it must exist even for a view. A view
  // keeps its unique keys but gets no primary key.
  auto table = [&](const std::string& name, std::vector<std::string> cols,
                   std::vector<std::vector<std::string>> keys, bool view = false) {
    vq::db::Table t;
    t.name = name;
    for (auto& col : cols) t.columns.push_back({col, "int", false});
    t.unique_keys = keys;
    if (!view) t.primary_key = keys.front();
    t.is_view = view;
    c.tables[name] = t;
  };
  table("films", {"id", "title"}, {{"id"}});
  table("actors", {"id", "name"}, {{"id"}});
  // The primary key is made of both foreign key columns, which is what makes roles a join table
  // between films and actors.
  table("roles", {"film_id", "actor_id", "character"}, {{"film_id", "actor_id"}});
  // The foreign key column is also the whole primary key, so a film has at most one row here and
  // the reverse relationship is to-one.
  table("technical_specs", {"film_id", "camera"}, {{"film_id"}});
  table("addresses", {"id"}, {{"id"}});
  table("orders", {"id", "billing_id", "shipping_id"}, {{"id"}});
  table("films_view", {"film", "title"}, {{"film"}}, true);
  table("people", {"id", "boss_id"}, {{"id"}});
  table("premieres", {"id", "film_id"}, {{"id"}});
  // Its two keys are unique but not its primary key: not a join table.
  table("fans", {"id", "film_id", "actor_id"}, {{"id"}, {"film_id", "actor_id"}});
  // roles_film_id_fkey appears twice, once for films and once for films_view, so that the view can
  // be embedded like the table it shows. An embed that names only the column film_id therefore has
  // two matches.
  c.foreign_keys = {
      {"roles_film_id_fkey", "roles", {"film_id"}, "films", {"id"}},
      {"roles_actor_id_fkey", "roles", {"actor_id"}, "actors", {"id"}},
      {"technical_specs_film_id_fkey", "technical_specs", {"film_id"}, "films", {"id"}},
      {"billing", "orders", {"billing_id"}, "addresses", {"id"}},
      {"shipping", "orders", {"shipping_id"}, "addresses", {"id"}},
      {"roles_film_id_fkey", "roles", {"film_id"}, "films_view", {"film"}},
      {"people_boss_id_fkey", "people", {"boss_id"}, "people", {"id"}},
      {"fans_film_id_fkey", "fans", {"film_id"}, "films", {"id"}},
      {"fans_actor_id_fkey", "fans", {"actor_id"}, "actors", {"id"}},
  };
  vq::db::Function f;
  f.name = "premieres_of";
  // The single argument is a row of films, which lets the function act as a relationship starting
  // from that table.
  f.args = {{"", "films", false, "films"}};
  f.returns_set = true;
  f.returns_table = "premieres";
  c.functions.emplace(f.name, f);
  // The copy differs in its name and in rows = 1. It still returns a set, so the row estimate is
  // what makes first_premiere to-one.
  vq::db::Function one = f;
  one.name = "first_premiere";
  one.rows = 1;
  c.functions.emplace(one.name, one);
  return c;
}

}  // namespace

TEST(Relations, FindsEachKindOfRelationship) {
  Catalog cat = fixture();
  using K = Relationship::Kind;
  // A relation may be given as a table, a foreign key column or a function. The hint may be a
  // constraint (billing), a column (shipping_id) or the join table (roles).
  struct Case {
    std::string parent, relation, hint;
    K kind;
    std::string target;
    bool to_one;
  } cases[] = {
      {"roles", "films", "", K::kForward, "films", true},
      {"roles", "actor_id", "", K::kForward, "actors", true},  // by the column
      {"films", "roles", "", K::kReverse, "roles", false},
      {"films", "technical_specs", "", K::kReverse, "technical_specs", true},  // its key is the foreign key
      {"films", "actors", "", K::kJunction, "actors", false},
      {"actors", "films", "roles", K::kJunction, "films", false},
      {"actors", "films_view", "", K::kJunction, "films_view", false},  // a view as the far side
      {"films_view", "actors", "", K::kJunction, "actors", false},
      {"orders", "addresses", "billing", K::kForward, "addresses", true},
      {"addresses", "orders", "shipping_id", K::kReverse, "orders", false},
      {"people", "boss_id", "", K::kForward, "people", true},
      {"people", "people", "boss_id", K::kReverse, "people", false},
      {"films", "premieres_of", "", K::kFunction, "premieres", false},
      {"films", "first_premiere", "", K::kFunction, "premieres", true},
  };
  for (const auto& c : cases) {
    auto r = find_relationship(cat, c.parent, c.relation, c.hint);
    ASSERT_TRUE(r.ok()) << c.parent << " " << c.relation << ": " << r.error().message;
    EXPECT_EQ(r.value().kind, c.kind) << c.parent << " " << c.relation;
    EXPECT_EQ(r.value().target->name, c.target) << c.parent << " " << c.relation;
    EXPECT_EQ(r.value().to_one, c.to_one) << c.parent << " " << c.relation;
  }
  // Through the join table the relationship knows both of its keys.
  auto m2m = find_relationship(cat, "films", "actors", "").value();
  // fk leads from the join table back to the parent, films, and target_fk leads on to actors.
  // Swapping them would join on the wrong columns.
  EXPECT_EQ(m2m.junction->name, "roles");
  EXPECT_EQ(m2m.fk->name, "roles_film_id_fkey");
  EXPECT_EQ(m2m.target_fk->name, "roles_actor_id_fkey");
}

TEST(Relations, AmbiguityListsTheCandidates) {
  Catalog cat = fixture();
  // Without a hint, billing and shipping fit equally well, and the lookup refuses to choose.
  auto r = find_relationship(cat, "orders", "addresses", "");
  ASSERT_FALSE(r.ok());
  const ApiError& e = r.error();
  EXPECT_EQ(e.status, 300);
  EXPECT_EQ(e.code, "PGRST201");
  EXPECT_EQ(e.message,
            "Could not embed because more than one relationship was found for 'orders' and 'addresses'");
  // The delimiter j is needed because the text contains )" after addresses(id), which would end a
  // plain raw string early.
  const auto expected = nlohmann::json::parse(R"j([
    {"cardinality": "many-to-one", "embedding": "orders with addresses",
     "relationship": "billing using orders(billing_id) and addresses(id)"},
    {"cardinality": "many-to-one", "embedding": "orders with addresses",
     "relationship": "shipping using orders(shipping_id) and addresses(id)"}])j");
  EXPECT_EQ(*e.details, expected);
  // Each suggestion is the target and a constraint name joined by "!", ready to be used in the
  // select.
  EXPECT_EQ(
      *e.hint,
      "Try changing 'addresses' to one of the following: 'addresses!billing', 'addresses!shipping'. Find "
      "the desired relationship in the 'details' key.");

  // A key shown by a table and a view of it: the column alone names both.
  auto by_column = find_relationship(cat, "roles", "film_id", "");
  ASSERT_FALSE(by_column.ok());
  EXPECT_EQ((*by_column.error().details)[0]["embedding"], "roles with films");
  EXPECT_EQ((*by_column.error().details)[1]["embedding"], "roles with films_view");
  EXPECT_TRUE(
      find_relationship(cat, "roles", "film_id", "").error().hint->find("'films_view!roles_film_id_fkey'") !=
      std::string::npos);

  // A self-reference by its name alone.
  auto people = find_relationship(cat, "people", "people", "");
  ASSERT_FALSE(people.ok());
  // The one foreign key is found in both directions: many-to-one towards the boss and one-to-many
  // towards the reports.
  EXPECT_EQ(people.error().details->size(), 2u);
  EXPECT_EQ((*people.error().details)[1]["cardinality"], "one-to-many");
  auto m2m = find_relationship(cat, "actors", "films", "");
  ASSERT_TRUE(m2m.ok());  // roles is the only way from actors to films
}

TEST(Relations, NothingFoundSaysWhereItLooked) {
  Catalog cat = fixture();
  struct Case {
    std::string parent, relation, hint, details;
    std::optional<std::string> suggestion;
  } cases[] = {
      {"films", "actor", "",
       "Searched for a foreign key relationship between 'films' and 'actor' in the schema 'public', but no "
       "matches were found.",
       "Perhaps you meant 'actors' instead of 'actor'."},
      {"films", "addresses", "", "", std::nullopt},  // no near name: no suggestion
      {"orders", "addresses", "delivery",
       "Searched for a foreign key relationship between 'orders' and 'addresses' using the hint 'delivery' "
       "in "
       "the schema 'public', but no matches were found.",
       std::nullopt},
      {"nowhere", "films", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = find_relationship(cat, c.parent, c.relation, c.hint);
    ASSERT_FALSE(r.ok()) << c.relation;
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().code, "PGRST200");
    EXPECT_EQ(r.error().message, "Could not find a relationship between '" + c.parent + "' and '" +
                                     c.relation + "' in the schema cache");
    // An empty details field in a case means the text is not checked, not that it must be empty.
    if (!c.details.empty()) {
      EXPECT_EQ(*r.error().details, c.details);
    }
    // This is checked in every case: nullopt demands that the error carries no hint.
    EXPECT_EQ(r.error().hint, c.suggestion) << c.relation;
  }
}

// A suggestion needs a small difference: "actores" is one letter away from "actors". Nothing near,
// or an empty list, gives nullopt.
TEST(Relations, ClosestNameOnlyWhenNear) {
  std::vector<std::string> names = {"actors", "roles", "technical_specs"};
  EXPECT_EQ(closest_name("actores", names), "actors");
  EXPECT_EQ(closest_name("technical_spec", names), "technical_specs");
  EXPECT_EQ(closest_name("zzz", names), std::nullopt);
  EXPECT_EQ(closest_name("anything", {}), std::nullopt);
}
