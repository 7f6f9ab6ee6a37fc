// The platform's file calls: uploads of message files, references, signed addresses, library files.
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/form_data.hpp"
#include "platform/request.hpp"
#include "platform/service.hpp"
#include "storage/objects.hpp"

namespace vq::platform {
namespace {

// Life of a signed address in seconds: fixed for open_reference, the default for signed_url.
constexpr std::int64_t kOpenSeconds = 3600;

// A reference with the fields of its file; platform-store fields only for the platform's own store.
constexpr const char* kReferenceJson =
    "json_build_object('id', r.id, 'status', r.status, 'provider', f.provider, 'source_file_id', f.id,"
    " 'storage_file_id', CASE WHEN f.provider = 'supabase' THEN f.id END,"
    " 'storage_path', CASE WHEN f.provider = 'supabase' THEN f.storage_path END,"
    " 'bucket', CASE WHEN f.provider = 'supabase' THEN f.bucket END,"
    " 'file_size', f.file_size, 'mime_type', f.mime_type, 'file_name', f.file_name,"
    " 'entity_type', r.entity_type, 'entity_id', r.entity_id, 'created_at', r.created_at)";

// Files the caller may use: library files of the company (Drive files only their owner's), and files
// of messages in conversations the caller is a member of.
constexpr const char* kUsableFile =
    "((f.selectable AND f.institution_id = $2::uuid"
    "   AND (f.provider = 'supabase' OR f.owner_id IN (SELECT velmo.my_user_ids())))"
    " OR EXISTS (SELECT 1 FROM public.chat_messages m"
    "             WHERE m.thread_id IN (SELECT velmo.my_thread_ids())"
    "               AND (m.id = f.message_id OR m.id IN (SELECT x.entity_id FROM "
    "velmo_platform.file_references x"
    "                                                     WHERE x.file_id = f.id))))";

// Message files readable by the caller: their conversation has the caller as a member.
constexpr const char* kReadableMessage =
    "SELECT 1 FROM public.chat_messages m WHERE m.id = $1::uuid AND m.thread_id IN (SELECT "
    "velmo.my_thread_ids())";

// The object of a stored file: its path is plain text, so only '%' needs escaping for the parser.
std::optional<storage::ObjectPath> stored_object(const std::string& bucket, const std::string& path) {
  std::string encoded = "/" + bucket + "/";
  // Without this a file really named "a%20b.pdf" would be looked up as "a b.pdf"; written as
  // "a%2520b.pdf" it decodes back to its own name.
  for (char c : path) encoded += c == '%' ? std::string("%25") : std::string(1, c);
  return storage::parse_object_path(encoded);
}

// For queries that build their JSON in the database and return it as one cell. Exactly one row is
// expected, so a failed query and an insert that returned nothing are both answered as
// unavailable.
http::Response json_text(int status, const db::Result& r) {
  if (!r.ok() || r.rows() != 1) return unavailable();
  return http::raw_json_response(status, r.value(0, 0));
}

}  // namespace

// Compares the whole type without regard to case: "Image/PNG" passes, while "text/plain;
// charset=utf-8" does not, because parameters are not cut off here.
bool accepted_file_type(const std::string& mime_type) {
  static const std::array<const char*, 13> kTypes = {
      "image/jpeg",
      "image/png",
      "image/gif",
      "image/webp",
      "application/pdf",
      "text/plain",
      "text/csv",
      "application/msword",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      "audio/mpeg",
      "audio/wav",
      "audio/ogg",
      "video/mp4"};
  std::string t = mime_type;
  // The unsigned char matters: tolower is undefined for the negative values a plain char may hold.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(kTypes.begin(), kTypes.end(), [&](const char* k) { return t == k; });
}

std::string safe_file_name(const std::string& chosen) {
  // Both kinds of slash count, whatever system the client runs: "a/b\c.txt" gives "c.txt".
  std::string name =
      chosen.substr(chosen.find_last_of("/\\") == std::string::npos ? 0 : chosen.find_last_of("/\\") + 1);
  name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }),
             name.end());
  // A name of nothing but dots and spaces, such as "..", ends up empty here and gets the fallback
  // name, so it cannot act as a step to the parent folder.
  std::size_t b = name.find_first_not_of(" .");
  name = b == std::string::npos ? "" : name.substr(b);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // The limit is in bytes and must not split a UTF-8 character. Bytes of the form 10xxxxxx
  // continue one, so the cut moves back to its first byte: a three-byte character at 199 to 201 is
  // dropped whole and 199 bytes remain.
  if (name.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name.empty() ? "archivo" : name;
}

