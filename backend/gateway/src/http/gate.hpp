#pragma once
// A hook in front of every request, before routing: test runs use it to make chosen requests fail,
// wait or lose their connection, whatever service would have answered them.
#include <functional>
#include <optional>
#include <string>

namespace vq::http {

struct GateAction {
  enum class Kind { kStatus, kDelay, kDrop };
  Kind kind = Kind::kStatus;
  int status = 503;  // kStatus
  int delay_ms = 0;  // kDelay: the request is served normally afterwards
};

// Asked once per request with its method and raw path; nothing means "serve it normally".
using RequestGate =
    std::function<std::optional<GateAction>(const std::string& method, const std::string& path)>;

}  // namespace vq::http
