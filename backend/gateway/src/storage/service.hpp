#pragma once
// /storage/v1: objects kept as files under one folder (one subfolder per bucket), signed addresses
// for signed-in users, public reads for buckets marked public (a ".public" file in the bucket folder).
#include <filesystem>
#include <optional>
#include <string>

#include "auth/identity.hpp"
#include "http/router.hpp"
#include "storage/paths.hpp"

namespace vq::storage {

class Service {
 public:
  Service(std::filesystem::path root, const auth::Identity& identity)
      : root_(std::move(root)), identity_(identity) {}

  void register_routes(http::Router& router);

  http::Response sign(const http::Request& request);
  http::Response get_signed(const http::Request& request);
  http::Response get_public(const http::Request& request);
  http::Response upload(const http::Request& request);

 private:
  // The file of an object, when it exists as a regular file reached without symbolic links.
  std::optional<std::filesystem::path> existing_file(const ObjectPath& object) const;
  http::Response serve(const ObjectPath& object, const http::Request& request) const;

  std::filesystem::path root_;
  const auth::Identity& identity_;
};

}  // namespace vq::storage