std::string address_base(const std::string* host, const std::string& public_url) {
  if (!host) return public_url;
  // The last colon is the one before the port, since [::1]:54321 has others. A bare [::1] splits
  // into "[:" and "1]", which the name check then turns down.
  const auto colon = host->rfind(':');
  if (colon == std::string::npos) return public_url;
  const std::string name = host->substr(0, colon), port = host->substr(colon + 1);
  if (name != "127.0.0.1" && name != "[::1]") return public_url;
  // The name must also be the one the gateway is bound to: [::1] is not accepted while it listens
  // on 127.0.0.1.
  if (!public_url.starts_with("http://" + name + ":")) return public_url;
  // At most five digits, so stol below can neither throw nor overflow; the range check then
  // removes 0 and values such as 70000.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return public_url;
  }
  const long n = std::stol(port);
  if (n < 1 || n > 65535) return public_url;
  return "http://" + name + ":" + port;
}

// Gives nothing when bucket and path do not form a valid object path. The Host header affects just
// the start of the address: the signature is made from the secret, the object and the lifetime.
std::optional<std::string> Service::file_url(const http::Request& r, const std::string& bucket,
                                             const std::string& path, std::int64_t seconds) {
  auto object = stored_object(bucket, path);
  if (!object) return std::nullopt;
  return storage::signed_object_url(address_base(r.header("host"), settings_.public_url), *object,
                                    storage::sign_object(identity_.secret(), *object, seconds));
}

// Stores the one file of a message: the form is parsed and checked first, then the sender, then
// the file and its reference are recorded in the session's transaction, and the bytes are written
// last. The answer is the JSON that the insert returned.
http::Response Service::upload(Session& s, const http::Request& r, const std::string& message_id) {
  // A malformed id would make the uuid cast fail in the database and be answered as unavailable
  // instead of not found.
  if (!auth::is_uuid(message_id)) return not_found("Unknown message");
  const std::string* content_type = r.header("content-type");
  // The form arrives on disk (the route keeps its bodies there); a body-less request has neither.
  const http::SpoolFile* spooled = r.body_file.get();
  // Lets the parser read ranges of the form in the same way from disk or memory. Past the end of
  // an in-memory body it gives an empty string, where substr would throw.
  ReadAt read = [&](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
    if (spooled) return spooled->read(offset, n);
    if (offset >= r.body.size()) return std::string();
    return r.body.substr(static_cast<std::size_t>(offset), n);
  };
  std::uint64_t body_size = spooled ? spooled->size() : r.body.size();
  auto parts = content_type ? parse_form_data(*content_type, body_size, read) : std::nullopt;
  if (!parts) return bad_request("Send the file as multipart/form-data");
  const FormPart* file = nullptr;
  // Every part is looked at, so upload_id is checked whether it comes before or after the file. If
  // several parts are files named "file", the last one is taken; one without a filename is a plain
  // field and does not count.
  for (const auto& p : *parts) {
    if (p.name == "file" && p.filename) file = &p;
    // The size is compared first, so a long upload_id is refused without being read into memory.
    if (p.name == "upload_id" && (p.size != message_id.size() || read(p.offset, p.size) != message_id)) {
      return bad_request("upload_id must be the message id");
    }
  }
  if (!file) return bad_request("The form needs a file field");
  // Measures the file part alone, not the form around it.
  if (file->size > kMaxFileSize) {
    return too_large_file();
  }
  if (!accepted_file_type(file->content_type)) {
    return auth::service_error(415, "unsupported_type", "Files of this type cannot be sent");
  }
  db::Result message = s.tx.exec(
      "SELECT m.sender_id IN (SELECT velmo.my_user_ids()) FROM public.chat_messages m WHERE m.id = $1::uuid",
      {message_id});
  if (!message.ok()) return unavailable();
  if (message.rows() == 0) return not_found("Unknown message");
  // The row holds a boolean as text: no row means an unknown message, and anything but "t" means
  // that the caller did not send it.
  if (message.value(0, 0) != "t") return forbidden("Only the message's sender uploads its file");

  std::string name = safe_file_name(*file->filename);
  // The id is fetched before the insert because the storage path contains it and is saved in the
  // same row.
  db::Result ids = s.tx.exec("SELECT gen_random_uuid()::text");
  if (!ids.ok()) return unavailable();
  std::string file_id = ids.value(0, 0);
  // The new file id in the path keeps two uploads of the same name to one message apart.
  std::string path = "chat_message/" + message_id + "/" + file_id + "/" + name;
  // One statement creates both rows, so there is no file without its reference. The final SELECT
  // reads f and r from the inserts' own output: the tables themselves would not show the new rows
  // yet within the same statement.
  db::Result row = s.tx.exec(
      "WITH f AS (INSERT INTO velmo_platform.files (id, institution_id, provider, file_name, mime_type, "
      "file_size,"
      "                                             bucket, storage_path, owner_id, message_id)"
      "           VALUES ($1, $2::uuid, 'supabase', $3, $4, $5::bigint, 'chat-attachments', $6, $7::uuid,"
      "                   $8::uuid) RETURNING *),"
      "     r AS (INSERT INTO velmo_platform.file_references (file_id, entity_type, entity_id, created_by)"
      "           SELECT f.id, 'chat_message', $8::uuid, $7::uuid FROM f RETURNING *)"
      "SELECT " +
          std::string(kReferenceJson) + "::text FROM f, r",
      {file_id, s.who.institution_id, name, file->content_type, std::to_string(file->size), path,
       s.who.user_id, message_id});
  if (!row.ok() || row.rows() != 1) return unavailable();
  auto object = stored_object("chat-attachments", path);
  if (!object) return bad_request("The file name cannot be stored");
  // A spooled form is passed on with the part's offset and size, an in-memory one as a view, so
  // the file's bytes are not copied into another string here.
  auto written =
      spooled ? storage::write_object(settings_.storage, *object, *spooled, file->offset, file->size, false)
              : storage::write_object(settings_.storage, *object,
                                      std::string_view(r.body).substr(static_cast<std::size_t>(file->offset),
                                                                      static_cast<std::size_t>(file->size)),
                                      false);
  if (written != storage::WriteOutcome::kWritten) {
    return auth::service_error(500, "storage", "The file could not be stored");
  }
  return http::raw_json_response(200, row.value(0, 0));
}

