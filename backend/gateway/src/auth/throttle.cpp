/*
 * Counts recent failed sign-ins per account and per address; a sign-in is allowed while both
 * counts are under their limits. Times are kept oldest first, so expiry works from the front.
 */
#include "auth/throttle.hpp"

#include <algorithm>
#include <cctype>

namespace vq::auth {
namespace {
// Lowercased so that ANN and ann share one count; the prefix keeps accounts apart from addresses
// in the one map.
std::string account_key(const std::string& account) {
  std::string key = "account:";
  for (char c : account) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}
}  // namespace

// The caller must hold mutex_, since this also prunes. With a window of 60 seconds, a failure
// exactly 60 seconds old is dropped.
std::size_t Throttle::recent(const std::string& key, Clock::time_point now) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
  if (times.empty()) {
    failures_.erase(it);
    return 0;
  }
  return times.size();
}

bool Throttle::allowed(const std::string& account, const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return recent(account_key(account), now) < limits_.per_account &&
         recent("address:" + address, now) < limits_.per_address;
}

void Throttle::failed(const std::string& account, const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (failures_.size() > 10000) {
    // Made-up accounts each leave a key: sweep the ones whose failures all aged out.
    for (auto it = failures_.begin(); it != failures_.end();) {
      // back() is the newest failure, so if it has expired the rest have too.
      it = !it->second.empty() && now - it->second.back() < limits_.window ? std::next(it)
                                                                           : failures_.erase(it);
    }
  }
  for (const auto& key : {account_key(account), "address:" + address}) {
    auto& times = failures_[key];
    times.push_back(now);
    // Only the newest failures within the limit matter.
    std::size_t keep = std::max(limits_.per_account, limits_.per_address) + 1;
    while (times.size() > keep) times.pop_front();
  }
}

}  // namespace vq::auth
