#pragma once
// What an answer may be written as (the Accept header), and the conversions of a JSON answer into the
// other forms. Pure: no I/O.
#include <optional>
#include <string>
#include <vector>

namespace vq::rest {

struct Media {
  enum class Kind { kArray, kObject, kCsv, kPlan } kind = Kind::kArray;
  bool strip_nulls = false;  // ";nulls=stripped": members whose value is null are left out
  // kPlan: the statement's execution plan instead of its rows, as JSON or text, for the answer `plan_for`
  // names (kept in the answer's type), with EXPLAIN's options (analyze, verbose, settings, buffers, wal).
  bool plan_json = false;
  std::string plan_for = "application/json";
  std::vector<std::string> plan_options;
};

// The EXPLAIN options of a plan: "FORMAT JSON, ANALYZE, ...". Pure.
std::string explain_options(const Media& m);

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