// Lists the files linked to one message. Someone outside the conversation gets the same "Unknown
// message" as for an id that does not exist, so the answer does not reveal which it was.
http::Response Service::list_references(Session& s, const http::Request& r) {
  auto type = query_param(r, "entity_type");
  auto id = query_param(r, "entity_id");
  if (!type || *type != "chat_message") return bad_request("entity_type must be chat_message");
  if (!id || !auth::is_uuid(*id)) return bad_request("entity_id must be a message id");
  db::Result readable = s.tx.exec(kReadableMessage, {*id});
  if (!readable.ok()) return unavailable();
  if (readable.rows() == 0) return not_found("Unknown message");
  // References made at the same moment are ordered by id, which keeps the list stable between
  // calls. json_agg gives null for no rows; coalesce turns that into an empty list.
  db::Result res =
      s.tx.exec(std::string("SELECT json_build_object('items', coalesce(json_agg(") + kReferenceJson +
                    " ORDER BY r.created_at, r.id), '[]'))::text"
                    "  FROM velmo_platform.file_references r"
                    "  JOIN velmo_platform.files f ON f.id = r.file_id"
                    " WHERE r.entity_type = 'chat_message' AND r.entity_id = $1::uuid",
                {*id});
  return json_text(200, res);
}

// Links a file that is already known to a message the caller sent. The checks run from the message
// to the file, then an existing link is looked for; it is answered with 200, a new one with 201.
http::Response Service::create_reference(Session& s, const http::Request& r) {
  auto body = json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto provider = text_field(*body, "provider");
  auto source = text_field(*body, "source_file_id");
  auto type = text_field(*body, "entity_type");
  auto entity = text_field(*body, "entity_id");
  if (!provider || (*provider != "supabase" && *provider != "google_drive")) {
    return bad_request("provider must be supabase or google_drive");
  }
  // Not checked as a UUID, unlike entity_id: file ids are compared without a cast, and only their
  // length is limited.
  if (!source || source->empty() || source->size() > 200) return bad_request("source_file_id is required");
  if (!type || *type != "chat_message") return bad_request("entity_type must be chat_message");
  if (!entity || !auth::is_uuid(*entity)) return bad_request("entity_id must be a message id");
  db::Result message = s.tx.exec(
      "SELECT m.sender_id IN (SELECT velmo.my_user_ids()) FROM public.chat_messages m WHERE m.id = $1::uuid",
      {*entity});
  if (!message.ok()) return unavailable();
  if (message.rows() == 0) return not_found("Unknown message");
  if (message.value(0, 0) != "t") return forbidden("Only the message's sender links files to it");
  // kUsableFile is written for a table alias f and takes the institution as $2, so that parameter
  // must stay second in every query that uses it; the provider therefore comes as $3.
  db::Result file =
      s.tx.exec(std::string("SELECT f.id FROM velmo_platform.files f WHERE f.id = $1 AND f.provider = $3"
                            " AND ") +
                    kUsableFile,
                {*source, s.who.institution_id, *provider});
  if (!file.ok()) return unavailable();
  if (file.rows() == 0) return not_found("Unknown file");
  // Linking the same file to the same message again gives the existing reference.
  db::Result existing = s.tx.exec(std::string("SELECT ") + kReferenceJson +
                                      "::text FROM velmo_platform.file_references r"
                                      " JOIN velmo_platform.files f ON f.id = r.file_id"
                                      " WHERE r.file_id = $1 AND r.entity_type = 'chat_message'"
                                      "   AND r.entity_id = $2::uuid ORDER BY r.created_at LIMIT 1",
                                  {*source, *entity});
  if (!existing.ok()) return unavailable();
  if (existing.rows() == 1) return http::raw_json_response(200, existing.value(0, 0));
  // Here the file row existed before the statement, so it can be joined from its table; the new
  // reference still has to be read from r.
  db::Result res = s.tx.exec(
      std::string("WITH r AS (INSERT INTO velmo_platform.file_references (file_id, entity_type, entity_id,"
                  "                                                     created_by)"
                  "           VALUES ($1, 'chat_message', $2::uuid, $3::uuid) RETURNING *) SELECT ") +
          kReferenceJson + "::text FROM r JOIN velmo_platform.files f ON f.id = r.file_id",
      {*source, *entity, s.who.user_id});
  return json_text(201, res);
}

