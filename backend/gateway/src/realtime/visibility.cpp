/*
 * Decides, by asking the database, what a caller may see or use. Row checks cover changes from the
 * feed: an inserted or updated row is read back as the caller, while a deleted one is tested
 * against the table's policies using its old values. Topic checks cover joins and broadcasts on
 * guarded public and private topics. The deciding queries run through exists_as(), which takes on
 * the caller's role and claims for one read-only transaction and treats a failure as a refusal.
 */
#include "realtime/visibility.hpp"

#include <algorithm>

#include "rest/sql.hpp"

namespace vq::realtime {
namespace {

// Gives the plain text form of a value. Strings skip dump(), which would add JSON quotes: "a" is
// passed as a, and 42 as 42.
std::optional<std::string> as_param(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
  return v.dump();
}

std::string table_name(const Change& c) {
  return rest::quote_ident(c.schema) + "." + rest::quote_ident(c.table);
}

}  // namespace

// True when `sql` returns at least one row as the caller. A failed BEGIN, setup or query gives
// false.
bool exists_as(db::Connection& conn, const Access& access, const std::string& sql, const db::Params& params) {
  if (!conn.exec("BEGIN READ ONLY").ok()) {
    if (!conn.healthy()) conn.reset();
    return false;
  }
  bool found = false;
  // The third argument of set_config limits each setting to this transaction, so the role, claims
  // and timeout are gone when the connection is used again.
  auto setup = conn.exec(
      "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
      "set_config('statement_timeout', '5s', true)",
      {access.role, access.claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  if (setup.ok()) {
    auto r = conn.exec(sql, params);
    found = r.ok() && r.rows() > 0;
  }
  // Runs after errors too: a failed transaction accepts no further queries until it is rolled
  // back.
  conn.exec("ROLLBACK");
  return found;
}

const RowVisibility::Policies& RowVisibility::policies(db::Connection& conn, const std::string& role,
                                                       const Change& change) {
  auto key = role + "\n" + change.schema + "." + change.table;
  auto now = std::chrono::steady_clock::now();
  auto it = policies_.find(key);
  // Policies change only when the schema is re-applied: a short cache is enough.
  if (it != policies_.end() && now - it->second.loaded < std::chrono::seconds(5)) return it->second;
  // An empty condition means no access. It is cached like the others, so a refusal can also last
  // up to 5 seconds.
  Policies p{{}, now};
  auto r = conn.exec(
      "SELECT c.relrowsecurity, has_table_privilege($3, c.oid, 'SELECT'), "
      "  coalesce((SELECT string_agg('(' || qual || ')', ' OR ') FROM pg_policies "
      "             WHERE schemaname = $1 AND tablename = $2 AND permissive = 'PERMISSIVE' "
      "               AND cmd IN ('SELECT', 'ALL') AND roles && ARRAY[$3, 'public']::name[] AND qual IS NOT "
      "NULL), ''), "
      "  coalesce((SELECT string_agg('(' || qual || ')', ' AND ') FROM pg_policies "
      "             WHERE schemaname = $1 AND tablename = $2 AND permissive = 'RESTRICTIVE' "
      "               AND cmd IN ('SELECT', 'ALL') AND roles && ARRAY[$3, 'public']::name[] AND qual IS NOT "
      "NULL), '') "
      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2",
      {change.schema, change.table, role});
  if (r.ok() && r.rows() == 1 && r.value(0, 1) == "t") {
    bool rls = r.value(0, 0) == "t";
    std::string permissive = r.value(0, 2), restrictive = r.value(0, 3);
    // Without row level security the SELECT privilege tested above is enough. With it, at least
    // one permissive policy is required, since restrictive ones only narrow access.
    if (!rls) {
      p.condition = "true";
    } else if (!permissive.empty()) {
      // Permissive (a) and (b) with restrictive (c) give ((a) OR (b)) AND ((c)). The outer
      // parentheses matter because AND binds tighter than OR.
      p.condition = "(" + permissive + ")" + (restrictive.empty() ? "" : " AND (" + restrictive + ")");
    }
  }
  return policies_[key] = std::move(p);
}

bool RowVisibility::visible(db::Connection& conn, const Access& access, const Change& change) {
  if (access.role == "service_role") return true;
  if (change.type != "DELETE") {
    if (change.old_keys.empty()) return false;  // no key to read the row back by
    std::string sql = "SELECT 1 FROM " + table_name(change) + " WHERE ";
    db::Params params;
    // A key of {"id": 42} on public.t gives WHERE "id" = $1 with "42" as the parameter. Grants and
    // policies are applied by the database itself, as the query runs in the caller's role.
    for (const auto& [column, value] : change.old_keys.items()) {
      if (!params.empty()) sql += " AND ";
      params.push_back(as_param(value));
      sql += rest::quote_ident(column) + " = $" + std::to_string(params.size());
    }
    return exists_as(conn, access, sql, params);
  }
  const auto& p = policies(conn, access.role, change);
  if (p.condition.empty()) return false;
  // The old row under the table's own name, so that the policies' column references resolve to it.
  nlohmann::json row = nlohmann::json::object();
  for (const auto& [column, value] : change.old_row.items()) {
    // Array columns are left out of the record, so a policy that reads one sees NULL.
    if (std::find(change.array_columns.begin(), change.array_columns.end(), column) ==
        change.array_columns.end()) {
      row[column] = value;
    }
  }
  std::string sql = "SELECT 1 FROM jsonb_populate_record(NULL::" + table_name(change) + ", $1::jsonb) AS " +
                    rest::quote_ident(change.table) + " WHERE " + p.condition;
  return exists_as(conn, access, sql, {row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

// Tells callers, without a database connection, whether may_use_public() has anything to check.
// Both rely on typing_thread(), so they agree.
bool is_guarded_public(const std::string& subtopic) {
  return typing_thread(subtopic).has_value();
}

bool may_use_public(db::Connection& conn, const Access& access, const std::string& subtopic) {
  auto thread = typing_thread(subtopic);
  if (!thread) return true;
  if (access.role == "service_role") return true;
  if (access.role != "authenticated" || access.subject.empty()) return false;
  static const std::string kUuidChars = "0123456789abcdefABCDEF-";
  // Turns away text that cannot be a UUID without a query. A misplaced hyphen gets through, but
  // then the cast fails and exists_as() returns false.
  if (thread->size() != 36 || thread->find_first_not_of(kUuidChars) != std::string::npos) return false;
  // The caller must be an enabled user and a member of the thread.
  return exists_as(conn, access,
                   "SELECT 1 FROM public.chat_thread_members m JOIN public.sw_users u ON u.id = m.user_id "
                   "WHERE m.thread_id = $1::uuid AND u.auth_id = $2::uuid AND u.enabled",
                   {*thread, access.subject});
}

bool may_use_private(db::Connection& conn, const Access& access, const std::string& subtopic) {
  if (access.role == "service_role") return true;
  if (access.role != "authenticated" || access.subject.empty()) return false;
  auto owner = user_channel_owner(subtopic);
  // A topic without an owner asks for no more than an authenticated caller with a subject.
  if (!owner) return true;
  static const std::string kUuidChars = "0123456789abcdefABCDEF-";
  if (owner->size() != 36 || owner->find_first_not_of(kUuidChars) != std::string::npos) return false;
  // One row must match both the owner's id and the caller's subject, so only the enabled owner
  // passes.
  return exists_as(conn, access,
                   "SELECT 1 FROM public.sw_users WHERE id = $1::uuid AND auth_id = $2::uuid AND enabled",
                   {*owner, access.subject});
}

}  // namespace vq::realtime
