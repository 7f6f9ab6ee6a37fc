/*
 * Serves the storage HTTP routes: signing an address, reading by signed address, reading from
 * public buckets, and uploading. Handlers first parse the path or identify the caller, and answer
 * with a JSON error at the first check that fails. Signing and uploading need a signed-in caller
 * and ask the database for permission, while the two read routes rely on a token or on a marker
 * file in the bucket. Both reads end in serve, and uploads end in write_object.
 */
#include "storage/service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "crypto/jwt.hpp"
#include "db/transaction.hpp"
#include "http/url.hpp"
#include "storage/objects.hpp"

namespace vq::storage {
namespace fs = std::filesystem;
namespace {

// The status appears twice: as the HTTP status and, as a string, in the body's statusCode.
http::Response fail(int status, const std::string& error, const std::string& message) {
  return http::json_response(
      status, {{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
}

// Returns the first match when a key repeats. `present` tells "?download=" from no download
// parameter at all, as both return an empty string; a query that cannot be parsed counts as
// absent.
std::string query_value(const http::Request& req, const std::string& key, bool* present = nullptr) {
  auto params = http::parse_query(req.query);
  if (params) {
    for (const auto& [k, v] : *params) {
      if (k == key) {
        if (present) *present = true;
        return v;
      }
    }
  }
  if (present) *present = false;
  return {};
}

// The signed-in caller, or nothing for anonymous callers and bad tokens.
std::optional<auth::Caller> signed_in(const auth::Identity& identity, const http::Request& req) {
  auto who = identity.caller(req);
  auto* caller = std::get_if<auth::Caller>(&who);
  if (!caller || caller->anonymous()) return std::nullopt;
  return *caller;
}

// RFC 5987 encoding for a download file name.
std::string encode_filename(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so a two-byte UTF-8 letter such as é (C3 A9) becomes %C3%A9. The unsigned type
  // keeps the shift within the 16 hex digits.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

void Service::register_routes(http::Router& router) {
  router.add({"POST"}, "/storage/v1/object/sign/", [this](const http::Request& r) { return sign(r); });
  router.add({"GET", "HEAD"}, "/storage/v1/object/sign/",
             [this](const http::Request& r) { return get_signed(r); });
  router.add({"GET", "HEAD"}, "/storage/v1/object/public/",
             [this](const http::Request& r) { return get_public(r); });
  // With kDisk the body may arrive as a file, so upload handles both req.body_file and req.body.
  router.add(
      {"POST", "PUT"}, "/storage/v1/object/", [this](const http::Request& r) { return upload(r); }, 0,
      http::Lane::kShared, http::BodyStore::kDisk);
}

// Walks down from the bucket with lstat at each level, so a symlink anywhere below the root counts
// as missing. Folders are required on the way and a regular file at the end; a folder named as the
// object also gives nullopt.
std::optional<fs::path> Service::existing_file(const ObjectPath& object) const {
  fs::path p = root_ / object.bucket;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  for (std::size_t i = 0; i < object.segments.size(); ++i) {
    p /= object.segments[i];
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    bool last = i + 1 == object.segments.size();
    if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return std::nullopt;
  }
  return p;
}

// Three answers: true, false, and nullopt when the database could not decide, which callers report
// as 503 instead of a refusal. `check` is pasted into the SQL text, so it must stay a literal from
// this code; bucket and name travel as bind parameters.
std::optional<bool> Service::permitted(const auth::Caller& caller, const char* check,
                                       const ObjectPath& object) {
  // The service role is let through without opening a transaction.
  if (caller.role == "service_role") return true;
  auto tx = db::Transaction::begin(pool_, caller.claims, nlohmann::json::object());
  if (!tx || !tx->as_user()) return std::nullopt;
  db::Result r = tx->exec(std::string("SELECT velmo.") + check + "($1, $2)", {object.bucket, object.name()});
  if (!r.ok() || r.rows() != 1) return std::nullopt;
  // PostgreSQL writes a true boolean as "t" in text form.
  return r.value(0, 0) == "t";
}

http::Response Service::sign(const http::Request& req) {
  auto caller = signed_in(identity_, req);
  if (!caller) return fail(403, "Unauthorized", "Signing an address needs a signed-in user");
  auto object = parse_object_path(req.route_rest);
  if (!object) return fail(400, "InvalidKey", "Invalid object name");
  // An empty body is read as {} and then fails on the missing expiresIn. Parsing with exceptions
  // off gives a discarded value for bad JSON.
  auto body = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return fail(400, "InvalidRequest", "Invalid JSON body");
  auto expires = body.find("expiresIn");
  // The range is checked as a double before the cast to an integer, so a huge number cannot
  // overflow it. Fractions are cut off later: 90.7 signs for 90 seconds.
  if (expires == body.end() || !expires->is_number() || expires->get<double>() < 1 ||
      expires->get<double>() > kMaxSignSeconds) {
    return fail(400, "InvalidRequest", "expiresIn must be a number of seconds, at most 7 days");
  }
  auto may = permitted(*caller, "storage_may_read", *object);
  if (!may) return fail(503, "DatabaseError", "The database is not available");
  // An object the caller may not read is answered like a missing one: its existence is not told.
  if (!*may || !existing_file(*object)) return fail(404, "not_found", "Object not found");
  std::string token =
      sign_object(identity_.secret(), *object, static_cast<std::int64_t>(expires->get<double>()));
  // The client %-encodes the address itself, so the object name goes back unescaped.
  return http::json_response(200, {{"signedURL", "/object/sign/" + object->key() + "?token=" + token}});
}

// No caller is looked up here: whoever holds a valid token may read until it expires.
http::Response Service::get_signed(const http::Request& req) {
  auto object = parse_object_path(req.route_rest);
  if (!object) return fail(400, "InvalidKey", "Invalid object name");
  std::string token = query_value(req, "token");
  if (token.empty()) return fail(400, "InvalidJWT", "Missing token");
  auto verified = crypto::jwt_verify(token, identity_.secret(), crypto::unix_now());
  if (!verified.claims) {
    return fail(400, "InvalidJWT",
                verified.error == crypto::JwtError::kExpired ? "jwt expired" : "invalid signature");
  }
  auto url = verified.claims->find("url");
  // Ties the token to one object, so a token signed for avatars/a.png does not open avatars/b.png.
  // The type is checked first because get would throw on a claim that is not a string.
  if (url == verified.claims->end() || !url->is_string() || url->get<std::string>() != object->key()) {
    return fail(400, "InvalidSignature", "The signature does not match this object");
  }
  return serve(*object, req);
}

http::Response Service::get_public(const http::Request& req) {
  auto object = parse_object_path(req.route_rest);
  if (!object) return fail(400, "InvalidKey", "Invalid object name");
  struct stat st {};
  // A bucket is public when it holds a regular file named .public. Uploads cannot create that
  // marker, because parse_object_path refuses names with a leading dot. A missing bucket and a
  // private one get the same answer.
  if (::lstat((root_ / object->bucket / ".public").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(404, "not_found", "Bucket not found");
  }
  return serve(*object, req);
}

http::Response Service::serve(const ObjectPath& object, const http::Request& req) const {
  auto file = existing_file(object);
  if (!file) return fail(404, "not_found", "Object not found");
  // O_NOFOLLOW covers the moment between the lstat in existing_file and this open, in case the
  // file was swapped for a symlink.
  int fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(404, "not_found", "Object not found");
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // n still holds the last read's result: 0 at the end of the file, negative on an error. Checking
  // after the close means the descriptor is released either way.
  if (n < 0) return fail(500, "internal", "Could not read the object");
  http::Response r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", content_type_for(object.segments.back()));
  // Stored files come from users. nosniff holds the browser to the declared type, and the sandbox
  // policy stops scripts in a document opened directly, such as an SVG.
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Content-Security-Policy", "sandbox");
  // Caches may keep a copy but must revalidate before using it, since an object can be overwritten
  // under the same address.
  r.headers.emplace_back("Cache-Control", "no-cache");
  bool download = false;
  std::string name = query_value(req, "download", &download);
  if (download) {
    // An empty download value means the object's own last segment is used as the file name.
    if (name.empty()) name = object.segments.back();
    r.headers.emplace_back("Content-Disposition", "attachment; filename*=UTF-8''" + encode_filename(name));
  }
  r.body = std::move(data);
  return r;
}

http::Response Service::upload(const http::Request& req) {
  auto caller = signed_in(identity_, req);
  if (!caller) return fail(403, "Unauthorized", "Uploading needs a signed-in user");
  auto object = parse_object_path(req.route_rest);
  if (!object) return fail(400, "InvalidKey", "Invalid object name");
  // The body is stored byte for byte, so multipart boundaries and part headers would end up inside
  // the object.
  if (const std::string* ct = req.header("content-type"); ct && ct->rfind("multipart/", 0) == 0) {
    return fail(415, "InvalidMimeType", "Send the object's bytes as the request body");
  }
  // Buckets exist beforehand; an upload never makes one.
  struct stat bucket {};
  // This check has to come before the write, because write_object creates missing folders, the
  // bucket's included.
  if (::lstat((root_ / object->bucket).c_str(), &bucket) != 0 || !S_ISDIR(bucket.st_mode)) {
    return fail(404, "Bucket not found", "Bucket not found");
  }
  auto may = permitted(*caller, "storage_may_write", *object);
  if (!may) return fail(503, "DatabaseError", "The database is not available");
  if (!*may) return fail(403, "Unauthorized", "new row violates row-level security policy");
  const std::string* upsert = req.header("x-upsert");
  // PUT replaces an existing object by itself; POST does so only with x-upsert set to exactly
  // "true", and otherwise gets 409.
  bool overwrite = (upsert && *upsert == "true") || req.method == "PUT";
  WriteOutcome outcome =
      req.body_file ? write_object(root_, *object, *req.body_file, 0, req.body_file->size(), overwrite)
                    : write_object(root_, *object, req.body, overwrite);
  switch (outcome) {
    case WriteOutcome::kWritten:
      break;
    case WriteOutcome::kExists:
      return fail(409, "Duplicate", "The resource already exists");
    // Reached when a folder in the path is really a file, or when the target name is already a
    // folder.
    case WriteOutcome::kInvalidName:
      return fail(400, "InvalidKey", "Invalid object name");
    case WriteOutcome::kFailed:
      return fail(500, "internal", "Could not store the object");
  }
  // Id is a fresh random value for this answer and is not stored with the object; Key is what
  // identifies it.
  return http::json_response(200, {{"Key", object->key()}, {"Id", crypto::random_token(12)}});
}

}  // namespace vq::storage
