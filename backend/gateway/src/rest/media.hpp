#pragma once
// What an answer may be written as (the Accept header), and the conversions of a JSON answer into the
// other forms. Pure: no I/O.
#include <optional>
#include <string>

namespace vq::rest {

struct Media {
  enum class Kind { kArray, kObject, kCsv } kind = Kind::kArray;
  bool strip_nulls = false;  // ";nulls=stripped": members whose value is null are left out
};

// The first acceptable entry of an Accept header (absent: JSON); nothing when none is acceptable.
std::optional<Media> parse_accept(const std::string* header);

// The Content-Type of an answer in `m`.
std::string content_type(const Media& m);

// A JSON array of objects as CSV: a header of the first object's names, then one line per object.
// Strings are written as they are, other values as JSON text, null as an empty field.
std::string json_to_csv(const std::string& json_array);

// The same JSON without object members whose value is null, at every depth.
std::string strip_json_nulls(const std::string& json);

}  // namespace vq::rest
