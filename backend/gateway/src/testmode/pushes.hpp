#pragma once
// Pushes the platform API would have sent, kept in order so tests can read what went out.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vq::testmode {

class PushLog {
 public:
  void record(const std::string& path, nlohmann::json body, const std::string& user_id);
  nlohmann::json list() const;  // [{"path","body","user_id","at"}]
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> entries_;
};

}  // namespace vq::testmode
