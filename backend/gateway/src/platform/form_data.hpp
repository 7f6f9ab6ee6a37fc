#pragma once
// multipart/form-data bodies (file uploads): the parts with their names, file names and types.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::platform {

struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;  // lower case, without parameters; empty when the part gave none
  std::string_view data;     // points into the body
};

// Nothing when the content type is not multipart/form-data with a boundary or the body is malformed.
std::optional<std::vector<FormPart>> parse_form_data(std::string_view content_type, std::string_view body);

}  // namespace vq::platform
