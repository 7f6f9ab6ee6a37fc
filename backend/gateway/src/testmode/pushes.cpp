/*
 * Keeps pushes in memory as JSON entries stamped with the UTC time, behind one mutex, until they
 * are cleared.
 */
#include "testmode/pushes.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vq::testmode {
namespace {
std::string iso_now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the current second: 1700000000123 gives 123, printed as
  // ".123".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}
}  // namespace

void PushLog::record(const std::string& path, nlohmann::json body, const std::string& user_id) {
  // Built before taking the lock, which is then held only for the append.
  nlohmann::json entry = {{"path", path}, {"body", std::move(body)}, {"user_id", user_id}, {"at", iso_now()}};
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

nlohmann::json PushLog::list() const {
  std::lock_guard lock(mutex_);
  // A copy made under the lock, so later pushes do not change what the caller holds.
  return nlohmann::json(entries_);
}

void PushLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace vq::testmode
