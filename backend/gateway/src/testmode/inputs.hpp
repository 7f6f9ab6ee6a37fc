#pragma once
// What the gateway reads from outside, kept as files while test suites run, so that their real traffic
// can seed the fuzz targets: query strings, JSON bodies, socket frames, upload forms, Range headers,
// tokens and object paths. Compiled into test builds only (GATEWAY_INPUT_RECORDING) and switched on
// only by --record-inputs, which needs --test-mode. The files hold the suites' tokens as sent: the
// seed script replaces them before anything is kept.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "platform/form_data.hpp"

namespace vq::testmode {

enum class InputKind { kQuery, kJson, kFrame, kForm, kRange, kToken, kPath };

// The folder name of a kind: "query", "json", "frame", "form", "range", "token", "path".
std::string_view kind_name(InputKind kind);

// A form with each part's content cut to its first `keep` bytes and everything else (preamble,
// delimiters, part headers, closing delimiter) as sent, every stretch read capped at `max_stretch`:
// small enough for a seed, still a form the parser takes whole. Nothing when the parser refuses the
// body.
std::optional<std::string> shortened_form(std::string_view content_type, std::uint64_t size,
                                          const platform::ReadAt& read, std::size_t keep = 64,
                                          std::size_t max_stretch = 4096);

class InputRecorder {
 public:
  struct Limits {
    std::size_t max_input = 64 * 1024;  // longer inputs are not kept
    std::size_t max_files = 20000;      // then recording stops
  };
  // Makes `dir` and a folder per kind in it, readable by the owner only; throws when it cannot.
  explicit InputRecorder(std::filesystem::path dir, Limits limits);

  // The inputs of one request, once routed (object paths are known then).
  void request(const http::Request& r);
  // A text frame read from a realtime socket.
  void frame(std::string_view text);
  // One input, kept once whatever the number of times it comes: the file is named by its contents.
  void record(InputKind kind, std::string_view bytes);

 private:
  std::filesystem::path dir_;
  Limits limits_;
  std::atomic<std::size_t> files_{0};
};

}  // namespace vq::testmode
