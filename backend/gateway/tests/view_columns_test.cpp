#include "db/view_columns.hpp"

#include <gtest/gtest.h>

using vq::db::ColumnOrigin;
using vq::db::view_column_origins;

namespace {

// `select s."a (b}", 1 as uno, s.id from (select id, nombre as "a (b}" from personas) s` as PostgreSQL 15
// stores it, cut to the fields that matter: the subquery's own target list comes first, inside the range
// table, and names are escaped or quoted.
constexpr const char* kSubquery =
    R"(({QUERY :commandType 1 :utilityStmt <> :cteList <> :rtable ({RANGETBLENTRY :alias {ALIAS )"
    R"(:aliasname old :colnames <>} :eref {ALIAS :aliasname old :colnames ("a\ \(b\}" "uno" "id")} )"
    R"(:rtekind 0 :relid 17885} {RANGETBLENTRY :alias {ALIAS :aliasname s :colnames <>} :rtekind 1 )"
    R"(:subquery {QUERY :commandType 1 :rtable <> :targetList ({TARGETENTRY :expr {VAR :varno 1 )"
    R"(:varattno 1 :location 7} :resno 1 :resname id :ressortgroupref 0 :resorigtbl 17823 :resorigcol 1 )"
    R"(:resjunk false} {TARGETENTRY :expr {VAR :varno 1 :varattno 2} :resno 2 :resname a\ \(b\} )"
    R"(:ressortgroupref 0 :resorigtbl 17823 :resorigcol 2 :resjunk false}) :override 0}}) )"
    R"(:jointree {FROMEXPR :fromlist ({RANGETBLREF :rtindex 4}) :quals <>} :targetList ({TARGETENTRY )"
    R"(:expr {VAR :varno 4 :varattno 2} :resno 1 :resname a\ \(b\} :ressortgroupref 0 :resorigtbl 17823 )"
    R"(:resorigcol 2 :resjunk false} {TARGETENTRY :expr {CONST :consttype 23 :constlen 4 :constbyval true )"
    R"(:constisnull false :location 22 :constvalue 4 [ 1 0 0 0 0 0 0 0 ]} :resno 2 :resname uno )"
    R"(:ressortgroupref 0 :resorigtbl 0 :resorigcol 0 :resjunk false} {TARGETENTRY :expr {VAR :varno 4 )"
    R"(:varattno 1} :resno 3 :resname id :ressortgroupref 0 :resorigtbl 17823 :resorigcol 1 :resjunk false} )"
    R"({TARGETENTRY :expr {VAR :varno 4 :varattno 1} :resno 4 :resname ctid :ressortgroupref 0 )"
    R"(:resorigtbl 17823 :resorigcol 1 :resjunk true}) :override 0 :onConflict <>}))";

}  // namespace

TEST(ViewColumns, OnlyTheOutermostQueryAndPlainReferencesCount) {
  // Column 2 is computed and column 4 is junk: neither shows a column of the table.
  std::vector<ColumnOrigin> expected = {{1, 17823, 2}, {3, 17823, 1}};
  EXPECT_EQ(view_column_origins(kSubquery), expected);
}

TEST(ViewColumns, AnythingElseGivesNothing) {
  for (const char* text : {"", "({QUERY :commandType 1 :targetList <> :override 0})", "not a tree",
                           "({QUERY :targetList ({TARGETENTRY :resno 1 :resorigtbl 5", "(((((", "}}}))))"}) {
    EXPECT_TRUE(view_column_origins(text).empty()) << text;
  }
}
