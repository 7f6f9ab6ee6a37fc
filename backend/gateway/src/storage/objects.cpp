#include "storage/objects.hpp"

#include <sys/stat.h>

#include <cctype>
#include <fstream>

#include "crypto/jwt.hpp"

namespace vq::storage {
namespace fs = std::filesystem;

WriteOutcome write_object(const fs::path& root, const ObjectPath& object, std::string_view data,
                          bool overwrite) {
  fs::path dir = root / object.bucket;
  std::error_code ec;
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
  fs::path tmp = dir / ("." + crypto::random_token(9) + ".part");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
      fs::remove(tmp, ec);
      return WriteOutcome::kFailed;
    }
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return WriteOutcome::kFailed;
  }
  return WriteOutcome::kWritten;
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
  std::string url = base + "/storage/v1/object/sign/" + encode(object.bucket);
  for (const auto& s : object.segments) url += "/" + encode(s);
  return url + "?token=" + token;
}

}  // namespace vq::storage
