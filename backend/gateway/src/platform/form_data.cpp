/*
 * Splits a multipart/form-data body into parts, and judges the same kind of body while it is still
 * arriving. parse_form_data takes the boundary from the content type, then walks from delimiter to
 * delimiter through a read callback and returns offsets and sizes rather than the content itself.
 * FormPartWatch alternates between seeking a delimiter and seeking the blank line after headers,
 * and keeps its state between calls of feed, which must get the bytes in order and without gaps.
 * Both take the boundary through the same helpers and limits, so they look for the same delimiter.
 */
#include "platform/form_data.hpp"

#include <algorithm>
#include <cctype>

namespace vq::platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parameters of a header value ("form-data; name=\"file\"; filename=\"a b.png\""), names in lower case.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> out;
  // The search starts at the first ';', which skips the leading media type or disposition; a value
  // without ';' has no parameters.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key = lower(trim(value.substr(i, eq - i)));
    std::string v;
    i = eq + 1;
    // In a quoted value a ';' is content and a backslash makes the next character literal, so
    // "a\"b;c" gives a"b;c. An unclosed quote runs to the end of the value, where the search for
    // ';' finds nothing and the loop stops.
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        v += value[i];
      }
      i = value.find(';', i);
    } else {
      std::size_t end = value.find(';', i);
      v = std::string(trim(value.substr(i, end == std::string_view::npos ? end : end - i)));
      i = end;
    }
    out.emplace_back(std::move(key), std::move(v));
  }
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 5987 value: "UTF-8''na%C3%AFve.txt".
std::optional<std::string> extended_value(const std::string& v) {
  std::size_t quote = v.find("''");
  if (quote == std::string::npos || lower(v.substr(0, quote)) != "utf-8") return std::nullopt;
  std::string out;
  for (std::size_t i = quote + 2; i < v.size(); ++i) {
    // A '%' without two hex digits after it stays as it is. For %C3 the byte is 12 * 16 + 3 = 195.
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Where `needle` first starts at or after `from`, reading `window` bytes (plus an overlap) at a time.
std::optional<std::uint64_t> find_from(const ReadAt& read, std::uint64_t size, const std::string& needle,
                                       std::uint64_t from, std::size_t window) {
  for (std::uint64_t pos = from; pos + needle.size() <= size; pos += window) {
    // The extra needle.size() - 1 bytes catch a match that straddles two windows: with a window of
    // 4 and a needle of 3, the read at 0 covers bytes 0 to 5 and so a match starting at 3. A
    // failed read gives the same answer as no match.
    auto chunk = read(pos, window + needle.size() - 1);
    if (!chunk) return std::nullopt;
    std::size_t at = chunk->find(needle);
    if (at != std::string::npos) return pos + at;
  }
  return std::nullopt;
}

// The largest header block of one part.
constexpr std::size_t kMaxPartHeaders = 16 * 1024;

}  // namespace

std::optional<std::vector<FormPart>> parse_form_data(std::string_view content_type, std::uint64_t size,
                                                     const ReadAt& read, std::size_t window) {
  std::string type = lower(trim(content_type.substr(0, content_type.find(';'))));
  if (type != "multipart/form-data") return std::nullopt;
  std::string boundary;
  for (auto& [k, v] : parameters(content_type)) {
    if (k == "boundary") boundary = v;
  }
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delimiter = "--" + boundary;
  // A window of 0 would never move find_from forward.
  if (window < 1) window = 1;

  // The first delimiter opens the body or a line, as every later one does; one found elsewhere would
  // make this parse and the streaming watch (which looks for it after a line break) disagree.
  auto opening = read(0, delimiter.size());
  if (!opening) return std::nullopt;
  std::optional<std::uint64_t> found;
  if (*opening == delimiter) {
    found = 0;
  } else if (auto after_preamble = find_from(read, size, "\r\n" + delimiter, 0, window)) {
    // The match starts at the line break; + 2 moves to the "--", where the loop below expects pos
    // on each round.
    found = *after_preamble + 2;
  }
  if (!found) return std::nullopt;
  std::uint64_t pos = *found;
  std::vector<FormPart> parts;
  for (;;) {
    pos += delimiter.size();
    auto after = read(pos, 2);
    if (!after) return std::nullopt;
    if (*after == "--") return parts;  // the closing delimiter
    // The closing delimiter is tested first, so exactly kMaxFormParts parts are accepted and the
    // delimiter of one more refuses the body.
    if (*after != "\r\n" || parts.size() == kMaxFormParts) return std::nullopt;
    pos += 2;
    // The 4 extra bytes let the blank line fit behind headers of exactly kMaxPartHeaders bytes.
    auto block = read(pos, kMaxPartHeaders + 4);
    if (!block) return std::nullopt;
    std::size_t headers_end = block->find("\r\n\r\n");
    if (headers_end == std::string::npos) return std::nullopt;
    FormPart part;
    bool disposition = false;
    std::string_view headers = std::string_view(*block).substr(0, headers_end);
    while (!headers.empty()) {
      std::size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string name = lower(trim(line.substr(0, colon)));
      std::string_view value = trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (lower(trim(value.substr(0, value.find(';')))) != "form-data") return std::nullopt;
        disposition = true;
        std::optional<std::string> extended;
        for (auto& [k, v] : parameters(value)) {
          if (k == "name") part.name = v;
          if (k == "filename") part.filename = v;
          if (k == "filename*") extended = extended_value(v);
        }
        // Applied after the loop so that filename* wins over filename in either order, and a value
        // that cannot be decoded leaves the plain one.
        if (extended) part.filename = extended;
      } else if (name == "content-type") {
        part.content_type = lower(trim(value.substr(0, value.find(';'))));
      }
    }
    if (!disposition) return std::nullopt;
    // With pos 100 and headers_end 60 the content starts at 164; a delimiter's line break found at
    // 164 makes an empty part of size 0.
    std::uint64_t data_start = pos + headers_end + 4;
    auto next = find_from(read, size, "\r\n" + delimiter, data_start, window);
    if (!next) return std::nullopt;
    part.offset = data_start;
    part.size = *next - data_start;
    parts.push_back(std::move(part));
    pos = *next + 2;
  }
}

