/*
 * Picks the inputs worth keeping out of each request or socket frame and writes them as files, in
 * one folder per kind. One request may yield several inputs, and they all end in record, which
 * applies the limits, names the file by a hash of its bytes and skips what is already there.
 * Upload forms are shortened first, so that large file contents do not push them over the size
 * limit. Failures while writing are swallowed: the input is not kept and the request goes on.
 */
#include "testmode/inputs.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace vq::testmode {
namespace fs = std::filesystem;

namespace {

// The constructor makes folders from this list. A kind missing here would have no folder, and its
// inputs would be dropped without an error.
constexpr InputKind kKinds[] = {InputKind::kQuery, InputKind::kJson,  InputKind::kFrame, InputKind::kForm,
                                InputKind::kRange, InputKind::kToken, InputKind::kPath};
// What is kept of a form the parser refuses: its start, where such bodies go wrong.
constexpr std::size_t kRefusedFormHead = 4096;

// FNV-1a: a stable name for the same bytes in every run and process, so that recordings merge.
std::string content_name(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // Sixteen hexadecimal digits and the closing zero; the padding gives names of equal length.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool looks_like_json(const http::Request& r) {
  if (const auto* type = r.header("content-type"); type && type->find("json") != std::string::npos)
    return true;
  // Without a JSON content type, the first character that is not blank decides: an object or array
  // counts, a bare number or string does not.
  const auto first = r.body.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (r.body[first] == '{' || r.body[first] == '[');
}

}  // namespace

std::string_view kind_name(InputKind kind) {
  switch (kind) {
    case InputKind::kQuery:
      return "query";
    case InputKind::kJson:
      return "json";
    case InputKind::kFrame:
      return "frame";
    case InputKind::kForm:
      return "form";
    case InputKind::kRange:
      return "range";
    case InputKind::kToken:
      return "token";
    case InputKind::kPath:
      return "path";
  }
  // Reached only by a value outside the enumerators.
  return "other";
}

// Parses the form to learn where each part's content lies, then walks the body once, copying in
// turn the stretch before a part and the start of its content. With the defaults, a body of 1150
// bytes whose one part has 1000 bytes at offset 100 becomes 100 + 64 + 50 = 214 bytes.
std::optional<std::string> shortened_form(std::string_view content_type, std::uint64_t size,
                                          const platform::ReadAt& read, std::size_t keep,
                                          std::size_t max_stretch) {
  const auto parts = platform::parse_form_data(content_type, size, read);
  if (!parts) return std::nullopt;
  std::string out;
  // Appends the bytes from `from` up to `to`, at most `cap` of them. An empty stretch counts as
  // success, for instance a part without content; only a failed read gives false.
  auto copy = [&](std::uint64_t from, std::uint64_t to, std::size_t cap) {
    if (to <= from) return true;
    const auto bytes = read(from, static_cast<std::size_t>(std::min<std::uint64_t>(to - from, cap)));
    if (!bytes) return false;
    out += *bytes;
    return true;
  };
  std::uint64_t at = 0;
  for (const auto& part : *parts) {
    if (!copy(at, part.offset, max_stretch) || !copy(part.offset, part.offset + part.size, keep))
      return std::nullopt;
    // Moves past the whole content, not just the copied start, so the next stretch begins at the
    // delimiter after it.
    at = part.offset + part.size;
  }
  if (!copy(at, size, max_stretch)) return std::nullopt;
  // A stretch cut at its cap may have cut a delimiter: keep only what still reads as a form.
  if (!platform::parse_form_data(content_type, out)) return std::nullopt;
  return out;
}

// Existing folders are accepted, and their permissions are replaced as well. The calls without an
// error code throw, so a recorder that exists has its folders.
InputRecorder::InputRecorder(fs::path dir, Limits limits) : dir_(std::move(dir)), limits_(limits) {
  for (auto kind : kKinds) fs::create_directories(dir_ / kind_name(kind));
  for (auto kind : kKinds)
    fs::permissions(dir_ / kind_name(kind), fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
}

void InputRecorder::request(const http::Request& r) {
  if (!r.query.empty()) record(InputKind::kQuery, r.query);
  const std::string* type = r.header("content-type");
  if (type && starts_with_nocase(*type, "multipart/form-data")) {
    const http::SpoolFile* spooled = r.body_file.get();
    // One reader for both places a body can be: the spool file or memory. Past the end of a body
    // in memory it gives empty text, because substr would throw there.
    const platform::ReadAt read = [&](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
      if (spooled) return spooled->read(offset, n);
      if (offset >= r.body.size()) return std::string();
      return r.body.substr(static_cast<std::size_t>(offset), n);
    };
    const std::uint64_t size = spooled ? spooled->size() : r.body.size();
    auto body = shortened_form(*type, size, read);
    // A form that cannot be shortened is still worth keeping by its start; if this read fails too,
    // nothing is recorded.
    if (!body) body = read(0, kRefusedFormHead);
    // The content type goes on the first line because it carries the boundary, without which the
    // body cannot be read as a form.
    if (body) record(InputKind::kForm, *type + "\n" + *body);
  } else if (!r.body.empty() && looks_like_json(r)) {
    record(InputKind::kJson, r.body);
  }
  if (const auto* range = r.header("range")) record(InputKind::kRange, *range);
  if (const auto* authorization = r.header("authorization")) {
    std::string_view token = *authorization;
    // Without the seven characters of the scheme, a token sent both here and as apikey gives the
    // same bytes and so one file.
    if (starts_with_nocase(token, "bearer ")) token.remove_prefix(7);
    record(InputKind::kToken, token);
  }
  if (const auto* key = r.header("apikey")) record(InputKind::kToken, *key);
  // The object paths the storage and served folders read from the rest of the URL path.
  if (!r.route_rest.empty()) {
    if (r.path.rfind("/storage/v1/", 0) == 0) {
      record(InputKind::kPath, r.route_rest);
    } else if (r.path.rfind("/downloads/", 0) == 0 || r.path.rfind("/models/", 0) == 0) {
      // Paths of served folders get a fixed first segment: "a/b.zip" is kept as "root/a/b.zip".
      record(InputKind::kPath, "root/" + r.route_rest);
    }
  }
}

void InputRecorder::frame(std::string_view text) {
  record(InputKind::kFrame, text);
}

void InputRecorder::record(InputKind kind, std::string_view bytes) {
  // files_ counts what this recorder has written, starting from 0; files found from an earlier run
  // are not included.
  if (bytes.empty() || bytes.size() > limits_.max_input || files_.load() >= limits_.max_files) return;
  const fs::path folder = dir_ / kind_name(kind);
  const std::string name = content_name(bytes);
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return;
  // Written aside and renamed: a gateway killed midway leaves no half input under a real name.
  static std::atomic<unsigned long> serial{0};
  // The serial number keeps two threads that record the same bytes from writing to one temporary
  // file. The leading dot sets these names apart from finished ones, which are hexadecimal digits
  // only.
  const fs::path aside = folder / ("." + name + "." + std::to_string(serial++));
  {
    // The stream ends with this block, so the file is closed before it is renamed.
    std::ofstream out(aside, std::ios::binary);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      fs::remove(aside, ec);
      return;
    }
  }
  fs::rename(aside, folder / name, ec);
  if (ec) {
    fs::remove(aside, ec);
    return;
  }
  ++files_;
}

}  // namespace vq::testmode
