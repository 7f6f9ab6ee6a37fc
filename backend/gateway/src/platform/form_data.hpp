#pragma once
// multipart/form-data bodies (file uploads): the parts with their names, file names and types, and
// where each part's bytes lie in the body. The body is read through a function, so that an upload
// kept on disk is parsed without being loaded.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::platform {

struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;  // lower case, without parameters; empty when the part gave none
  std::uint64_t offset = 0;  // the part's bytes in the body
  std::uint64_t size = 0;
};

// Up to `n` bytes of the body from `offset` (fewer at its end); nothing when it cannot be read.
using ReadAt = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t n)>;

// Nothing when the content type is not multipart/form-data with a boundary, the body is malformed or
// has more than kMaxFormParts parts. The body is searched `window` bytes at a time.
constexpr std::size_t kMaxFormParts = 16;
std::optional<std::vector<FormPart>> parse_form_data(std::string_view content_type, std::uint64_t size,
                                                     const ReadAt& read, std::size_t window = 256 * 1024);
// The same for a body in memory.
std::optional<std::vector<FormPart>> parse_form_data(std::string_view content_type, std::string_view body);

}  // namespace vq::platform
