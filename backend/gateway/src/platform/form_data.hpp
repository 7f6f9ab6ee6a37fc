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

// Follows a form as it arrives and tells as soon as one part's content has more than `max_part`
// bytes, so that a file too large is refused while it streams instead of after it was kept whole.
// It never refuses a part that fits: bytes that could still begin a delimiter are not counted yet.
class FormPartWatch {
 public:
  // Nothing when the content type is not multipart/form-data with a boundary (the handler refuses it).
  static std::optional<FormPartWatch> for_content_type(std::string_view content_type, std::uint64_t max_part);
  // The next bytes of the body; false once a part is too large (and from then on).
  bool feed(std::string_view bytes);

 private:
  FormPartWatch(std::string delimiter, std::uint64_t max_part);
  std::string delimiter_;  // "\r\n--" + boundary
  std::uint64_t max_part_;
  bool in_headers_ = false;    // between a delimiter and the blank line that ends the part's headers
  std::uint64_t counted_ = 0;  // bytes surely in the current part's content (or headers)
  std::string carry_;          // the last bytes seen, which may begin what is looked for
  bool refused_ = false;
};

}  // namespace vq::platform
