#pragma once
// Who holds the server's connections: a cap per client address and in total, and, when a cap or the
// descriptor limit is reached, which idle connection (one waiting for its next request) gives way to
// a new one. Connections in the middle of a request are never taken.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vq::http {

class ConnectionTable {
 public:
  using Id = std::uint64_t;
  struct Limits {
    std::size_t total = 16384;
    std::size_t per_address = 1024;
  };
  struct Admission {
    bool accepted = false;
    std::optional<Id> evict;  // an idle connection to close for room
  };

  explicit ConnectionTable(Limits limits) : limits_(limits) {}

  // A new connection from `address`: accepted as is, accepted in place of an idle one, or refused.
  Admission open(Id id, const std::string& address);
  void close(Id id);
  // Idle connections are the candidates for eviction, oldest idle first.
  void set_idle(Id id, bool idle);
  // The oldest idle connection of all (the descriptor limit was reached), if any; it is forgotten.
  std::optional<Id> take_oldest_idle();
  std::size_t size() const;

 private:
  struct Entry {
    std::string address;
    std::uint64_t idle_since = 0;  // 0: busy
  };
  std::optional<Id> oldest_idle(const std::string* address) const;
  void erase(Id id);

  Limits limits_;
  mutable std::mutex mutex_;
  std::map<Id, Entry> entries_;
  std::map<std::string, std::size_t> per_address_;
  std::uint64_t clock_ = 0;
};

}  // namespace vq::http
