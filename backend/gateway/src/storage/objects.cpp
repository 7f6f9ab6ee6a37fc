/*
 * Stores an object's bytes under a root folder and builds signed addresses for it. Both
 * write_object overloads hand a fill callback to write_with, which makes the folders, fills a
 * temporary file and renames it into place. sign_object puts the object's unescaped key in the
 * token, and signed_object_url escapes the same key for the URL, so decoding the path gives back
 * the signed key.
 */
#include "storage/objects.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "crypto/jwt.hpp"

namespace vq::storage {
namespace fs = std::filesystem;

namespace {

// The object's folders made, its file written by `fill` through a hidden sibling and a rename.
WriteOutcome write_with(const fs::path& root, const ObjectPath& object, bool overwrite,
                        const std::function<bool(int fd)>& fill) {
  fs::path dir = root / object.bucket;
  std::error_code ec;
  // For segments a, b.png this checks the bucket folder, then bucket/a; the last segment is the
  // file and is left out. lstat does not follow links, so a symlink in place of a folder gives
  // kInvalidName.
  for (std::size_t i = 0; i < object.segments.size(); ++i) {
    if (i > 0) dir /= object.segments[i - 1];
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return WriteOutcome::kInvalidName;
    } else if (!fs::create_directories(dir, ec) && ec) {
      return WriteOutcome::kFailed;
    }
  }
  fs::path file = dir / object.segments.back();
  struct stat st {};
  bool exists = ::lstat(file.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return WriteOutcome::kInvalidName;
  if (exists && !overwrite) return WriteOutcome::kExists;
  // The leading dot keeps the partial file out of reach, since parse_object_path refuses such
  // names. It sits in the target folder because rename cannot cross file systems.
  fs::path tmp = dir / ("." + crypto::random_token(9) + ".part");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return WriteOutcome::kFailed;
  bool written = fill(fd);
  // A delayed write error may surface at close, so a failed close counts as a failed write.
  if (::close(fd) != 0) written = false;
  if (!written) {
    fs::remove(tmp, ec);
    return WriteOutcome::kFailed;
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return WriteOutcome::kFailed;
  }
  return WriteOutcome::kWritten;
}

}  // namespace

WriteOutcome write_object(const fs::path& root, const ObjectPath& object, std::string_view data,
                          bool overwrite) {
  return write_with(root, object, overwrite,
                    [data](int fd) { return http::write_all(fd, data.data(), data.size()); });
}

WriteOutcome write_object(const fs::path& root, const ObjectPath& object, const http::SpoolFile& source,
                          std::uint64_t offset, std::uint64_t length, bool overwrite) {
  return write_with(root, object, overwrite, [&](int fd) { return source.copy_to(fd, offset, length); });
}

std::string sign_object(const std::string& secret, const ObjectPath& object, std::int64_t seconds) {
  std::int64_t now = crypto::unix_now();
  return crypto::jwt_sign({{"url", object.key()}, {"iat", now}, {"exp", now + seconds}}, secret);
}

std::string signed_object_url(const std::string& base, const ObjectPath& object, const std::string& token) {
  static const char* hex = "0123456789ABCDEF";
  auto encode = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  };
  // Segments are escaped one by one so the slashes between them survive; a space (0x20) becomes
  // %20.
  std::string url = base + "/storage/v1/object/sign/" + encode(object.bucket);
  for (const auto& s : object.segments) url += "/" + encode(s);
  return url + "?token=" + token;
}

}  // namespace vq::storage
