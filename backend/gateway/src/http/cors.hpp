#pragma once
// Which page origins may call the gateway from a browser or the host's web view.
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace vq::http {

class CorsPolicy {
 public:
  // The host's page origin and loopback pages on any port are always allowed; `extra` adds exact origins.
  explicit CorsPolicy(std::vector<std::string> extra = {}) : extra_(std::move(extra)) {}

  bool allows(std::string_view origin) const;
  // Adds the answer headers for an allowed origin (nothing for others: the browser then blocks).
  void decorate(const Request& request, Response& response) const;
  // The answer to an OPTIONS preflight.
  Response preflight(const Request& request) const;

 private:
  std::vector<std::string> extra_;
};

}  // namespace vq::http
