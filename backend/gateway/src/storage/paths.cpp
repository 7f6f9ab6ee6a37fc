/*
 * Turns the escaped tail of a URL into a bucket and path segments, and picks a content type from a
 * name's extension. Segments are checked after decoding, so an escaped slash or dot is judged as
 * the character it stands for. One bad segment rejects the whole path, and callers get nullopt
 * instead of a cleaned-up name.
 */
#include "storage/paths.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "http/url.hpp"

namespace vq::storage {
namespace {
bool safe_segment(const std::string& s) {
  if (s.empty() || s.size() > 255 || s[0] == '.') return false;
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}
}  // namespace

std::string ObjectPath::name() const {
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

std::string ObjectPath::key() const {
  return bucket + "/" + name();
}

std::optional<ObjectPath> parse_object_path(std::string_view raw) {
  if (raw.size() > 2048) return std::nullopt;
  if (!raw.empty() && raw[0] == '/') raw.remove_prefix(1);
  ObjectPath out;
  bool first = true;
  std::size_t pos = 0;
  // The <= lets a trailing slash yield an empty last segment, which is refused: in "avatars/" pos
  // reaches 8, equal to the size. For "avatars/a.png" pos goes 0, 8, 14 and the loop ends.
  while (pos <= raw.size()) {
    std::size_t slash = raw.find('/', pos);
    if (slash == std::string_view::npos) slash = raw.size();
    auto seg = http::percent_decode(raw.substr(pos, slash - pos), false);
    if (!seg || !safe_segment(*seg)) return std::nullopt;
    if (first) {
      if (!std::all_of(seg->begin(), seg->end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; })) {
        return std::nullopt;
      }
      out.bucket = *seg;
      first = false;
    } else {
      out.segments.push_back(*seg);
    }
    pos = slash + 1;
  }
  // A bucket alone is not an object, so at least one segment must follow it.
  if (out.bucket.empty() || out.segments.empty() || out.segments.size() > 32) return std::nullopt;
  return out;
}

std::string content_type_for(const std::string& name) {
  static const std::map<std::string, std::string> types = {
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},   {"txt", "text/plain; charset=utf-8"},
      {"json", "application/json"}, {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},
      {"ogg", "audio/ogg"},         {"mp4", "video/mp4"},
      {"webm", "video/webm"},       {"csv", "text/csv"},
  };
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  // "photo.PNG" gives "png"; a name ending in a dot gives an empty extension and falls back to
  // octet-stream.
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace vq::storage
