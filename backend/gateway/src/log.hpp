#pragma once
// Structured log lines on standard error, one JSON object per line. Callers pass only what is safe
// to keep: never bodies, query values, tokens or passwords.
#include <string>

namespace vq {

void log_request(const std::string& method, const std::string& path, int status, double ms);
void log_info(const std::string& event, const std::string& detail = {});
void log_error(const std::string& event, const std::string& detail = {});

}  // namespace vq