std::optional<FormPartWatch> FormPartWatch::for_content_type(std::string_view content_type,
                                                             std::uint64_t max_part) {
  if (lower(trim(content_type.substr(0, content_type.find(';')))) != "multipart/form-data")
    return std::nullopt;
  std::string boundary;
  for (auto& [k, v] : parameters(content_type)) {
    if (k == "boundary") boundary = v;
  }
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  return FormPartWatch("\r\n--" + boundary, max_part);
}

// The body starts as if after a line break, so that its first delimiter ("--" + boundary, without
// one) is found like the others; what comes before it (a preamble) counts as content.
FormPartWatch::FormPartWatch(std::string delimiter, std::uint64_t max_part)
    : delimiter_(std::move(delimiter)), max_part_(max_part), carry_("\r\n") {}

bool FormPartWatch::feed(std::string_view bytes) {
  if (refused_) return false;
  std::string text = carry_;
  text.append(bytes);
  std::size_t pos = 0;
  for (;;) {
    // A part's headers end at a blank line; its content at the next delimiter.
    const std::string_view sought = in_headers_ ? std::string_view("\r\n\r\n") : std::string_view(delimiter_);
    std::size_t at = text.find(sought, pos);
    // Without a match, the last sought.size() - 1 bytes may begin one and stay uncounted: for a
    // 5-byte delimiter and 12 unread bytes, 8 are counted and 4 wait; 3 unread bytes all wait.
    std::size_t surely = at != std::string::npos                 ? at - pos
                         : text.size() - pos > sought.size() - 1 ? text.size() - pos - (sought.size() - 1)
                                                                 : 0;
    counted_ += surely;
    // Headers are bounded by the route's body limit and judged by the handler.
    if (!in_headers_ && counted_ > max_part_) {
      refused_ = true;
      return false;
    }
    if (at == std::string::npos) {
      // Only uncounted bytes are carried, so none is counted twice in the next call.
      carry_ = text.substr(pos + surely);
      return true;
    }
    pos = at + sought.size();
    in_headers_ = !in_headers_;
    counted_ = 0;
  }
}

std::optional<std::vector<FormPart>> parse_form_data(std::string_view content_type, std::string_view body) {
  return parse_form_data(content_type, body.size(),
                         [body](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
                           // substr throws when the offset lies past the end, so that case answers
                           // with an empty read.
                           if (offset >= body.size()) return std::string();
                           return std::string(body.substr(static_cast<std::size_t>(offset), n));
                         });
}

}  // namespace vq::platform
