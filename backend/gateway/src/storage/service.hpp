#pragma once
// /storage/v1: objects kept as files under one folder (one subfolder per bucket), signed addresses
// for signed-in users, public reads for buckets marked public (a ".public" file in the bucket folder).
// Who may sign or write an object is the database's decision (velmo.storage_may_read and
// velmo.storage_may_write, asked with the caller's claims), so the same rules hold on a hosted project.
#include <filesystem>
#include <optional>
#include <string>

#include "auth/identity.hpp"
#include "db/pool.hpp"
#include "http/router.hpp"
#include "storage/paths.hpp"

namespace vq::storage {

class Service {
 public:
  // Signed addresses live as long as asked, up to this many seconds.
  static constexpr double kMaxSignSeconds = 7.0 * 24 * 3600;

  Service(std::filesystem::path root, const auth::Identity& identity, db::Pool& pool)
      : root_(std::move(root)), identity_(identity), pool_(pool) {}

  void register_routes(http::Router& router);

  http::Response sign(const http::Request& request);
  http::Response get_signed(const http::Request& request);
  http::Response get_public(const http::Request& request);
  http::Response upload(const http::Request& request);

 private:
  // The file of an object, when it exists as a regular file reached without symbolic links.
  std::optional<std::filesystem::path> existing_file(const ObjectPath& object) const;
  http::Response serve(const ObjectPath& object, const http::Request& request) const;
  // The answer of the database check `check` (a function in schema velmo) for the caller and object;
  // nothing when the database could not answer. The service role may do anything.
  std::optional<bool> permitted(const auth::Caller& caller, const char* check, const ObjectPath& object);

  std::filesystem::path root_;
  const auth::Identity& identity_;
  db::Pool& pool_;
};

}  // namespace vq::storage
