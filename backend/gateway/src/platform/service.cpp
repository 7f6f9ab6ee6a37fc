/*
 * Registers the platform's HTTP routes and answers user searches, push notices, external assignees
 * and transcription parts. register_routes wraps each handler in with_caller, so it runs with an
 * open session whose transaction is committed only after a status below 400. Ids are checked as
 * UUIDs before they reach a ::uuid cast, access to a named task, thread or part is tested with the
 * velmo.my_..._ids() functions, and writes come after both. Much of the JSON is built by the
 * database and passed on as text.
 */
#include "platform/service.hpp"

#include <algorithm>
#include <cctype>

#include "platform/form_data.hpp"
#include "platform/request.hpp"

namespace vq::platform {
namespace {

constexpr const char* kBase = "/platform";

// A failed query, a missing row and a false value all read as false, so an access check that
// cannot run denies.
bool is_true(const db::Result& r) {
  return r.ok() && r.rows() == 1 && r.value(0, 0) == "t";
}

// A JSON text produced by the database, answered as it is.
http::Response json_text(int status, const db::Result& r) {
  if (!r.ok() || r.rows() != 1) return unavailable();
  return http::raw_json_response(status, r.value(0, 0));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "né" is 3 bytes and 2 code
// points. Limits stated in characters use this instead of size().
std::size_t code_points(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

http::Response too_large_file() {
  return auth::service_error(413, "too_large", "Files may hold at most 50 MiB");
}

// Trims and lower-cases the address so it can be compared with lower(email) in SQL; nothing when
// it is blank, longer than 320 bytes, has inner white space or does not have exactly one '@' with
// text before it.
std::optional<std::string> normalized_email(const std::string& text) {
  std::string e;
  std::size_t b = text.find_first_not_of(" \t\r\n");
  std::size_t end = text.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  e = text.substr(b, end - b + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  if (e.size() > 320) return std::nullopt;
  std::size_t at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return std::nullopt;
  if (std::any_of(e.begin(), e.end(), [](unsigned char c) { return std::isspace(c); })) return std::nullopt;
  std::size_t dot = e.rfind('.');
  if (dot == std::string::npos || dot < at + 2 || e.size() - dot - 1 < 2) return std::nullopt;
  return e;
}

void Service::register_routes(http::Router& router) {
  // Each handler is wrapped so that it gets an open session and its writes are settled by its
  // status. The wrapper keeps this, so the Service must outlive the router's use of it.
  auto route = [this, &router](std::vector<std::string> methods, const std::string& path, auto handler,
                               std::size_t max_body = 0, http::BodyStore store = http::BodyStore::kMemory,
                               http::BodyWatch watch = {}) {
    router.add(
        std::move(methods), kBase + path,
        [this, handler](const http::Request& r) {
          return with_caller(pool_, identity_, r, [&](Session& s) { return handler(s, r); });
        },
        max_body, http::Lane::kShared, store, std::move(watch));
  };
  route({"GET"}, "/users/search", [this](Session& s, const http::Request& r) { return search_users(s, r); });
  for (const char* kind : {"chat", "chat-member-added", "task"}) {
    std::string k = kind;
    route({"POST"}, "/push/" + k, [this, k](Session& s, const http::Request& r) { return push(s, r, k); });
  }
  // The body limit is 1 MiB above the file limit, which leaves room for delimiters, part headers
  // and small fields; the watch below holds each part itself to kMaxFileSize.
  route(
      {"POST"}, "/storage/families/chat_message/",
      [this](Session& s, const http::Request& r) {
        auto seg = path_segments(r.route_rest);
        if (!seg || seg->size() != 2 || (*seg)[1] != "upload") return not_found("Unknown path");
        return upload(s, r, (*seg)[0]);
      },
      kMaxFileSize + 1024 * 1024, http::BodyStore::kDisk,
      // A file past its limit is refused as soon as that many bytes of it came, not once all of it did.
      http::BodyWatch{[](const http::Request& head) -> http::BodyCheck {
                        const std::string* type = head.header("content-type");
                        auto watch =
                            type ? FormPartWatch::for_content_type(*type, kMaxFileSize) : std::nullopt;
                        if (!watch) return {};
                        // Copies of the returned function share one watch, and with it one running
                        // count.
                        return [w = std::make_shared<FormPartWatch>(std::move(*watch))](
                                   std::string_view bytes) { return w->feed(bytes); };
                      },
                      too_large_file()});
  // The longer paths first: a route also matches the paths below it.
  route({"GET", "DELETE"}, "/storage/families/references/", [this](Session& s, const http::Request& r) {
    auto seg = path_segments(r.route_rest);
    if (r.method == "GET" && seg && seg->size() == 2 && (*seg)[1] == "open")
      return open_reference(s, r, (*seg)[0]);
    if (r.method == "DELETE" && seg && seg->size() == 1) return delete_reference(s, (*seg)[0]);
    return not_found("Unknown path");
  });
  route({"GET"}, "/storage/families/references",
        [this](Session& s, const http::Request& r) { return list_references(s, r); });
  route({"POST"}, "/storage/families/references",
        [this](Session& s, const http::Request& r) { return create_reference(s, r); });
  route({"POST"}, "/storage/signed-url",
        [this](Session& s, const http::Request& r) { return signed_url(s, r); });
  route({"GET"}, "/storage/selectable-files",
        [this](Session& s, const http::Request& r) { return selectable_files(s, r); });
  // Has to come before "/tasks/", which also matches this path and would answer it with 404.
  route({"POST"}, "/tasks/external/resolve",
        [this](Session& s, const http::Request& r) { return resolve_external(s, r); });
  route({"POST"}, "/tasks/", [this](Session& s, const http::Request& r) {
    auto seg = path_segments(r.route_rest);
    if (!seg || seg->size() != 2 || (*seg)[1] != "external-assignee") return not_found("Unknown path");
    return external_assignee(s, r, (*seg)[0]);
  });
  route({"GET"}, "/transcribe/tasks/", [this](Session& s, const http::Request& r) {
    auto seg = path_segments(r.route_rest);
    if (!seg || seg->size() != 2 || (*seg)[1] != "parts") return not_found("Unknown path");
    return transcription_parts(s, (*seg)[0]);
  });
  route({"POST"}, "/transcribe/parts/", [this](Session& s, const http::Request& r) {
    auto seg = path_segments(r.route_rest);
    if (!seg || seg->size() != 2 || (*seg)[1] != "complete") return not_found("Unknown path");
    return complete_part(s, r, (*seg)[0]);
  });
}

http::Response Service::search_users(Session& s, const http::Request& r) {
  std::string q = query_param(r, "q").value_or("");
  q.erase(0, q.find_first_not_of(" \t"));
  q.erase(q.find_last_not_of(" \t") + 1);
  auto exclude = query_param(r, "exclude_institution_id");
  // An empty value counts as absent; another one must be a UUID because the query casts it.
  if (exclude && !exclude->empty() && !auth::is_uuid(*exclude)) {
    return bad_request("exclude_institution_id must be a company id");
  }
  int limit = 15;
  if (auto l = query_param(r, "limit")) {
    try {
      std::size_t used = 0;
      limit = std::stoi(*l, &used);
      // stoi stops at the first character that is not a digit, so used exposes trailing text:
      // "10x" gives 10 with used 2 of 3. The throw joins the path stoi itself takes for
      // non-numbers and overflow.
      if (used != l->size() || limit < 1 || limit > 50) throw std::out_of_range("limit");
    } catch (const std::exception&) {
      return bad_request("limit must be a number from 1 to 50");
    }
  }
  // Too short or too long a search is an empty result, not an error. The minimum is in characters,
  // the maximum in bytes.
  if (code_points(q) < 2 || q.size() > 200) return http::raw_json_response(200, "[]");
  std::string pattern = "%";
  for (char c : q) {
    // LIKE wildcards and the escape character are taken literally: 50% becomes the pattern %50\%%.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += "%";
  // The LIMIT sits inside the subquery so that it cuts rows before json_agg folds them into one.
  // IS DISTINCT FROM keeps users whose auth_id is null and, when $2 is null, excludes no company;
  // a plain <> would yield null and drop those rows.
  db::Result res = s.tx.exec(
      "SELECT coalesce(json_agg(p ORDER BY p.name, p.id), '[]')::text FROM ("
      "  SELECT u.id, u.name, u.email, u.institution_id, i.name AS institution_name, u.photo, u.avatar_color"
      "    FROM public.sw_users u JOIN public.sw_institutions i ON i.id = u.institution_id"
      "   WHERE u.enabled AND i.enabled AND u.auth_id IS DISTINCT FROM auth.uid()"
      "     AND EXISTS (SELECT 1 FROM public.sw_user_institutions ui"
      "                  WHERE ui.user_id = u.id AND ui.institution_id = u.institution_id AND ui.enabled)"
      "     AND u.institution_id IS DISTINCT FROM $2::uuid"
      "     AND (u.name ILIKE $1 OR u.email ILIKE $1)"
      "   ORDER BY u.name, u.id LIMIT $3) p",
      {pattern, exclude && !exclude->empty() ? std::optional(*exclude) : std::nullopt,
       std::to_string(limit)});
  return json_text(200, res);
}

// Checks the body by kind and the caller's access to the task or thread before the notice is
// recorded. The answer is 202 with or without settings_.pushes.
http::Response Service::push(Session& s, const http::Request& r, const std::string& kind) {
  auto body = json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  if (kind == "task") {
    auto task = text_field(*body, "task_id");
    auto target = text_field(*body, "target_user_id");
    if (!task || !auth::is_uuid(*task) || !target || !auth::is_uuid(*target) ||
        !text_field(*body, "action")) {
      return bad_request("task_id, target_user_id and action are required");
    }
    if (!is_true(s.tx.exec("SELECT $1::uuid IN (SELECT velmo.my_task_ids())", {*task}))) {
      return not_found("Unknown task");
    }
  } else {
    auto thread = text_field(*body, "thread_id");
    if (!thread || !auth::is_uuid(*thread)) return bad_request("thread_id is required");
    if (kind == "chat-member-added") {
      auto added = body->find("added_user_ids");
      if (added == body->end() || !added->is_array() ||
          !std::all_of(added->begin(), added->end(), [](const nlohmann::json& id) {
            return id.is_string() && auth::is_uuid(id.get<std::string>());
          })) {
        return bad_request("added_user_ids must be a list of person ids");
      }
    }
    if (!is_true(s.tx.exec("SELECT $1::uuid IN (SELECT velmo.my_thread_ids())", {*thread}))) {
      return forbidden("Only members of the conversation send its notices");
    }
  }
  if (settings_.pushes) settings_.pushes->record("/push/" + kind, *body, s.who.user_id);
  return http::json_response(202, {{"status", "queued"}});
}

http::Response Service::resolve_external(Session& s, const http::Request& r) {
  auto body = json_object_body(r);
  // Each step passes on an empty optional, so a bad body, a missing email and a malformed address
  // end in the same 400.
  auto email = body ? text_field(*body, "email") : std::nullopt;
  auto normalized = email ? normalized_email(*email) : std::nullopt;
  if (!normalized) return bad_request("email must be an e-mail address");
  // Where several accounts share an address, true sorts before false under DESC, so one in the
  // caller's company wins, then the oldest.
  db::Result res = s.tx.exec(
      "SELECT u.id::text, u.institution_id::text, coalesce(u.name, ''), u.institution_id = $2::uuid"
      "  FROM public.sw_users u JOIN public.sw_institutions i ON i.id = u.institution_id"
      " WHERE lower(u.email) = $1 AND u.enabled AND i.enabled"
      " ORDER BY u.institution_id = $2::uuid DESC, u.created_at, u.id LIMIT 1",
      {*normalized, s.who.institution_id});
  if (!res.ok()) return unavailable();
  nlohmann::json out = {{"email", *normalized}};
  if (res.rows() == 1) {
    out["account"] = {{"user_id", res.value(0, 0)},
                      {"institution_id", res.value(0, 1)},
                      {"name", res.value(0, 2)},
                      {"kind", res.value(0, 3) == "t" ? "same_company" : "other_company"}};
  }
  return http::json_response(200, out);
}

http::Response Service::external_assignee(Session& s, const http::Request& r, const std::string& task_id) {
  if (!auth::is_uuid(task_id)) return not_found("Unknown task");
  // Reach and ownership are read together: no row means 404 and a row with false means 403.
  db::Result task = s.tx.exec(
      "SELECT t.user_id IN (SELECT velmo.my_user_ids()) FROM public.app_tasks t"
      " WHERE t.id = $1::uuid AND t.id IN (SELECT velmo.my_task_ids())",
      {task_id});
  if (!task.ok()) return unavailable();
  if (task.rows() == 0) return not_found("Unknown task");
  if (task.value(0, 0) != "t") return forbidden("Only the task's creator invites its assignee");
  auto body = json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto unprocessable = [](const std::string& m) { return auth::service_error(422, "invalid", m); };
  // A missing or non-text name becomes empty and fails the length check below; email and
  // reminder_rule are treated alike.
  std::string name = text_field(*body, "name").value_or("");
  name.erase(0, name.find_first_not_of(" \t\r\n"));
  name.erase(name.find_last_not_of(" \t\r\n") + 1);
  if (name.empty() || code_points(name) > 200) return unprocessable("name must be 1 to 200 characters");
  auto email = normalized_email(text_field(*body, "email").value_or(""));
  if (!email) return unprocessable("email must be an e-mail address");
  std::string rule = text_field(*body, "reminder_rule").value_or("");
  if (rule != "none" && rule != "daily" && rule != "weekly") {
    return unprocessable("reminder_rule must be none, daily or weekly");
  }
  std::optional<std::string> weekday;
  // null counts as absent. The value is checked and stored for every rule, though only weekly
  // requires it.
  if (auto w = body->find("reminder_weekday"); w != body->end() && !w->is_null()) {
    if (!w->is_number_integer() || w->get<long long>() < 0 || w->get<long long>() > 6) {
      return unprocessable("reminder_weekday must be 0 to 6");
    }
    weekday = std::to_string(w->get<long long>());
  }
  if (rule == "weekly" && !weekday) return unprocessable("a weekly reminder needs reminder_weekday");
  db::Result account =
      s.tx.exec("SELECT 1 FROM public.sw_users WHERE lower(email) = $1 AND enabled", {*email});
  if (!account.ok()) return unavailable();
  if (account.rows() > 0) return unprocessable("This e-mail has an account: assign the task to that person");
  // A task holds one external assignee, so a second invitation overwrites the first one's name,
  // address and reminder. invited_by is not in the update list and keeps the first inviter.
  db::Result res = s.tx.exec(
      "INSERT INTO velmo_platform.external_assignees (task_id, name, email, reminder_rule, reminder_weekday,"
      "                                               invited_by)"
      " VALUES ($1::uuid, $2, $3, $4, $5::smallint, $6::uuid)"
      " ON CONFLICT (task_id) DO UPDATE SET name = excluded.name, email = excluded.email,"
      "   reminder_rule = excluded.reminder_rule, reminder_weekday = excluded.reminder_weekday"
      " RETURNING json_build_object('task_id', task_id, 'name', name, 'email', email,"
      "   'reminder_rule', reminder_rule, 'reminder_weekday', reminder_weekday, 'status', 'invited')::text",
      {task_id, name, *email, rule, weekday, s.who.user_id});
  return json_text(200, res);
}

namespace {
// Needs a query that names transcription_parts p and sw_users u. A part without a user takes its
// name and email from its own columns, and the coalesce turns its null can_complete into false.
constexpr const char* kPartJson =
    "json_build_object('id', p.id, 'name', coalesce(p.name, u.name), 'email', coalesce(p.email, u.email),"
    " 'can_complete', coalesce(p.user_id IN (SELECT velmo.my_user_ids()), false),"
    " 'completed_at', p.completed_at, 'title', p.title, 'context', p.context, 'due_date', p.due_date,"
    " 'deadline', p.deadline, 'timezone', p.timezone, 'completion_note', p.completion_note)";
}  // namespace

http::Response Service::transcription_parts(Session& s, const std::string& task_id) {
  if (!auth::is_uuid(task_id)) return not_found("Unknown task");
  if (!is_true(s.tx.exec("SELECT $1::uuid IN (SELECT velmo.my_task_ids())", {task_id}))) {
    return not_found("Unknown task");
  }
  // The LEFT JOIN keeps parts that have no user; with no parts at all the coalesce answers [].
  db::Result res =
      s.tx.exec(std::string("SELECT coalesce(json_agg(") + kPartJson +
                    " ORDER BY p.position, p.id), '[]')::text"
                    "  FROM velmo_platform.transcription_parts p"
                    "  LEFT JOIN public.sw_users u ON u.id = p.user_id WHERE p.task_id = $1::uuid",
                {task_id});
  return json_text(200, res);
}

http::Response Service::complete_part(Session& s, const http::Request& r, const std::string& part_id) {
  if (!auth::is_uuid(part_id)) return not_found("Unknown part");
  auto body = json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  // An absent note becomes an empty text, while a present one of another type, null included, is
  // refused.
  auto note = body->contains("note") ? text_field(*body, "note") : std::optional<std::string>("");
  if (!note) return bad_request("note must be a text");
  if (code_points(*note) > 4096)
    return auth::service_error(422, "invalid", "note is longer than 4096 characters");
  // FOR UPDATE locks the part until the transaction ends, so two requests cannot both find it open
  // and complete it.
  db::Result part = s.tx.exec(
      "SELECT coalesce(p.user_id IN (SELECT velmo.my_user_ids()), false), p.completed_at IS NOT NULL,"
      "       p.task_id::text"
      "  FROM velmo_platform.transcription_parts p"
      " WHERE p.id = $1::uuid AND p.task_id IN (SELECT velmo.my_task_ids()) FOR UPDATE",
      {part_id});
  if (!part.ok()) return unavailable();
  if (part.rows() == 0) return not_found("Unknown part");
  if (part.value(0, 0) != "t") return forbidden("Only the part's own person completes it");
  if (part.value(0, 1) == "t") return auth::service_error(409, "conflict", "The part is already completed");
  db::Result done = s.tx.exec(
      "UPDATE velmo_platform.transcription_parts SET completed_at = now(), completed_by = $2::uuid,"
      "       completion_note = $3 WHERE id = $1::uuid",
      {part_id, s.who.user_id, *note});
  // From here on a 503 also undoes the work: with_caller does not commit it, so a part is not left
  // completed without its task update.
  if (!done.ok()) return unavailable();
  // The task follows its parts: its progress, and finished once every part is.
  db::Result task = s.tx.exec(
      "UPDATE public.app_tasks t SET progress_percent = c.done * 100 / c.total,"
      "       status = CASE WHEN c.done = c.total THEN 'finalized' ELSE t.status END,"
      "       finalized = c.done = c.total OR t.finalized,"
      "       finalized_at = CASE WHEN c.done = c.total THEN now() ELSE t.finalized_at END"
      "  FROM (SELECT count(*) AS total, count(completed_at) AS done FROM velmo_platform.transcription_parts"
      "         WHERE task_id = $1::uuid) c WHERE t.id = $1::uuid",
      {part.value(0, 2)});
  if (!task.ok()) return unavailable();
  // Read again after the updates, so the answer carries the new completed_at and note.
  db::Result res = s.tx.exec(std::string("SELECT ") + kPartJson +
                                 "::text FROM velmo_platform.transcription_parts p"
                                 " LEFT JOIN public.sw_users u ON u.id = p.user_id WHERE p.id = $1::uuid",
                             {part_id});
  return json_text(200, res);
}

}  // namespace vq::platform
