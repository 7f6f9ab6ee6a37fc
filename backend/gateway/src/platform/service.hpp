#pragma once
// /platform: the platform API the interface calls beside the backend: people search, pushes, message
// files (uploads, references, signed addresses, the library and Drive files), tasks for people without
// an account and transcription parts. Every call is made by a signed-in person for one of their
// companies.
#include <filesystem>
#include <string>

#include "auth/company.hpp"
#include "http/router.hpp"
#include "testmode/pushes.hpp"

namespace vq::platform {

// Uploads up to this size are kept; the multipart framing around them may add a little.
constexpr std::size_t kMaxFileSize = 50 * 1024 * 1024;
// The answer to a file over that size.
http::Response too_large_file();

struct Settings {
  std::filesystem::path storage;  // the gateway's storage folder (one subfolder per bucket)
  const std::string& public_url;  // http://127.0.0.1:PORT, for signed addresses
  testmode::PushLog* pushes;      // where pushes are recorded; nothing keeps them outside test mode
};

class Service {
 public:
  Service(db::Pool& pool, const auth::Identity& identity, Settings settings)
      : pool_(pool), identity_(identity), settings_(std::move(settings)) {}

  void register_routes(http::Router& router);

 private:
  using Session = auth::CallerSession;
  http::Response search_users(Session& s, const http::Request& r);
  http::Response push(Session& s, const http::Request& r, const std::string& kind);
  http::Response upload(Session& s, const http::Request& r, const std::string& message_id);
  http::Response list_references(Session& s, const http::Request& r);
  http::Response create_reference(Session& s, const http::Request& r);
  http::Response open_reference(Session& s, const http::Request& r, const std::string& id);
  http::Response delete_reference(Session& s, const std::string& id);
  http::Response signed_url(Session& s, const http::Request& r);
  http::Response selectable_files(Session& s, const http::Request& r);
  http::Response resolve_external(Session& s, const http::Request& r);
  http::Response external_assignee(Session& s, const http::Request& r, const std::string& task_id);
  http::Response transcription_parts(Session& s, const std::string& task_id);
  http::Response complete_part(Session& s, const http::Request& r, const std::string& part_id);

  // The signed address of a stored file, or nothing when its name is not a valid object name.
  std::optional<std::string> file_url(const http::Request& r, const std::string& bucket,
                                      const std::string& path, std::int64_t seconds);

  db::Pool& pool_;
  const auth::Identity& identity_;
  Settings settings_;
};

// What an uploaded file is stored as: the chosen name without folders, control characters or a
// leading dot, at most 200 bytes (whole UTF-8 characters); "archivo" when nothing is left.
std::string safe_file_name(const std::string& chosen);

// Where signed addresses point: the loopback address and port the caller reached (a relay or a forwarded
// port in front of the gateway) when its Host names the same loopback address as `public_url` (the
// address the gateway bound), else `public_url`. Any other Host is ignored: it cannot send a caller's
// files elsewhere.
std::string address_base(const std::string* host, const std::string& public_url);

// The MIME types messages may carry as files.
bool accepted_file_type(const std::string& mime_type);

// An e-mail address as the interface accepts it: trimmed, lower case, "x@y.zz" without blanks.
std::optional<std::string> normalized_email(const std::string& text);

}  // namespace vq::platform
