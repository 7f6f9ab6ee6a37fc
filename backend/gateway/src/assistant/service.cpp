/*
 * Serves the assistant's HTTP routes: answering a question about a conversation, and linking
 * conversations to WhatsApp groups, matching the people in them and recording sends. Handlers on
 * the public routes run inside platform::with_caller, which gives them a Session with a
 * transaction and the caller's identity, and they never commit it themselves. Except for ask, they
 * first call thread_access and refuse callers who are not members. The link row ties the rest
 * together: link and unlink change its status, send and inbound require it to be active, and
 * people hang from it. The test route inbound opens and commits its own transaction.
 */
#include "assistant/service.hpp"

#include "assistant/answer.hpp"
#include "platform/request.hpp"
#include "testmode/service.hpp"

namespace vq::assistant {
namespace {

using platform::bad_request;
using platform::forbidden;
using platform::not_found;
using platform::text_field;
using platform::unavailable;

constexpr const char* kBase = "/assistant/chat";

// For input that is well formed but breaks a rule, such as linking a personal chat. Fields of the
// wrong shape get bad_request instead.
http::Response unprocessable(const std::string& message) {
  return auth::service_error(422, "invalid", message);
}

// Whether the caller is a member of the conversation, and whether it may be linked (groups and
// projects, not personal or task chats). Nothing when it does not exist or the check failed.
struct ThreadAccess {
  bool member = false;
  bool linkable = false;
  std::string institution_id;
};
// The id is cast to uuid in the statement, so callers check it with is_uuid first. A failed query
// and a missing conversation look the same here, and the callers answer 404 to both.
std::optional<ThreadAccess> thread_access(db::Transaction& tx, const std::string& thread_id) {
  db::Result r = tx.exec(
      "SELECT t.id IN (SELECT velmo.my_thread_ids()), t.context_type = 'project',"
      "       t.institution_id::text FROM public.chat_threads t WHERE t.id = $1::uuid",
      {thread_id});
  if (!r.ok() || r.rows() == 0) return std::nullopt;
  // Booleans arrive as the text "t" or "f".
  return ThreadAccess{r.value(0, 0) == "t", r.value(0, 1) == "t", r.value(0, 2)};
}

}  // namespace

void Service::register_routes(http::Router& router) {
  // The stored handler keeps this and a copy of the inner handler, so the Service must outlive the
  // router's use of it. The router reference is needed only while registering.
  auto route = [this, &router](std::vector<std::string> methods, const std::string& path, auto handler) {
    router.add(std::move(methods), kBase + path, [this, handler](const http::Request& r) {
      return platform::with_caller(pool_, identity_, r, [&](Session& s) { return handler(s, r); });
    });
  };
  route({"POST"}, "/ask", [this](Session& s, const http::Request& r) { return ask(s, r); });
  route({"GET"}, "/whatsapp/groups", [this](Session& s, const http::Request& r) { return groups(s, r); });
  // The longer path first: a route also matches the paths below it.
  route({"GET", "POST", "DELETE"}, "/whatsapp/links/", [this](Session& s, const http::Request& r) {
    // The conversation id is checked once for the three shapes below, which is why unlink, people
    // and assign_person use thread_id without checking it. A method that does not fit the shape,
    // such as GET with the id alone, falls through to the 404.
    auto seg = platform::path_segments(r.route_rest);
    if (!seg || !auth::is_uuid((*seg)[0])) return not_found("Unknown conversation");
    if (seg->size() == 1 && r.method == "DELETE") return unlink(s, (*seg)[0]);
    if (seg->size() == 2 && (*seg)[1] == "people" && r.method == "GET") return people(s, (*seg)[0]);
    if (seg->size() == 2 && (*seg)[1] == "people" && r.method == "POST")
      return assign_person(s, r, (*seg)[0]);
    return not_found("Unknown path");
  });
  route({"POST"}, "/whatsapp/links", [this](Session& s, const http::Request& r) { return link(s, r); });
  route({"POST"}, "/whatsapp/send", [this](Session& s, const http::Request& r) { return send(s, r); });
}

// Kept apart from register_routes so that the test route is added only by a separate call. It is
// wrapped in service_only instead of with_caller, so inbound receives no Session.
void Service::register_test_routes(http::Router& router) {
  router.add({"POST"}, "/__test/whatsapp/inbound",
             testmode::service_only(identity_, [this](const http::Request& r) { return inbound(r); }));
}

// Validates the body, switches the transaction to the asker's role, reads the conversation with
// three more queries and hands the result to render_answer. The order matters: whatever is read
// before as_user does not run under the asker's role.
http::Response Service::ask(Session& s, const http::Request& r) {
  auto body = platform::json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto thread = text_field(*body, "thread_id");
  if (!thread || !auth::is_uuid(*thread)) return bad_request("thread_id must be a conversation id");
  // A missing question becomes an empty text, which render_answer leaves out. A question that is
  // present but not a text gives nothing and is refused on the next line.
  auto question = body->contains("question") ? text_field(*body, "question") : std::optional<std::string>("");
  if (!question) return bad_request("question must be a text");
  // The limit is in bytes, so accented letters count as more than one.
  if (question->size() > 16000) return unprocessable("The question is too long");
  // The field is optional, but a value that contradicts the caller's company is refused rather
  // than ignored.
  if (auto company = text_field(*body, "institution_id"); company && *company != s.who.institution_id) {
    return forbidden("institution_id must be the company of x-velmo-institution-id");
  }
  // The caller may go by more than one user id, so an id other than the session's own is accepted
  // when my_user_ids contains it. The format check comes first because the statement casts the
  // value to uuid.
  if (auto user = text_field(*body, "user_id"); user && *user != s.who.user_id) {
    if (!auth::is_uuid(*user)) return bad_request("user_id must be a person id");
    db::Result mine = s.tx.exec("SELECT $1::uuid IN (SELECT velmo.my_user_ids())", {*user});
    if (!mine.ok() || mine.value(0, 0) != "t") return forbidden("user_id must be the caller");
  }
  // Everything below is read as the asker: the answer holds only what they may see.
  if (!s.tx.as_user()) return unavailable();
  db::Result t = s.tx.exec("SELECT name FROM public.chat_threads WHERE id = $1::uuid", {*thread});
  if (!t.ok()) return unavailable();
  // No row under the asker's role gives a 404, which does not tell whether the conversation exists
  // for others.
  if (t.rows() == 0) return not_found("Unknown conversation");
  ConversationSummary sum;
  sum.question = *question;
  sum.title = t.value(0, 0);
  // An aggregate without GROUP BY returns one row even for an empty conversation, so row 0 can be
  // read below without a check. The coalesce turns the missing maximum into an empty text. System
  // messages are left out here and in the next query, so the count and the list agree.
  db::Result counts = s.tx.exec(
      "SELECT count(*), count(DISTINCT sender_id), coalesce(to_char(max(created_at) AT TIME ZONE 'UTC',"
      "       'YYYY-MM-DD HH24:MI \"UTC\"'), '')"
      "  FROM public.chat_messages WHERE thread_id = $1::uuid AND message_type <> 'system'",
      {*thread});
  // The id breaks ties between messages with the same time, so the five chosen and their order are
  // stable.
  db::Result latest = s.tx.exec(
      "SELECT coalesce(sender_name, ''), content, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD "
      "HH24:MI')"
      "  FROM public.chat_messages WHERE thread_id = $1::uuid AND message_type <> 'system'"
      " ORDER BY created_at DESC, id DESC LIMIT 5",
      {*thread});
  // The window count is taken before LIMIT applies: with 23 open tasks, 10 rows come back and each
  // carries 23. Tasks without a deadline come last, and a null active counts as active.
  db::Result tasks = s.tx.exec(
      "SELECT name, status, coalesce(to_char(deadline AT TIME ZONE 'UTC', 'YYYY-MM-DD'), ''),"
      "       count(*) OVER ()"
      "  FROM public.app_tasks WHERE thread_id = $1::uuid AND active IS NOT FALSE"
      "   AND status NOT IN ('finalized', 'abandoned')"
      " ORDER BY deadline NULLS LAST, created_at, id LIMIT 10",
      {*thread});
  if (!counts.ok() || !latest.ok() || !tasks.ok()) return unavailable();
  sum.messages = std::stoll(counts.value(0, 0));
  sum.people = std::stoll(counts.value(0, 1));
  sum.last_at = counts.value(0, 2);
  for (int i = 0; i < latest.rows(); ++i)
    sum.latest.push_back({latest.value(i, 0), latest.value(i, 1), latest.value(i, 2)});
  for (int i = 0; i < tasks.rows(); ++i)
    sum.tasks.push_back({tasks.value(i, 0), tasks.value(i, 1), tasks.value(i, 2)});
  // Without rows there is no window count to read, so zero is set here.
  sum.open_tasks = tasks.rows() > 0 ? std::stoll(tasks.value(0, 3)) : 0;
  return http::json_response(200, {{"html", render_answer(sum)}});
}

// The conversation decides which company's groups are listed: the id comes from its own row, not
// from the request or the session.
http::Response Service::groups(Session& s, const http::Request& r) {
  auto thread = platform::query_param(r, "thread_id");
  if (!thread || !auth::is_uuid(*thread)) return bad_request("thread_id must be a conversation id");
  auto access = thread_access(s.tx, *thread);
  if (!access) return not_found("Unknown conversation");
  if (!access->member) return forbidden("Only members of the conversation link it");
  db::Result res = s.tx.exec(
      "SELECT coalesce(json_agg(json_build_object('chat_id', chat_id, 'name', name) ORDER BY name, chat_id),"
      "                '[]')::text"
      "  FROM velmo_platform.whatsapp_groups WHERE institution_id = $1::uuid",
      {access->institution_id});
  if (!res.ok()) return unavailable();
  // json_agg over no rows is null, so the coalesce to '[]' in the statement is what keeps this
  // parse working for a company without groups.
  auto groups = nlohmann::json::parse(res.value(0, 0));
  // "none": the assistant is in no WhatsApp group of this company yet.
  std::string source = groups.empty() ? "none" : "verified";
  return http::json_response(200, {{"groups", groups}, {"source", source}});
}

// Linking is an upsert on thread_id, so a conversation has one link row that is reused, and people
// attached to it by link_id stay attached. A paused link to group A stays paused when linked to A
// again, but becomes active when linked to B. An unlinked one also becomes active. The first
// announced_at is kept.
http::Response Service::link(Session& s, const http::Request& r) {
  auto body = platform::json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto thread = text_field(*body, "thread_id");
  auto group = text_field(*body, "group_jid");
  if (!thread || !auth::is_uuid(*thread)) return bad_request("thread_id must be a conversation id");
  if (!group || group->empty() || group->size() > 200) return bad_request("group_jid is required");
  auto access = thread_access(s.tx, *thread);
  if (!access) return not_found("Unknown conversation");
  if (!access->member) return forbidden("Only members of the conversation link it");
  if (!access->linkable) return unprocessable("Only group conversations can be linked");
  // The group must belong to the conversation's company, so a group id from another company gets
  // the same 404 as an unknown one.
  db::Result known = s.tx.exec(
      "SELECT 1 FROM velmo_platform.whatsapp_groups WHERE chat_id = $1 AND institution_id = $2::uuid",
      {*group, access->institution_id});
  if (!known.ok()) return unavailable();
  if (known.rows() == 0) return not_found("Unknown WhatsApp group");
  // Leaving out this conversation lets it link again to its own group. A link with status
  // 'unlinked' no longer holds the group, so another conversation can take it.
  db::Result taken = s.tx.exec(
      "SELECT 1 FROM public.chat_whatsapp_links WHERE group_jid = $1 AND thread_id <> $2::uuid"
      "   AND status IN ('active', 'paused')",
      {*group, *thread});
  if (!taken.ok()) return unavailable();
  if (taken.rows() > 0)
    return auth::service_error(409, "conflict", "The group is linked to another conversation");
  // Linking again to the group of a paused link keeps it paused: the group's admins paused the assistant.
  db::Result res = s.tx.exec(
      "INSERT INTO public.chat_whatsapp_links (thread_id, status, group_jid, announced_at)"
      " VALUES ($1::uuid, 'active', $2, now())"
      " ON CONFLICT (thread_id) DO UPDATE SET"
      "   status = CASE WHEN chat_whatsapp_links.status = 'paused' AND chat_whatsapp_links.group_jid = "
      "excluded.group_jid"
      "                 THEN 'paused' ELSE 'active' END,"
      "   group_jid = excluded.group_jid, announced_at = coalesce(chat_whatsapp_links.announced_at, now()),"
      "   updated_at = now()"
      " RETURNING json_build_object('id', id, 'thread_id', thread_id, 'group_jid', group_jid, 'status', "
      "status)::text",
      {*thread, *group});
  if (!res.ok() || res.rows() != 1) return unavailable();
  return http::raw_json_response(200, res.value(0, 0));
}

// The row is kept and only its status changes, so link can revive it later. The status filter
// makes a second unlink match nothing and answer 404.
http::Response Service::unlink(Session& s, const std::string& thread_id) {
  auto access = thread_access(s.tx, thread_id);
  if (!access) return not_found("Unknown conversation");
  if (!access->member) return forbidden("Only members of the conversation unlink it");
  db::Result res = s.tx.exec(
      "UPDATE public.chat_whatsapp_links SET status = 'unlinked', updated_at = now()"
      " WHERE thread_id = $1::uuid AND status IN ('active', 'paused')",
      {thread_id});
  if (!res.ok()) return unavailable();
  // affected() gives the row count as text, hence the comparison with "0".
  if (res.affected() == "0") return not_found("The conversation is not linked");
  return platform::no_content();
}

// The aggregate yields one row even when nothing matches, so a conversation without a link answers
// an empty list, not a 404. The LEFT JOIN keeps people without a stored phone, with a null
// phone_e164. The link's status is not filtered, so people of a paused or ended link are listed
// too.
http::Response Service::people(Session& s, const std::string& thread_id) {
  auto access = thread_access(s.tx, thread_id);
  if (!access) return not_found("Unknown conversation");
  if (!access->member) return forbidden("Only members of the conversation see its WhatsApp people");
  db::Result res = s.tx.exec(
      "SELECT json_build_object('items', coalesce(json_agg(json_build_object('id', p.id, 'phone_e164', "
      "ph.phone_e164)"
      "                                           ORDER BY p.created_at, p.id), '[]'))::text"
      "  FROM public.chat_whatsapp_links l JOIN public.chat_whatsapp_people p ON p.link_id = l.id"
      "  LEFT JOIN velmo_platform.whatsapp_phones ph ON ph.person_id = p.id"
      " WHERE l.thread_id = $1::uuid",
      {thread_id});
  if (!res.ok() || res.rows() != 1) return unavailable();
  return http::raw_json_response(200, res.value(0, 0));
}

// Matches a WhatsApp person to a member of the conversation, or clears the match when sw_user_id
// is null or absent.
http::Response Service::assign_person(Session& s, const http::Request& r, const std::string& thread_id) {
  auto access = thread_access(s.tx, thread_id);
  if (!access) return not_found("Unknown conversation");
  if (!access->member) return forbidden("Only members of the conversation recognise its WhatsApp people");
  auto body = platform::json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto person = text_field(*body, "person_id");
  if (!person || !auth::is_uuid(*person)) return bad_request("person_id must be a person id");
  // Left empty, it reaches the statement as null, and the CASE branches then clear the match.
  std::optional<std::string> user;
  if (auto u = body->find("sw_user_id"); u != body->end() && !u->is_null()) {
    if (!u->is_string() || !auth::is_uuid(u->get<std::string>()))
      return bad_request("sw_user_id must be a person id");
    user = u->get<std::string>();
    // The chosen user must belong to this conversation. Being a valid user elsewhere is not
    // enough.
    db::Result member = s.tx.exec(
        "SELECT 1 FROM public.chat_thread_members WHERE thread_id = $1::uuid AND user_id = $2::uuid",
        {thread_id, *user});
    if (!member.ok()) return unavailable();
    if (member.rows() == 0) return unprocessable("sw_user_id must be a member of the conversation");
  }
  // One statement sets or clears the user, its source, who matched it and when, so these never
  // disagree. The join on the link's thread_id means a person of another conversation matches no
  // row and gets the 404 below.
  db::Result res = s.tx.exec(
      "UPDATE public.chat_whatsapp_people p SET sw_user_id = $3::uuid,"
      "       match_source = CASE WHEN $3::uuid IS NULL THEN NULL ELSE 'manual' END,"
      "       matched_by = CASE WHEN $3::uuid IS NULL THEN NULL ELSE $4::uuid END,"
      "       verified_at = CASE WHEN $3::uuid IS NULL THEN NULL ELSE now() END, updated_at = now()"
      "  FROM public.chat_whatsapp_links l"
      " WHERE p.id = $2::uuid AND p.link_id = l.id AND l.thread_id = $1::uuid"
      " RETURNING json_build_object('id', p.id, 'sw_user_id', p.sw_user_id, 'match_source', "
      "p.match_source)::text",
      {thread_id, *person, user, s.who.user_id});
  if (!res.ok()) return unavailable();
  if (res.rows() == 0) return not_found("Unknown WhatsApp person");
  return http::raw_json_response(200, res.value(0, 0));
}

// Records a send for the linked group and answers with its row. The checks run in order: fields,
// membership, active link, repeated key, then the source itself. Because the link comes before the
// key, repeating a send after the link was paused answers 409, not the earlier result.
http::Response Service::send(Session& s, const http::Request& r) {
  auto body = platform::json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto thread = text_field(*body, "thread_id");
  auto action = text_field(*body, "action");
  auto source = text_field(*body, "source_id");
  auto key = text_field(*body, "idempotency_key");
  if (!thread || !auth::is_uuid(*thread)) return bad_request("thread_id must be a conversation id");
  if (!action || (*action != "message" && *action != "task" && *action != "file")) {
    return bad_request("action must be message, task or file");
  }
  if (!source || !auth::is_uuid(*source)) return bad_request("source_id must be an id");
  // Without a key the source id stands in for it, so sending the same item twice records it once.
  // This holds even if the second request names a different action.
  if (!key) key = source;
  if (key->empty() || key->size() > 200) return bad_request("idempotency_key must be 1 to 200 characters");
  auto access = thread_access(s.tx, *thread);
  if (!access) return not_found("Unknown conversation");
  if (!access->member) return forbidden("Only members of the conversation send to its group");
  // announced_at is read together with the status because it later decides between 'sent' and
  // 'queued'.
  db::Result link = s.tx.exec(
      "SELECT status, announced_at IS NOT NULL FROM public.chat_whatsapp_links WHERE thread_id = $1::uuid",
      {*thread});
  if (!link.ok()) return unavailable();
  if (link.rows() == 0 || link.value(0, 0) != "active") {
    return auth::service_error(409, "not_linked", "The conversation has no active WhatsApp link");
  }
  // A repeated key answers what the first send did.
  db::Result earlier = s.tx.exec(
      "SELECT json_build_object('id', id, 'status', status, 'action', action, 'source_id', source_id)::text"
      "  FROM velmo_platform.whatsapp_sends WHERE thread_id = $1::uuid AND idempotency_key = $2",
      {*thread, *key});
  if (!earlier.ok()) return unavailable();
  // Returns before the source is read, so a retry gets the stored answer even if the message has
  // since been removed. Keys are compared within one conversation, so two conversations may use
  // the same one.
  if (earlier.rows() == 1) return http::raw_json_response(200, earlier.value(0, 0));
  // What goes out: the message's text, the task's name, or the file's name.
  std::string sql;
  // The three statements take the same parameters, $1 the source and $2 the conversation, so one
  // exec below serves them all. Each ties the source to the conversation, which stops a member
  // from sending an item that belongs elsewhere.
  if (*action == "message") {
    sql =
        "SELECT coalesce(sender_name, '') || ': ' || content FROM public.chat_messages"
        " WHERE id = $1::uuid AND thread_id = $2::uuid AND message_type IN ('text', 'image')";
  } else if (*action == "task") {
    // A task qualifies if it belongs to the conversation itself or to the project the conversation
    // is about.
    sql =
        "SELECT 'Tarea: ' || t.name FROM public.app_tasks t JOIN public.chat_threads c ON c.id = $2::uuid"
        " WHERE t.id = $1::uuid AND (t.thread_id = c.id OR (c.project_id IS NOT NULL AND t.project_id = "
        "c.project_id))";
  } else {
    // Here source_id names a file reference, not the file, and the reference must hang from a
    // message of this conversation.
    sql =
        "SELECT 'Archivo: ' || f.file_name FROM velmo_platform.file_references r"
        "  JOIN velmo_platform.files f ON f.id = r.file_id"
        "  JOIN public.chat_messages m ON m.id = r.entity_id AND m.thread_id = $2::uuid WHERE r.id = "
        "$1::uuid";
  }
  db::Result text = s.tx.exec(sql, {*source, *thread});
  if (!text.ok()) return unavailable();
  // Covers an unknown id, one from another conversation and a message type that is not sent, all
  // with the same answer.
  if (text.rows() == 0) return not_found("Nothing to send with that id in this conversation");
  // Until the assistant has announced itself in the group, sends wait in its queue.
  std::string status = link.value(0, 1) == "t" ? "sent" : "queued";
  // The text is stored as it reads now, so editing the message or renaming the task later does not
  // change what was recorded.
  db::Result res = s.tx.exec(
      "INSERT INTO velmo_platform.whatsapp_sends (thread_id, action, source_id, idempotency_key, status, "
      "text,"
      "                                           sent_by)"
      " VALUES ($1::uuid, $2, $3::uuid, $4, $5, $6, $7::uuid)"
      " RETURNING json_build_object('id', id, 'status', status, 'action', action, 'source_id', "
      "source_id)::text",
      {*thread, *action, *source, *key, status, text.value(0, 0), s.who.user_id});
  if (!res.ok() || res.rows() != 1) return unavailable();
  // Only a message already marked as sent is flagged. Queued ones stay unflagged, and tasks and
  // files are not flagged at all. The jsonb || merge adds the key and keeps the rest of the
  // metadata.
  if (*action == "message" && status == "sent") {
    db::Result mark = s.tx.exec(
        "UPDATE public.chat_messages SET metadata = coalesce(metadata, '{}'::jsonb) || '{\"whatsapp_sent\": "
        "true}'"
        " WHERE id = $1::uuid",
        {*source});
    if (!mark.ok()) return unavailable();
  }
  return http::raw_json_response(200, res.value(0, 0));
}

// Stands in for a message arriving from WhatsApp: it writes a chat message on behalf of a known
// person of the link. No member is involved, so there is no membership check.
http::Response Service::inbound(const http::Request& r) {
  auto body = platform::json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto thread = text_field(*body, "thread_id");
  auto person = text_field(*body, "person_id");
  auto content = text_field(*body, "content");
  if (!thread || !auth::is_uuid(*thread) || !person || !auth::is_uuid(*person) || !content) {
    return bad_request("thread_id, person_id and content are required");
  }
  // Both objects are empty because there is no caller; the insert runs under the service role
  // instead.
  auto tx = db::Transaction::begin(pool_, nlohmann::json::object(), nlohmann::json::object());
  if (!tx || !tx->as_service()) return unavailable();
  // When the person is not on an active link of this conversation, p is empty and the INSERT adds
  // nothing, which becomes the 404 below. The sender id is a version 5 UUID of the namespace and
  // the person id, so the same person gets the same sender each time and ask counts them once
  // among the participants.
  db::Result res = tx->exec(
      "WITH p AS (SELECT p.id, p.display_name, l.id AS link_id FROM public.chat_whatsapp_people p"
      "             JOIN public.chat_whatsapp_links l ON l.id = p.link_id"
      "            WHERE p.id = $2::uuid AND l.thread_id = $1::uuid AND l.status = 'active')"
      "INSERT INTO public.chat_messages (thread_id, sender_id, sender_name, message_type, content, metadata)"
      "SELECT $1::uuid, velmo.uuid_v5($4::uuid, 'persona:' || p.id), coalesce(p.display_name, 'WhatsApp'),"
      "       'text', $3,"
      "       jsonb_build_object('source', 'whatsapp', 'bridge_link_id', p.link_id,"
      "                          'whatsapp', jsonb_build_object('person_id', p.id, 'display_name', "
      "p.display_name))"
      "  FROM p RETURNING to_json(chat_messages)::text",
      {*thread, *person, *content, bridge_namespace_});
  if (!res.ok()) return unavailable();
  if (res.rows() == 0) return not_found("No active link of this conversation knows that person");
  // This transaction belongs to the method, so it must commit before answering 201. The earlier
  // returns leave it uncommitted.
  if (!tx->commit()) return unavailable();
  return http::raw_json_response(201, res.value(0, 0));
}

}  // namespace vq::assistant
