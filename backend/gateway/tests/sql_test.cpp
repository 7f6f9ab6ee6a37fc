/*
 * Checks the SQL text and bound parameters that the REST layer produces, without any database.
 * Each test builds a small catalog by hand, turns a query string into a Query, passes both to one
 * of the builders and inspects the statement or error that comes back. SQL is compared by
 * fragments, request values are looked for among the parameters, and refusals are compared by HTTP
 * status or error code. The fragments spell out aliases such as t0 and e1 and the exact spacing,
 * so a change in the layout of the generated text breaks these tests even when its meaning stays
 * the same.
 */
#include "rest/sql.hpp"

#include <gtest/gtest.h>

using namespace vq::rest;
using vq::db::Catalog;
using vq::db::Column;

namespace {

Catalog fixture() {
  Catalog c;
  // Column types depend on the name alone: metadata becomes jsonb and everything else text, even
  // created_at and enabled. The third Column member is true only for a column called id, so it is
  // false throughout chat_read_state.
  auto table = [&](const std::string& name, std::vector<std::string> cols, std::vector<std::string> pk) {
    vq::db::Table t;
    t.name = name;
    for (auto& col : cols)
      t.columns.push_back(Column{col, col == "metadata" ? "jsonb" : "text", col == "id"});
    t.primary_key = pk;
    // The primary key is entered a second time as a unique key, so each table has exactly one
    // entry in that list.
    t.unique_keys.push_back(pk);
    c.tables[name] = t;
  };
  table("sw_institutions", {"id", "name", "enabled"}, {"id"});
  table("sw_users", {"id", "institution_id", "name", "email", "enabled", "created_at", "auth_id"}, {"id"});
  table("chat_threads", {"id", "title", "last_message_at", "metadata"}, {"id"});
  table("chat_messages", {"id", "thread_id", "sender_id", "content", "metadata", "created_at", "reply_to"},
        {"id"});
  // This is the one table with a two-column key; the upsert test names both columns in
  // on_conflict.
  table("chat_read_state", {"thread_id", "user_id", "last_read_at", "manually_unread"},
        {"thread_id", "user_id"});
  // Each entry gives the constraint name, the table with its columns, then the referenced table
  // with its columns. The last one points chat_messages at itself, so embedding that table in
  // itself could mean the message replied to or the replies, and the catalog test expects it to be
  // refused as ambiguous.
  c.foreign_keys = {
      {"sw_users_institution_fk", "sw_users", {"institution_id"}, "sw_institutions", {"id"}},
      {"chat_messages_thread_fk", "chat_messages", {"thread_id"}, "chat_threads", {"id"}},
      {"chat_messages_sender_fk", "chat_messages", {"sender_id"}, "sw_users", {"id"}},
      {"chat_messages_reply_fk", "chat_messages", {"reply_to"}, "chat_messages", {"id"}},
  };
  vq::db::Function f;
  f.name = "chat_get_unread_counts";
  // The third member says whether a caller may leave the argument out. Both are required here, so
  // a call with p_user_id alone is refused further down, while p_note of the second function may
  // be missing.
  f.args = {{"p_user_id", "uuid", false, ""}, {"p_institution_id", "uuid", false, ""}};
  f.returns_set = true;
  f.result_columns = {{"thread_id", "uuid", false},
                      {"unread_count", "integer", false},
                      {"manually_unread", "boolean", false}};
  c.functions.emplace(f.name, f);
  vq::db::Function g;
  g.name = "sw_desktop_app_link_velmo";
  g.args = {{"p_installation_id", "uuid", false, ""}, {"p_note", "text", true, ""}};
  g.return_type = "text";
  c.functions.emplace(g.name, g);
  return c;
}

// Takes a raw query string through both stages, splitting into pairs and then interpreting them. A
// string that splits but cannot be interpreted marks the test as failed and gives an empty Query,
// so the caller still runs on.
Query parse(const std::string& qs) {
  auto params = vq::http::parse_query(qs);
  EXPECT_TRUE(params);
  auto q = parse_query(*params);
  EXPECT_TRUE(q.ok()) << qs;
  return q.ok() ? q.value() : Query{};
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Flattens the bound parameters into plain strings that can be searched; a parameter without a
// value appears as the text <null>.
std::vector<std::string> values(const Statement& s) {
  std::vector<std::string> out;
  for (const auto& p : s.params) out.push_back(p.value_or("<null>"));
  return out;
}

}  // namespace

TEST(SqlBuild, ReadWithFiltersOrderWindowAndCount) {
  Catalog cat = fixture();
  // The escaped key decodes to metadata->>uploading, a filter on a field inside the JSON column.
  // The final true asks for the total as well, which the count subselect checked below delivers.
  auto st = build_read(cat, "chat_messages",
                       parse("select=id,content&thread_id=eq.T1&metadata-%3E%3Euploading=eq.true"
                             "&order=created_at.desc,id.desc&limit=51&offset=5"),
                       true);
  ASSERT_TRUE(st.ok()) << st.error().message;
  const auto& s = st.value();
  // The fragment stops at the dollar sign because the number after it depends on how many values
  // were bound earlier.
  EXPECT_TRUE(contains(s.sql, "FROM \"public\".\"chat_messages\" t0 WHERE (t0.\"thread_id\" = $"));
  EXPECT_TRUE(contains(s.sql, "(t0.\"metadata\"->>$"));
  EXPECT_TRUE(contains(s.sql, "ORDER BY t0.\"created_at\" DESC, t0.\"id\" DESC LIMIT $"));
  EXPECT_TRUE(contains(s.sql, "(SELECT count(*) FROM \"public\".\"chat_messages\" t0 WHERE"));
  auto v = values(s);
  // Output names such as id and content are expected among the parameters too, beside the filter
  // values, the JSON key, the limit and the offset. Only presence is checked, not position.
  for (const char* want : {"id", "content", "T1", "uploading", "true", "51", "5"}) {
    EXPECT_NE(std::find(v.begin(), v.end(), want), v.end()) << want;
  }
}

TEST(SqlBuild, EmbedsToOneToManyInnerAndEmbeddedFilters) {
  Catalog cat = fixture();
  // With !inner, a user whose institution fails the embedded filter must drop out of the result
  // altogether. Filtering inside the embed would only empty the nested object, so the outer WHERE
  // needs an EXISTS with the same join.
  auto st = build_read(cat, "sw_users",
                       parse("select=id,name,sw_institutions!inner(name)&sw_institutions.enabled=eq.true"
                             "&auth_id=eq.A&order=created_at.asc"),
                       false);
  ASSERT_TRUE(st.ok()) << st.error().message;
  const auto& s = st.value();
  EXPECT_TRUE(contains(
      s.sql,
      "EXISTS (SELECT 1 FROM \"public\".\"sw_institutions\" e1 WHERE e1.\"id\" = t0.\"institution_id\""));
  EXPECT_TRUE(contains(s.sql, "LIMIT 1)"));  // to-one embed yields an object

  // The foreign key sits on chat_messages, so from chat_threads the relation runs to many rows and
  // yields an array. json_agg gives null over no rows, which coalesce turns into an empty array.
  // The order and limit carry the chat_messages prefix and so must act on e1, inside the embed,
  // and not on the threads.
  auto many = build_read(
      cat, "chat_threads",
      parse("select=id,chat_messages(id,content)&chat_messages.order=created_at.desc&chat_messages.limit=2"),
      false);
  ASSERT_TRUE(many.ok()) << many.error().message;
  EXPECT_TRUE(contains(many.value().sql, "coalesce(json_agg(e1_r.j), '[]')"));
  EXPECT_TRUE(contains(many.value().sql, "e1.\"thread_id\" = t0.\"id\""));
  EXPECT_TRUE(contains(many.value().sql, "ORDER BY e1.\"created_at\" DESC LIMIT"));

  // The embed is named by its foreign key column instead of a table, with sender as the output
  // name; the catalog has to lead from sender_id to sw_users.
  auto by_column = build_read(cat, "chat_messages", parse("select=id,sender:sender_id(name)"), false);
  ASSERT_TRUE(by_column.ok()) << by_column.error().message;
  EXPECT_TRUE(
      contains(by_column.value().sql, "FROM \"public\".\"sw_users\" e1 WHERE e1.\"id\" = t0.\"sender_id\""));
}

TEST(SqlBuild, CatalogDecidesWhatExists) {
  Catalog cat = fixture();
  struct Case {
    std::string table, query;
    int status;
    std::string code;
  };
  // These queries are all meant to parse, since parse would fail the test otherwise, so each
  // refusal comes from build_read. An unknown column gives 42703 whether it stands in select, a
  // filter, order or a logic tree. The last row decodes to a;drop table x, which is treated as one
  // more unknown column name.
  const Case cases[] = {
      {"nope", "", 404, "PGRST205"},
      {"chat_messages", "select=nope", 400, "42703"},
      {"chat_messages", "nope=eq.1", 400, "42703"},
      {"chat_messages", "order=nope.desc", 400, "42703"},
      {"chat_messages", "or=(id.eq.1,nope.eq.2)", 400, "42703"},
      {"chat_messages", "select=id,sw_institutions(name)", 400, "PGRST200"},
      {"chat_messages", "select=id,chat_messages(id)", 300, "PGRST201"},  // self reference: ambiguous
      {"chat_messages", "select=id::regclass", 400, "PGRST100"},
      {"chat_messages", "other.id=eq.1", 400, "PGRST108"},
      {"chat_messages", "a%3Bdrop%20table%20x=eq.1", 400, "42703"},
  };
  for (const auto& c : cases) {
    auto st = build_read(cat, c.table, parse(c.query), false);
    ASSERT_FALSE(st.ok()) << c.query;
    EXPECT_EQ(st.error().status, c.status) << c.query;
    EXPECT_EQ(st.error().code, c.code) << c.query;
  }
}

TEST(SqlBuild, RequestTextNeverReachesSqlText) {
  Catalog cat = fixture();
  // The samples try to close a string literal, imitate a quoted identifier, imitate a placeholder,
  // use multi-byte UTF-8 and use sheer length.
  const std::string hostile[] = {"x'); DROP TABLE sw_users; --", "\"t0\".\"id\"", "$1", "\xF0\x9F\x92\xA3",
                                 std::string(5000, 'q')};
  // Escapes every byte, so an & or = in a sample cannot split the query string; x becomes %78. The
  // buffer holds the percent sign, two digits and the closing zero. Reading bytes as unsigned char
  // matters, since a negative char would be widened and print more than two digits.
  auto encode = [](const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
    return out;
  };
  for (const auto& h : hostile) {
    // Inside lists and logic trees the value is quoted, with backslash escapes, as PostgREST reads it.
    std::string quoted = "\"";
    for (char c : h) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
    // The plain form goes where the value runs to the end of its parameter, and the quoted form
    // goes into the list and the logic tree, where a bare comma or parenthesis would end the value
    // early.
    std::string enc = encode(h), qenc = encode(quoted);
    auto st =
        build_read(cat, "chat_messages",
                   parse("select=id,alias%3Acontent&content=ilike.*" + enc + "*&id=in.(" + qenc +
                         ",b)&or=(content.eq." + qenc + ",metadata.is.null)&metadata-%3E%3E" + enc + "=eq.x"),
                   false);
    ASSERT_TRUE(st.ok()) << st.error().message;
    // The sample $1 is left out because the statement's own placeholders contain that text.
    if (h != "$1") {
      EXPECT_FALSE(contains(st.value().sql, h)) << h;
    }
    auto v = values(st.value());
    // Only parameters equal to the whole sample count, so the ilike pattern, which has wildcards
    // around it, does not add to the number.
    EXPECT_GE(std::count(v.begin(), v.end(), h), 2)
        << h;  // in-list and or-tree (and the JSON key unless quoted)
  }
}

TEST(SqlBuild, InsertUpsertAndMissingDefault) {
  Catalog cat = fixture();
  WriteOptions opt;
  opt.returning = true;
  opt.resolution = WriteOptions::Resolution::kMerge;
  auto st =
      build_insert(cat, "chat_read_state", parse("on_conflict=thread_id,user_id&select=*"),
                   nlohmann::json{{"thread_id", "T"}, {"user_id", "U"}, {"manually_unread", false}}, opt);
  ASSERT_TRUE(st.ok()) << st.error().message;
  const auto& s = st.value();
  EXPECT_TRUE(contains(s.sql, "ON CONFLICT (\"thread_id\", \"user_id\") DO UPDATE SET "));
  // The column outside the key takes its value from the incoming row, which PostgreSQL calls
  // EXCLUDED.
  EXPECT_TRUE(contains(s.sql, "\"manually_unread\" = EXCLUDED.\"manually_unread\""));
  EXPECT_TRUE(contains(s.sql, "RETURNING t0.*"));
  // A single object is bound as an array of one row, the same form as a bulk insert.
  // nlohmann::json keeps object keys sorted, so manually_unread comes first although it was given
  // last.
  EXPECT_EQ(s.params[0].value(), R"([{"manually_unread":false,"thread_id":"T","user_id":"U"}])");

  // The options are changed in place, so these settings also apply to the two refused bodies at
  // the end of the test.
  opt.resolution = WriteOptions::Resolution::kIgnore;
  opt.returning = false;
  opt.missing_default = true;
  // No on_conflict is given, so the conflict target has to come from the table's key, id. The
  // columns parameter, with its names in quotes, fixes the order of the values as id, then
  // content. The first row has no id and gets DEFAULT there, while the second supplies both.
  auto ignore =
      build_insert(cat, "chat_messages", parse("columns=%22id%22,%22content%22"),
                   nlohmann::json::array({{{"content", "a"}}, {{"id", "X"}, {"content", "b"}}}), opt);
  ASSERT_TRUE(ignore.ok());
  // Even without representation an upsert reports how many of its rows were new.
  EXPECT_EQ(ignore.value().shape, Statement::Shape::kRows);
  EXPECT_TRUE(contains(ignore.value().sql, "count(*) FILTER (WHERE \"_vq_inserted\") FROM _w"));
  EXPECT_TRUE(contains(ignore.value().sql, "ON CONFLICT (\"id\") DO NOTHING"));
  // A key a row leaves out takes the column's own default, whatever kind of default that is.
  EXPECT_TRUE(contains(ignore.value().sql,
                       "VALUES (DEFAULT, (SELECT (_rows._p).\"content\" FROM _rows WHERE _rows._n = 1)), "
                       "((SELECT (_rows._p).\"id\" FROM _rows WHERE _rows._n = 2), "));

  // An unknown key in the body has its own code, PGRST204, where an unknown column in the query
  // string gives 42703.
  auto unknown = build_insert(cat, "chat_messages", parse(""), nlohmann::json{{"nope", 1}}, opt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().code, "PGRST204");
  // Rows must be objects, because bare numbers carry no column names.
  auto scalar = build_insert(cat, "chat_messages", parse(""), nlohmann::json::array({1, 2}), opt);
  ASSERT_FALSE(scalar.ok());
  EXPECT_EQ(scalar.error().status, 400);
}

TEST(SqlBuild, UpdateDeleteAndCalls) {
  Catalog cat = fixture();
  WriteOptions opt;
  opt.returning = true;
  // SET lists just the column present in the body and reads its value from the bound document
  // through _b, so the JSON never becomes part of the SQL text.
  auto up = build_update(cat, "chat_messages", parse("id=eq.M&select=id,metadata"),
                         nlohmann::json{{"metadata", {{"uploading", false}}}}, opt);
  ASSERT_TRUE(up.ok()) << up.error().message;
  EXPECT_TRUE(contains(
      up.value().sql,
      "UPDATE \"public\".\"chat_messages\" AS t0 SET \"metadata\" = (_b._p).\"metadata\" FROM _b WHERE"));
  auto del = build_delete(cat, "chat_messages", parse("id=in.(1,2)&select=id"), opt);
  ASSERT_TRUE(del.ok());
  EXPECT_TRUE(
      contains(del.value().sql, "DELETE FROM \"public\".\"chat_messages\" AS t0 WHERE (t0.\"id\" IN ($"));

  // The arguments travel as one JSON document, which json_to_record unpacks with the declared
  // types before they are passed by name. Either column order is accepted, because names and not
  // positions tie the record to the function's arguments.
  auto call =
      build_call(cat, "chat_get_unread_counts", nlohmann::json{{"p_user_id", "U"}, {"p_institution_id", "I"}},
                 parse("order=thread_id"), false);
  ASSERT_TRUE(call.ok()) << call.error().message;
  EXPECT_TRUE(contains(call.value().sql,
                       "json_to_record($1::json) AS _x(\"p_institution_id\" uuid, \"p_user_id\" uuid)") ||
              contains(call.value().sql, "AS _x(\"p_user_id\" uuid, \"p_institution_id\" uuid)"));
  EXPECT_TRUE(
      contains(call.value().sql, "\"public\".\"chat_get_unread_counts\"(\"p_user_id\" := _a.\"p_user_id\""));

  // Leaves out p_note, which the fixture marks as optional, and expects a scalar shape because
  // this function returns a plain text and no set.
  auto scalar = build_call(cat, "sw_desktop_app_link_velmo", nlohmann::json{{"p_installation_id", "X"}},
                           parse(""), false);
  ASSERT_TRUE(scalar.ok());
  EXPECT_EQ(scalar.value().shape, Statement::Shape::kScalar);

  // The first body lacks a required argument and the second has one that the function does not
  // declare; both count as no matching function.
  for (const auto& args : {nlohmann::json{{"p_user_id", "U"}},
                           nlohmann::json{{"p_user_id", "U"}, {"p_institution_id", "I"}, {"x", 1}}}) {
    auto bad = build_call(cat, "chat_get_unread_counts", args, parse(""), false);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, "PGRST202");
  }
  EXPECT_EQ(build_call(cat, "nope", nlohmann::json::object(), parse(""), false).error().status, 404);
}
