#pragma once
// Whether a text is a UUID in its usual 8-4-4-4-12 hexadecimal form.
#include <cctype>
#include <string_view>

namespace vq {

inline bool is_uuid(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return true;
}

}  // namespace vq