// Turns a reference into an address valid for an hour. The right to open comes from the message
// the reference belongs to, so a forwarded copy is opened by the members of the conversation it
// was forwarded to.
http::Response Service::open_reference(Session& s, const http::Request& r, const std::string& id) {
  if (!auth::is_uuid(id)) return not_found("Unknown reference");
  db::Result res = s.tx.exec(
      "SELECT f.bucket, f.storage_path FROM velmo_platform.file_references r"
      "  JOIN velmo_platform.files f ON f.id = r.file_id"
      " WHERE r.id = $1::uuid AND r.entity_id IN (SELECT m.id FROM public.chat_messages m"
      "                                           WHERE m.thread_id IN (SELECT velmo.my_thread_ids()))",
      {id});
  if (!res.ok()) return unavailable();
  if (res.rows() == 0) return not_found("Unknown reference");
  auto url = file_url(r, res.value(0, 0), res.value(0, 1), kOpenSeconds);
  if (!url) return auth::service_error(500, "storage", "The file has no valid address");
  return http::json_response(200, {{"url", *url}, {"expires_in", kOpenSeconds}});
}

// Removes a link, not the file. The caller must be in the message's conversation, or the reference
// counts as unknown, and must also have made the link or sent the message; a member who did
// neither is refused with forbidden.
http::Response Service::delete_reference(Session& s, const std::string& id) {
  if (!auth::is_uuid(id)) return not_found("Unknown reference");
  db::Result res = s.tx.exec(
      "SELECT r.created_by IN (SELECT velmo.my_user_ids()) OR m.sender_id IN (SELECT velmo.my_user_ids())"
      "  FROM velmo_platform.file_references r JOIN public.chat_messages m ON m.id = r.entity_id"
      " WHERE r.id = $1::uuid AND m.thread_id IN (SELECT velmo.my_thread_ids())",
      {id});
  if (!res.ok()) return unavailable();
  if (res.rows() == 0) return not_found("Unknown reference");
  if (res.value(0, 0) != "t")
    return forbidden("Only whoever linked the file, or the message's sender, removes it");
  // Filters by id alone because the query above has already settled who may remove it.
  if (!s.tx.exec("DELETE FROM velmo_platform.file_references WHERE id = $1::uuid", {id}).ok())
    return unavailable();
  // The file itself stays: other references (forwarded copies) may still point at it.
  return http::json_response(200, {{"id", id}, {"status", "trash"}});
}

