#pragma once
// Failed sign-ins counted per account and per client address over a sliding window: past the limit,
// further attempts are refused until old failures age out, so passwords cannot be guessed at speed.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace vq::auth {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t per_account = 10;
    std::size_t per_address = 100;
    std::chrono::seconds window{300};
  };

  explicit Throttle(Limits limits) : limits_(limits) {}

  // Whether an attempt for `account` from `address` may be tried now.
  bool allowed(const std::string& account, const std::string& address, Clock::time_point now);
  void failed(const std::string& account, const std::string& address, Clock::time_point now);

 private:
  std::size_t recent(const std::string& key, Clock::time_point now);
  Limits limits_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace vq::auth
