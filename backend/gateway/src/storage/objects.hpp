#pragma once
// Storing an object's bytes and signing an address for it: used by /storage/v1 and by the platform API,
// whose files live in the same folder and are served through the same signed addresses.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "http/spool.hpp"
#include "storage/paths.hpp"

namespace vq::storage {

enum class WriteOutcome { kWritten, kExists, kInvalidName, kFailed };

// Writes through a hidden sibling and a rename, so readers never see half a file; folders are created.
WriteOutcome write_object(const std::filesystem::path& root, const ObjectPath& object, std::string_view data,
                          bool overwrite);
// The same with `length` bytes from `offset` of an upload kept on disk.
WriteOutcome write_object(const std::filesystem::path& root, const ObjectPath& object,
                          const http::SpoolFile& source, std::uint64_t offset, std::uint64_t length,
                          bool overwrite);

// The token of a signed address for `object`, valid `seconds` from now.
std::string sign_object(const std::string& secret, const ObjectPath& object, std::int64_t seconds);

// The absolute signed address: `base` (http://host:port) + /storage/v1/object/sign/... + ?token=
std::string signed_object_url(const std::string& base, const ObjectPath& object, const std::string& token);

}  // namespace vq::storage
