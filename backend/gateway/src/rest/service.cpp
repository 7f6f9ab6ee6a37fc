/*
 * Answers REST requests on tables and functions by turning each one into a single SQL statement
 * and running it in its own transaction. Control passes from `handle` to `answer`, which checks
 * identity, schema, path, preferences and media type before it builds a statement from the
 * catalog, then hands it to `execute`. That function sets the caller's role and request data for
 * the transaction, runs the statement, applies the row limits and commits or rolls back. The
 * catalog and the time of its last reload are shared between requests; a name missing from the
 * catalog can trigger a reload.
 */
#include "rest/service.hpp"

#include <algorithm>
#include <cctype>

#include "auth/sessions.hpp"
#include "http/url.hpp"
#include "json/input.hpp"
#include "log.hpp"
#include "rest/errors.hpp"
#include "rest/media.hpp"
#include "rest/query.hpp"
#include "rest/sql.hpp"

namespace vq::rest {
namespace {

// A steady clock has no fixed epoch, so these values serve for measuring intervals and not as
// dates; changes to the system time do not disturb them.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The Prefer header in parsed form. Absent preferences keep the defaults below, and the two
// optionals tell "not given" apart from a given value.
struct Prefer {
  bool representation = false;
  bool count = false;
  bool planned = false;  // count=planned: the planner's estimate instead of counting
  WriteOptions::Resolution resolution = WriteOptions::Resolution::kNone;
  bool missing_default = false;
  bool strict = false;           // handling=strict
  std::optional<bool> rollback;  // tx=rollback / tx=commit
  std::optional<long long> max_affected;
  bool invalid = false;  // a preference this server does not know, or a bad value
};

// Whether a request's transaction ends in a rollback: the setting's choice unless it lets the request decide.
bool rolls_back(const TxEnd& tx_end, const Prefer& prefer) {
  // With override allowed, tx=commit wins over a setting that rolls back; without override, the
  // same header changes nothing.
  return tx_end.allow_override && prefer.rollback ? *prefer.rollback : tx_end.rollback;
}

// Splits the header at commas and applies the tokens from left to right, so for preferences that
// exclude each other, such as the two resolutions, the last one wins. Unknown tokens set `invalid`
// and do not stop the parsing; the caller decides whether that matters.
Prefer parse_prefer(const http::Request& req) {
  Prefer p;
  const std::string* h = req.header("prefer");
  if (!h) return p;
  std::string cur;
  auto apply = [&](std::string token) {
    // Removes whitespace inside the token as well as around it, so "count = exact" is read as
    // "count=exact".
    token.erase(std::remove_if(token.begin(), token.end(), [](unsigned char c) { return std::isspace(c); }),
                token.end());
    // Stray commas, as in "a,,b", and an empty header leave empty tokens, which do not count as
    // invalid.
    if (token.empty()) return;
    static const std::vector<std::string> known = {"return=representation",
                                                   "return=minimal",
                                                   "return=headers-only",
                                                   "count=exact",
                                                   "resolution=merge-duplicates",
                                                   "resolution=ignore-duplicates",
                                                   "missing=default",
                                                   "missing=null",
                                                   "handling=strict",
                                                   "handling=lenient",
                                                   "count=planned",
                                                   "count=estimated",
                                                   "tx=commit",
                                                   "tx=rollback",
                                                   "params=single-object",
                                                   "timezone"};
    if (token == "return=representation") p.representation = true;
    // Without a row cap, an estimated count is the exact one.
    if (token == "count=exact" || token == "count=planned" || token == "count=estimated") p.count = true;
    // Set in addition to `count`: the count flag reaches the statement builder, and this one later
    // makes `execute` replace the total with an estimate.
    if (token == "count=planned") p.planned = true;
    if (token == "resolution=merge-duplicates") p.resolution = WriteOptions::Resolution::kMerge;
    if (token == "resolution=ignore-duplicates") p.resolution = WriteOptions::Resolution::kIgnore;
    if (token == "missing=default") p.missing_default = true;
    if (token == "handling=strict") p.strict = true;
    if (token == "tx=rollback" || token == "tx=commit") p.rollback = token == "tx=rollback";
    if (token.rfind("max-affected=", 0) == 0) {
      // 13 is the length of "max-affected=". At most 12 digits are accepted, which keeps
      // std::stoll from overflowing and throwing; signs and empty values are invalid.
      std::string n = token.substr(13);
      if (n.empty() || n.size() > 12 ||
          !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); }))
        p.invalid = true;
      else
        p.max_affected = std::stoll(n);
      // Returns before the lookup in `known`, which holds whole tokens and would reject one that
      // carries a number.
      return;
    }
    // Accepted with whatever value it has, and without effect on the result.
    if (token.rfind("timezone=", 0) == 0) return;
    if (std::find(known.begin(), known.end(), token) == known.end()) p.invalid = true;
  };
  for (char c : *h) {
    if (c == ',') {
      apply(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last token has no comma after it, so it is applied here.
  apply(cur);
  return p;
}

// The schema a request names: Accept-Profile for reads, Content-Profile for writes and calls, else the
// first exposed one.
Result<std::string> chosen_schema(const http::Request& req, const std::vector<std::string>& schemas) {
  // The same split into reads and writes decides which profile header counts: a GET that sends
  // Content-Profile still gets the default schema.
  bool read = req.method == "GET" || req.method == "HEAD";
  const std::string* h = req.header(read ? "accept-profile" : "content-profile");
  // Relies on at least one schema being configured, since front() of an empty vector is undefined.
  if (!h) return schemas.front();
  if (std::find(schemas.begin(), schemas.end(), *h) != schemas.end()) return *h;
  std::string list;
  for (const auto& s : schemas) list += (list.empty() ? "" : ", ") + s;
  return ApiError{406, "PGRST106", "The schema must be one of the following: " + list, std::nullopt,
                  std::nullopt};
}

// `empty_is_object` separates calls from table writes: a function may be called with no body and
// so no arguments, while a write passes its empty body on to the parser.
Result<nlohmann::json> parse_body(const http::Request& req, bool empty_is_object) {
  // A missing or empty Content-Type is taken as JSON. The test looks for a substring, so
  // "application/json; charset=utf-8" passes.
  if (const std::string* ct = req.header("content-type")) {
    std::string t = lower(*ct);
    if (!t.empty() && t.find("application/json") == std::string::npos) {
      return ApiError{415, "PGRST107", "Content-Type not acceptable: " + ct->substr(0, 100), std::nullopt,
                      std::nullopt};
    }
  }
  if (req.body.empty() && empty_is_object) return nlohmann::json::object();
  auto body = json::parse(req.body);
  if (body.refusal == json::Refusal::kTooLarge)
    return ApiError{413, "PGRST413", "Payload Too Large", std::nullopt, std::nullopt};
  if (body.refusal == json::Refusal::kTooDeep) {
    return ApiError{400, "PGRST102", "JSON nested too deeply", std::nullopt, std::nullopt};
  }
  if (!body.ok()) return ApiError{400, "PGRST102", "Empty or invalid json", std::nullopt, std::nullopt};
  return std::move(body.value);
}

// Turns a failed statement into the API's error. Without an SQLSTATE there is no error report from
// the server to pass on, so the answer is 503; otherwise the state becomes the error code and,
// together with whether the caller is anonymous, chooses the HTTP status.
ApiError db_error(const db::Result& r, bool anonymous) {
  std::string state = r.sqlstate();
  if (state.empty()) {
    return ApiError{503, "PGRST001", "Database client error", std::nullopt, std::nullopt};
  }
  if (state == "42725") {
    // Overloads that PostgreSQL itself cannot tell apart (one of them with defaults) are the same case
    // as those the gateway cannot: the caller is told to rename, not shown the raw error.
    return ApiError{300, "PGRST203", "Could not choose the best candidate function: " + r.message(),
                    r.detail(),
                    "Try renaming the parameters or the function itself in the database so function "
                    "overloading can be resolved"};
  }
  return ApiError{status_for_sqlstate(state, anonymous), state, r.message(), r.detail(), r.hint()};
}

// Header bytes need not be valid UTF-8, and dump would throw on them by default; the replace
// handler substitutes the bad bytes instead. `execute` does the same with the claims.
std::string headers_json(const http::Request& req) {
  nlohmann::json h = nlohmann::json::object();
  for (const auto& [k, v] : req.headers) h[k] = v;
  return h.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// How long one statement may hold its connection, by role (as a hosted project sets them): long enough
// for any query the client makes, short enough that a few hostile ones cannot starve everyone.
std::string statement_timeout(const std::string& role) {
  if (role == "anon") return "3s";
  if (role == "authenticated") return "8s";
  return "15s";
}

// `rows` counts what the statement returned or changed, while `total` counts all matches
// regardless of the window and stays empty when no count is known.
struct Outcome {
  std::string body;
  long long rows = 0;
  std::optional<long long> total;
  std::optional<long long> inserted;  // of an upsert: the rows that were new
};

// Runs `st` in its own transaction under the caller's role and claims. With `single`, anything but
// exactly one row is refused and the transaction rolled back, so a write never half-happens.
struct Limits {
  bool single = false;                    // exactly one row, or nothing happens
  std::optional<long long> max_affected;  // with handling=strict: more rows, and nothing happens
  bool planned = false;                   // the total is the planner's estimate of `st.count_sql`
  bool rollback = false;                  // the transaction ends without changing anything
  std::string explain;                    // EXPLAIN's options: the plan is the answer, not the rows
};

// The planner's row estimate of a statement: the top node's "Plan Rows".
std::optional<long long> planned_rows(db::Connection& conn, const Statement& st) {
  // A plain EXPLAIN plans the query without running it, which is what makes this cheaper than
  // counting. Any failure or unexpected shape ends in "no total" rather than a failed request.
  db::Result r = conn.exec("EXPLAIN (FORMAT JSON) " + st.count_sql, st.count_params);
  if (!r.ok() || r.rows() != 1) return std::nullopt;
  // Exceptions are turned off, so malformed text gives a discarded value, which fails the is_array
  // test below.
  auto plan = nlohmann::json::parse(r.value(0, 0), nullptr, false);
  if (!plan.is_array() || plan.empty() || !plan[0].contains("Plan")) return std::nullopt;
  const auto& rows = plan[0]["Plan"]["Plan Rows"];
  return rows.is_number() ? std::optional<long long>(rows.get<long long>()) : std::nullopt;
}

// The order is fixed: the session check comes before the transaction, the settings come after
// BEGIN and before the caller's statement, and the row limits are tested before the end of the
// transaction, while the changes can still be undone.
Result<Outcome> execute(db::Pool& pool, const auth::Caller& caller, const http::Request& req,
                        const std::string& schema, const Statement& st, bool read_only,
                        const Limits& limits) {
  bool single = limits.single;
  auto lease = pool.acquire();
  if (!lease)
    return ApiError{503, "PGRST003", "Timed out acquiring connection from connection pool.", {}, {}};
  db::Connection& conn = **lease;
  // The session is looked up before the role is switched, so the lookup runs with the connection's
  // own rights.
  if (caller.role == "authenticated" && auth::session_ended(conn, caller.claims))
    return ApiError{401, "PGRST301", "JWT session has ended", std::nullopt, std::nullopt};
  // In a read-only transaction PostgreSQL itself refuses writes, so a function called with GET
  // cannot change tables.
  db::Result begin = conn.exec(read_only ? "BEGIN READ ONLY" : "BEGIN");
  if (!begin.ok()) {
    // A broken connection is reset before the lease ends, so the next request does not inherit it.
    if (!conn.healthy()) conn.reset();
    return ApiError{503, "PGRST001", "Database client error", std::nullopt, std::nullopt};
  }
  // The third argument of set_config, true, limits each setting to this transaction, so the role
  // and claims end with it and do not carry over to the next user of the connection. This works
  // only after BEGIN. The values are bound as parameters, so quotes in a header or path cannot
  // alter the SQL.
  db::Result setup = conn.exec(
      "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
      "set_config('request.headers', $3, true), set_config('request.method', $4, true), "
      "set_config('request.path', $5, true), set_config('statement_timeout', $6, true)",
      {caller.role, caller.claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
       headers_json(req), req.method, req.path, statement_timeout(caller.role)});
  if (!setup.ok()) return db_error(setup, caller.anonymous());
  // Names a function of another exposed schema leaves unqualified are looked up there first.
  if (schema != "public") {
    // The setting is parsed as a list of identifiers, hence the quoting of the name; `public`
    // stays second so that its objects are still found.
    db::Result path =
        conn.exec("SELECT set_config('search_path', $1, true)", {quote_ident(schema) + ", public"});
    if (!path.ok()) return db_error(path, caller.anonymous());
  }
  // The plan takes the place of the result, so the row limits below do not apply. With the ANALYZE
  // option EXPLAIN really executes the statement, so the choice between commit and rollback
  // matters here too.
  if (!limits.explain.empty()) {
    db::Result plan = conn.exec("EXPLAIN (" + limits.explain + ") " + st.sql, st.params);
    if (!plan.ok()) return db_error(plan, caller.anonymous());
    Outcome out;
    // EXPLAIN returns one row for each line of text; they are joined with newlines, with none at
    // the end.
    for (int i = 0; i < plan.rows(); ++i) out.body += (i ? "\n" : "") + plan.value(i, 0);
    db::Result end = conn.exec(limits.rollback ? "ROLLBACK" : "COMMIT");
    if (!end.ok()) return db_error(end, caller.anonymous());
    return out;
  }
  db::Result r = conn.exec(st.sql, st.params);
  if (!r.ok()) return db_error(r, caller.anonymous());
  Outcome out;
  // A command returns no result row, so its count comes from the command tag; an empty tag counts
  // as 0.
  if (st.shape == Statement::Shape::kCommand) {
    std::string n = r.affected();
    out.rows = n.empty() ? 0 : std::stoll(n);
  } else {
    // The other shapes return one row by position: the body, the number of rows, the total (null
    // when not counted) and, in some statements, the number inserted. The builders in rest/sql
    // must keep this order.
    out.body = r.value(0, 0);
    out.rows = std::stoll(r.value(0, 1));
    if (!r.is_null(0, 2)) out.total = std::stoll(r.value(0, 2));
    if (r.columns() > 3 && !r.is_null(0, 3)) out.inserted = std::stoll(r.value(0, 3));
  }
  // Checked after the statement has run, because only then is the count known; a PATCH that hits 3
  // rows is undone here. Scalars are exempt, as they have no rows to count.
  if (single && st.shape != Statement::Shape::kScalar && out.rows != 1) {
    conn.exec("ROLLBACK");
    return ApiError{406, "PGRST116", "Cannot coerce the result to a single JSON object",
                    "The result contains " + std::to_string(out.rows) + " rows", std::nullopt};
  }
  // Equality is allowed: with max-affected=10, 10 rows pass and 11 are rolled back.
  if (limits.max_affected && out.rows > *limits.max_affected) {
    conn.exec("ROLLBACK");
    return ApiError{400, "PGRST124", "Query result exceeds max-affected preference constraint",
                    "The query affects " + std::to_string(out.rows) + " rows", std::nullopt};
  }
  // Replaces any total from the statement, and must run before the transaction ends so that the
  // plan is made under the caller's role. If the estimate fails, the total is unknown and shown as
  // "*".
  if (limits.planned && !st.count_sql.empty()) {
    out.total = planned_rows(conn, st);
  }
  // COMMIT can fail on its own, for example on a deferred constraint, so success is reported only
  // after its result is checked.
  db::Result commit = conn.exec(limits.rollback ? "ROLLBACK" : "COMMIT");
  if (!commit.ok()) return db_error(commit, caller.anonymous());
  return out;
}

// json_agg writes "[elem, \n elem]": with exactly one element, the element is the text between the brackets.
std::string only_element(const std::string& array) {
  // For `[{"a":1}]` this gives `{"a":1}` without parsing the JSON. Text too short to hold two
  // brackets gives null.
  if (array.size() < 2) return "null";
  return array.substr(1, array.size() - 2);
}

// The body arrives as a JSON array and is reshaped here to suit the media type: converted to CSV,
// cut down to its one object, or left as it is. Null stripping applies to the JSON forms only. An
// empty `range` leaves the Content-Range header out.
http::Response rows_response(int status, const Outcome& out, const Media& media, const std::string& range) {
  http::Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", content_type(media));
  if (media.kind == Media::Kind::kCsv) {
    r.body = json_to_csv(out.body);
  } else {
    r.body = media.kind == Media::Kind::kObject ? only_element(out.body) : out.body;
    if (media.strip_nulls) r.body = strip_json_nulls(r.body);
  }
  if (!range.empty()) r.headers.emplace_back("Content-Range", range);
  return r;
}

http::Response plan_response(const Outcome& out, const Media& media) {
  http::Response r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", content_type(media));
  r.body = out.body;
  return r;
}

std::string total_text(const Outcome& out) {
  return out.total ? std::to_string(*out.total) : "*";
}

}  // namespace

// Returns the error to send, or nothing when the query may go on. Both branches of `answer` call
// it before building SQL, so a refused aggregate costs no connection.
std::optional<ApiError> Service::refused_aggregates(const Query& q) const {
  if (settings_.aggregates || !uses_aggregates(q.select)) return std::nullopt;
  return ApiError{400, "PGRST123", "Use of aggregate functions is not allowed", std::nullopt, std::nullopt};
}

void Service::register_routes(http::Router& router) {
  // The handler captures `this`, so the service must outlive the router's use of it.
  router.add({"GET", "HEAD", "POST", "PATCH", "DELETE"}, "/rest/v1",
             [this](const http::Request& r) { return handle(r); });
}

bool Service::reload_catalog() {
  // Stamped before the attempt, so failed reloads are held back by the interval in `catalog_for`
  // as well, and a database that is down is not asked again for every unknown name.
  last_reload_ms_ = now_ms();
  auto lease = pool_.acquire();
  if (!lease) return false;
  try {
    // The new catalog is stored only once it has loaded completely; if loading throws, requests go
    // on with the previous one.
    catalog_.set(db::load_catalog(**lease, settings_.schemas));
    return true;
  } catch (const std::exception& e) {
    log_error("catalog reload failed", e.what());
    return false;
  }
}

// A non-empty `function` selects a lookup among functions, otherwise `table` is looked up. The
// result may still lack the name, so callers must check. They must also hold the returned pointer
// while they use anything inside it, since a reload can replace the current catalog meanwhile.
std::shared_ptr<const db::Catalogs> Service::catalog_for(const std::string& schema, const std::string& table,
                                                         const std::string& function) {
  auto cats = catalog_.get();
  const db::Catalog* cat = cats->schema(schema);
  bool known = cat && (function.empty() ? cat->table(table) != nullptr : cat->functions.count(function) > 0);
  // Tables created after start are found by one reload, at most once a second.
  if (!known && now_ms() - last_reload_ms_ > 1000 && reload_catalog()) cats = catalog_.get();
  return cats;
}

// Wraps `answer` so that its many early returns, errors included, get the common headers in one
// place.
http::Response Service::handle(const http::Request& req) {
  http::Response r = answer(req);
  // With more than one schema exposed, the answer names the one it comes from.
  if (settings_.schemas.size() > 1) {
    // A request for a schema that is not exposed has already been answered with 406, and no schema
    // is named then.
    if (auto schema = chosen_schema(req, settings_.schemas); schema.ok())
      r.headers.emplace_back("Content-Profile", schema.value());
  }
  // The transaction preference is reported whenever it was honoured, so a client can tell.
  Prefer prefer = parse_prefer(req);
  if (settings_.tx_end.allow_override && prefer.rollback)
    r.headers.emplace_back("Preference-Applied", *prefer.rollback ? "tx=rollback" : "tx=commit");
  return r;
}

// Checks run from cheap to costly, and each failure returns at once. Past them the path splits
// into function calls and table access, which both end in `execute`.
http::Response Service::answer(const http::Request& req) {
  auto who = identity_.caller(req);
  if (auto* failure = std::get_if<auth::AuthFailure>(&who)) {
    auto r = error_response({failure->status, failure->code, failure->message, std::nullopt, std::nullopt});
    r.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    return r;
  }
  const auth::Caller& caller = std::get<auth::Caller>(who);
  auto schema = chosen_schema(req, settings_.schemas);
  if (!schema.ok()) return error_response(schema.error());

  // The rest of the route starts with a slash, so a usable name has at least two characters.
  // Decoding comes before the slash test below, so an encoded %2F is refused like a plain one.
  auto name = http::percent_decode(req.route_rest, false);
  if (!name || name->size() < 2)
    return error_response({404, "PGRST125", "Invalid path specified in request URL", {}, {}});
  // For "/rpc/add" the slash goes first, then the "rpc/" prefix, which leaves "add" as the
  // function name.
  std::string target = name->substr(1);
  bool rpc = target.rfind("rpc/", 0) == 0;
  if (rpc) target = target.substr(4);
  if (target.empty() || target.find('/') != std::string::npos) {
    return error_response({404, "PGRST125", "Invalid path specified in request URL", {}, {}});
  }
  auto params = http::parse_query(req.query);
  if (!params) return error_response({400, "PGRST100", "failed to parse query string", {}, {}});
  // Statement parameters travel as C strings: a NUL would cut a value short instead of failing.
  for (const auto& [key, value] : *params) {
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
      return error_response({400, "PGRST100", "failed to parse query string", "NUL byte in the query", {}});
  }

  Prefer prefer = parse_prefer(req);
  // Without handling=strict, unknown or malformed preferences are ignored.
  if (prefer.strict && prefer.invalid) {
    return error_response({400,
                           "PGRST122",
                           "Invalid preferences given with handling=strict",
                           "Invalid preferences: " +
                               (req.header("prefer") ? req.header("prefer")->substr(0, 200) : std::string()),
                           {}});
  }
  const std::string* accept = req.header("accept");
  auto media = parse_accept(accept);
  if (!media) {
    return error_response(
        {406, "PGRST107", "None of these media types are available: " + accept->substr(0, 200), {}, {}});
  }
  // Plans show how the policies are applied and, analyzed, how many rows they removed: off unless asked for.
  bool plan = media->kind == Media::Kind::kPlan;
  if (plan && !settings_.plan) {
    return error_response(
        {406, "PGRST107", "None of these media types are available: " + accept->substr(0, 200), {}, {}});
  }
  bool single = media->kind == Media::Kind::kObject && !plan;
  bool read = req.method == "GET" || req.method == "HEAD";

  if (rpc) {
    // `cat` points into `cats`, which has to stay in scope until the statement is built.
    auto cats = catalog_for(schema.value(), "", target);
    const db::Catalog* cat = cats->schema(schema.value());
    if (!cat)
      return error_response(
          {503, "PGRST002", "Could not query the database for the schema cache. Retrying.", {}, {}});
    nlohmann::json args = nlohmann::json::object();
    std::vector<std::string> arg_keys;
    if (read) {
      // A parameter is an argument if some overload has an argument of that name; the rest are
      // filters on the result. For a function with argument `a`, "?a=1&id=eq.3" calls it with a=1
      // and filters by id. build_call settles which overload is meant.
      auto [lo, hi] = cat->functions.equal_range(target);
      for (const auto& [key, value] : *params) {
        for (auto it = lo; it != hi; ++it) {
          const auto& fargs = it->second.args;
          if (std::any_of(fargs.begin(), fargs.end(),
                          [&](const db::FunctionArg& a) { return a.name == key; })) {
            args[key] = value;
            // Recorded so that parse_query skips it; "a=1" has no operator and is not meant as a
            // filter.
            arg_keys.push_back(key);
            break;
          }
        }
      }
    } else if (req.method == "POST") {
      // Arguments come from the body alone here, so `arg_keys` stays empty and every query
      // parameter goes to parse_query.
      auto body = parse_body(req, true);
      if (!body.ok()) return error_response(body.error());
      args = body.value();
    } else {
      return error_response({405, "PGRST101", "Only GET, HEAD and POST are allowed for functions", {}, {}});
    }
    auto q = parse_query(*params, arg_keys);
    if (!q.ok()) return error_response(q.error());
    if (auto e = refused_aggregates(q.value())) return error_response(*e);
    auto st = build_call(*cat, target, args, q.value(), prefer.count);
    if (!st.ok()) return error_response(st.error());
    Limits limits{single, prefer.strict ? prefer.max_affected : std::nullopt, prefer.planned,
                  rolls_back(settings_.tx_end, prefer), plan ? explain_options(*media) : ""};
    auto out = execute(pool_, caller, req, schema.value(), st.value(), read, limits);
    if (!out.ok()) return error_response(out.error());
    if (plan) return plan_response(out.value(), *media);
    const Statement& s = st.value();
    // A command has no value to return, hence 204. A scalar is sent as plain JSON, and neither
    // carries a Content-Range.
    if (s.shape == Statement::Shape::kCommand) return http::Response{204, {}, {}};
    if (s.shape == Statement::Shape::kScalar) return http::raw_json_response(200, out.value().body);
    const Outcome& o = out.value();
    // A function that yields one object is answered with the object itself and not an array of
    // one; when the client asked for a single object, rows_response does the same unwrapping with
    // its own content type.
    if (s.object_result && !single) return http::raw_json_response(200, only_element(o.body));
    std::string range =
        o.rows > 0 ? "0-" + std::to_string(o.rows - 1) + "/" + total_text(o) : "*/" + total_text(o);
    return rows_response(200, o, *media, range);
  }

  auto cats = catalog_for(schema.value(), target, "");
  const db::Catalog* cat = cats->schema(schema.value());
  if (!cat)
    return error_response(
        {503, "PGRST002", "Could not query the database for the schema cache. Retrying.", {}, {}});
  auto q = parse_query(*params);
  if (!q.ok()) return error_response(q.error());
  Query& query = q.value();
  if (auto e = refused_aggregates(query)) return error_response(*e);
  // catalog_for has already had its chance to reload, so a name still missing here is reported as
  // 404.
  if (!cat->table(target)) {
    return error_response(
        {404,
         "PGRST205",
         "Could not find the table '" + schema.value() + "." + target + "' in the schema cache",
         {},
         {}});
  }
  // Used by the write builders; a read takes just the count flag.
  WriteOptions opt;
  opt.returning = prefer.representation;
  opt.count = prefer.count;
  opt.resolution = prefer.resolution;
  opt.missing_default = prefer.missing_default;

  // Begins as an error only to have a value; each branch below assigns it or returns.
  Result<Statement> st = ApiError{};
  if (read) {
    st = build_read(*cat, target, query, prefer.count);
  } else if (req.method == "DELETE") {
    st = build_delete(*cat, target, query, opt);
  } else {
    // What remains is POST or PATCH, as the routes register no other methods. Unlike a function
    // call, an empty body does not stand for an empty object here.
    auto body = parse_body(req, false);
    if (!body.ok()) return error_response(body.error());
    st = req.method == "POST" ? build_insert(*cat, target, query, body.value(), opt)
                              : build_update(*cat, target, query, body.value(), opt);
  }
  if (!st.ok()) return error_response(st.error());
  // A single object asked of a write without representation still has to affect exactly one row.
  bool bounded = prefer.strict && (req.method == "PATCH" || req.method == "DELETE");
  // max-affected limits updates and deletes under handling=strict; for reads and inserts it is
  // dropped.
  Limits limits{single, bounded ? prefer.max_affected : std::nullopt, prefer.planned,
                rolls_back(settings_.tx_end, prefer), plan ? explain_options(*media) : ""};
  auto out = execute(pool_, caller, req, schema.value(), st.value(), read, limits);
  if (!out.ok()) return error_response(out.error());
  if (plan) return plan_response(out.value(), *media);
  const Outcome& o = out.value();
  if (read) {
    const Level* root = query.find_level("");
    long long offset = root && root->offset ? *root->offset : 0;
    if (o.total && offset > *o.total) {
      auto r =
          error_response({416,
                          "PGRST103",
                          "Requested range not satisfiable",
                          "An offset of " + std::to_string(offset) + " was requested, but there are only " +
                              std::to_string(*o.total) + " rows.",
                          {}});
      r.headers.emplace_back("Content-Range", "*/" + total_text(o));
      return r;
    }
    // With offset 20, 10 rows and a total of 95 this is "20-29/95", and the status below becomes
    // 206.
    std::string range =
        o.rows > 0 ? std::to_string(offset) + "-" + std::to_string(offset + o.rows - 1) + "/" + total_text(o)
                   : "*/" + total_text(o);
    // A known total the answer does not cover whole makes it partial content.
    int status = o.total && o.rows < *o.total && !single ? 206 : 200;
    return rows_response(status, o, *media, range);
  }
  std::string range = prefer.count ? "*/" + std::to_string(o.rows) : "";
  // An upsert whose rows all existed already created nothing.
  bool only_updated = o.inserted && *o.inserted == 0 && o.rows > 0;
  // When the statement gives no inserted count, a POST stays 201, and so does one that wrote no
  // rows.
  int status = req.method == "POST" && !only_updated ? 201 : 200;
  // Without representation there is no body: PATCH and DELETE answer 204, while POST keeps its 201
  // or 200 so the client can still tell creation from update.
  if (!opt.returning) {
    http::Response r{req.method == "POST" ? status : 204, {}, {}};
    if (!range.empty()) r.headers.emplace_back("Content-Range", range);
    return r;
  }
  return rows_response(status, o, *media, range);
}

}  // namespace vq::rest