// Like open_reference, but starts from a file id and lets the caller choose the lifetime. Access
// follows kUsableFile, so library files that are linked to no message can be opened too.
http::Response Service::signed_url(Session& s, const http::Request& r) {
  auto body = json_object_body(r);
  if (!body) return bad_request("The body must be a JSON object");
  auto file_id = text_field(*body, "file_id");
  if (!file_id || file_id->empty() || file_id->size() > 200) return bad_request("file_id is required");
  std::int64_t seconds = kOpenSeconds;
  // A missing or null expires_in keeps the hour.
  if (auto e = body->find("expires_in"); e != body->end() && !e->is_null()) {
    // Compared as a double before the cast, so a huge value such as 1e300 is refused instead of
    // overflowing. Fractions are allowed and cut: 90.5 gives 90 seconds, while 0.5 is below 1 and
    // refused.
    if (!e->is_number() || e->get<double>() < 1 || e->get<double>() > 7 * 24 * 3600) {
      return bad_request("expires_in must be a number of seconds up to a week");
    }
    seconds = static_cast<std::int64_t>(e->get<double>());
  }
  db::Result res = s.tx.exec(
      std::string("SELECT f.bucket, f.storage_path FROM velmo_platform.files f WHERE f.id = $1 AND ") +
          kUsableFile,
      {*file_id, s.who.institution_id});
  if (!res.ok()) return unavailable();
  if (res.rows() == 0) return not_found("Unknown file");
  auto url = file_url(r, res.value(0, 0), res.value(0, 1), seconds);
  if (!url) return auth::service_error(500, "storage", "The file has no valid address");
  return http::json_response(200, {{"url", *url}, {"expires_in", seconds}});
}

// Lists the company's selectable files of one provider, a page at a time in order of id. Drive
// files are shown to their owner alone.
http::Response Service::selectable_files(Session& s, const http::Request& r) {
  auto provider = query_param(r, "provider");
  if (!provider || (*provider != "supabase" && *provider != "google_drive")) {
    return bad_request("provider must be supabase or google_drive");
  }
  int limit = 50;
  if (auto l = query_param(r, "limit")) {
    try {
      std::size_t used = 0;
      limit = std::stoi(*l, &used);
      // stoi stops at the first character that is no digit, so "20abc" gives 20 with used at 2 of
      // 5 and is refused. The throw joins the path of stoi's own errors, so each bad limit gets
      // the same answer.
      if (used != l->size() || limit < 1 || limit > 100) throw std::out_of_range("limit");
    } catch (const std::exception&) {
      return bad_request("limit must be a number from 1 to 100");
    }
  }
  // The last id of the page before. An empty one is passed as NULL below and starts from the first
  // page, just like a missing one.
  auto cursor = query_param(r, "cursor");
  if (cursor && cursor->size() > 200) return bad_request("Unknown cursor");
  // Reads one row more than asked to learn whether another page follows. With a limit of 50, a
  // 51st row makes next_cursor the id of the 50th, and the next call continues after it; with 50
  // rows or fewer next_cursor is null. Going by id rather than by offset, rows added or removed
  // between calls do not shift the pages.
  db::Result res = s.tx.exec(
      "WITH page AS (SELECT f.id, f.file_name, f.mime_type, f.provider, f.file_size FROM "
      "velmo_platform.files f"
      "               WHERE f.selectable AND f.provider = $1 AND f.institution_id = $2::uuid"
      "                 AND (f.provider = 'supabase' OR f.owner_id IN (SELECT velmo.my_user_ids()))"
      "                 AND ($3::text IS NULL OR f.id > $3)"
      "               ORDER BY f.id LIMIT $4::int + 1),"
      "     shown AS (SELECT * FROM page ORDER BY id LIMIT $4::int)"
      "SELECT json_build_object("
      "  'items', coalesce((SELECT json_agg(shown ORDER BY shown.id) FROM shown), '[]'),"
      "  'next_cursor', CASE WHEN (SELECT count(*) FROM page) > $4::int"
      "                      THEN (SELECT max(id) FROM shown) END)::text",
      {*provider, s.who.institution_id, cursor && !cursor->empty() ? cursor : std::nullopt,
       std::to_string(limit)});
  return json_text(200, res);
}

}  // namespace vq::platform
