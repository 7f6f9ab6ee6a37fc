#pragma once
// Object names from request paths: each segment decoded and checked so that an object always lies
// inside its bucket folder (no "..", no hidden names, no separators smuggled in escapes).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::storage {

struct ObjectPath {
  std::string bucket;
  std::vector<std::string> segments;  // the object's path inside the bucket
  std::string key() const;            // "bucket/a/b.png"
  std::string name() const;           // "a/b.png"
};

// `raw` is the %-encoded rest of the URL path, e.g. "/avatars/folder/my%20file.png".
std::optional<ObjectPath> parse_object_path(std::string_view raw);

// The content type served for an object name.
std::string content_type_for(const std::string& name);

}  // namespace vq::storage
