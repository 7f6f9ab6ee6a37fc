// libFuzzer target for the rest of what the gateway reads from outside: multipart upload bodies (whole
// and as they stream), Range headers, access tokens, storage object paths and Accept headers. The first
// byte picks the reader; what a reader accepts must hold what it promises.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "crypto/jwt.hpp"
#include "folder/range.hpp"
#include "platform/form_data.hpp"
#include "rest/media.hpp"
#include "storage/paths.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The first line is the content type, the rest the body.
void form(std::string_view input) {
  const auto eol = input.find('\n');
  if (eol == std::string_view::npos) return;
  const auto type = input.substr(0, eol);
  const auto body = input.substr(eol + 1);
  const auto parts = vq::platform::parse_form_data(type, body);
  std::uint64_t largest = 0;
  if (parts) {
    check(parts->size() <= vq::platform::kMaxFormParts);
    for (const auto& part : *parts) {
      check(part.offset <= body.size() && part.size <= body.size() - part.offset);
      largest = std::max(largest, part.size);
    }
  }
  // Read a few bytes at a time, the file-backed parse finds the same parts.
  const auto windowed = vq::platform::parse_form_data(
      type, body.size(),
      [&](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
        if (offset > body.size()) return std::nullopt;
        return std::string(body.substr(offset, n));
      },
      64);
  check(windowed.has_value() == parts.has_value());
  if (parts) {
    for (std::size_t i = 0; i < parts->size(); ++i) {
      check((*windowed)[i].offset == (*parts)[i].offset && (*windowed)[i].size == (*parts)[i].size);
    }
  }
  // The streaming watch never refuses a form whose parts all fit (what lies before the first part and
  // after the last counts as content too).
  if (parts && !parts->empty()) {
    largest =
        std::max({largest, parts->front().offset, body.size() - (parts->back().offset + parts->back().size)});
    auto watch = vq::platform::FormPartWatch::for_content_type(type, largest);
    check(watch.has_value());
    for (std::size_t at = 0; at < body.size(); at += 7) check(watch->feed(body.substr(at, 7)));
  }
}

void range(std::string_view input) {
  const std::uint64_t size = input.empty() ? 0 : static_cast<unsigned char>(input[0]) * 977u;
  const auto parsed = vq::folder::parse_range(input.empty() ? input : input.substr(1), size);
  if (const auto* r = std::get_if<vq::folder::ByteRange>(&parsed))
    check(r->first <= r->last && r->last < size);
}

void token(std::string_view input) {
  constexpr std::string_view kSecret = "fuzz-secret-at-least-32-bytes-long!!";
  (void)vq::crypto::jwt_verify(input, kSecret, 1'700'000'000);
  (void)vq::crypto::base64url_decode(input);
  // Claims carrying the input come back whole from a token signed with the secret.
  const nlohmann::json claims{{"sub", std::string(input)}, {"exp", 1'800'000'000}};
  try {
    const auto back = vq::crypto::jwt_verify(vq::crypto::jwt_sign(claims, kSecret), kSecret, 1'700'000'000);
    check(back.claims && (*back.claims)["sub"] == claims["sub"]);
  } catch (const nlohmann::json::type_error&) {
    // Not UTF-8: such claims cannot be written as JSON at all.
  }
}

void object_path(std::string_view input) {
  const auto path = vq::storage::parse_object_path(input);
  if (!path) return;
  check(!path->bucket.empty() && !path->segments.empty());
  for (const auto& s : path->segments) {
    check(!s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
          s.find('\0') == std::string::npos && s.find('\\') == std::string::npos);
  }
  (void)vq::storage::content_type_for(path->name());
}

// What an answer is written as: a plan's options go into the EXPLAIN statement, so they may only be the
// known words, never text from the header.
void accept(std::string_view input) {
  const std::string header(input);
  const auto media = vq::rest::parse_accept(&header);
  if (!media) return;
  const auto options = vq::rest::explain_options(*media);
  check(std::all_of(options.begin(), options.end(),
                    [](unsigned char c) { return std::isupper(c) || c == ' ' || c == ','; }));
  (void)vq::rest::content_type(*media);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0:
      form(input);
      break;
    case 1:
      range(input);
      break;
    case 2:
      token(input);
      break;
    case 3:
      object_path(input);
      break;
    default:
      accept(input);
      break;
  }
  return 0;
}
