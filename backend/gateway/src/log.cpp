/*
 * Turns each event into one JSON object, stamps it with the UTC time and writes it as a single
 * line to standard error. The public functions just build the fields; emit serialises them before
 * taking the mutex, so threads wait for each other only while writing.
 */
#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <nlohmann/json.hpp>

namespace vq {
namespace {
std::mutex log_mutex;

std::string now_iso() {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::system_clock::to_time_t(now);
  // strftime stops at whole seconds, so the rest is taken here: 1234567 ms since the epoch leaves
  // 567, printed as .567.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
  return out;
}

void emit(nlohmann::json line) {
  line["t"] = now_iso();
  // Replace invalid UTF-8 rather than throwing: paths come from the network.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(log_mutex);
  std::fprintf(stderr, "%s\n", text.c_str());
}
}  // namespace

void log_request(const std::string& method, const std::string& path, int status, double ms) {
  // The duration is cut, not rounded, to two decimals: 12.349 becomes 1234 and is logged as 12.34.
  emit({{"event", "request"},
        {"method", method},
        {"path", path},
        {"status", status},
        {"ms", static_cast<double>(static_cast<long>(ms * 100)) / 100}});
}

void log_info(const std::string& event, const std::string& detail) {
  emit({{"event", event}, {"detail", detail}});
}

void log_error(const std::string& event, const std::string& detail) {
  emit({{"event", event}, {"level", "error"}, {"detail", detail}});
}

}  // namespace vq
