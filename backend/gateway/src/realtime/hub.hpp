#pragma once
// Every joined channel of every connection, and the fan-out of broadcasts and row changes to them.
// Connections register here; the change feed and the HTTP broadcast path deliver through here.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "realtime/access.hpp"
#include "realtime/frame.hpp"
#include "realtime/join.hpp"
#include "realtime/wal.hpp"

namespace vq::realtime {

// Where frames for one connection go; delivery must not block.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void deliver(std::shared_ptr<const Outgoing> frame) = 0;
};

struct Channel {
  std::weak_ptr<Sink> sink;
  std::string topic;  // as on the wire: "realtime:<name>"
  bool is_private = false;
  bool broadcast_self = false;
  std::vector<Binding> bindings;
  std::shared_ptr<const Access> access;
};

// Decides whether the holder of `access` may read the changed row.
using VisibilityCheck = std::function<bool(const Access&, const Change&)>;

class Hub {
 public:
  void join(const Sink* owner, Channel channel);
  void leave(const Sink* owner, const std::string& topic);
  void leave_all(const Sink* owner);
  void set_access(const Sink* owner, const std::string& topic, std::shared_ptr<const Access> access);

  // Sends to every channel of `topic` with the same privacy; `sender` is skipped unless it asked for
  // its own broadcasts. Returns how many connections it reached.
  std::size_t broadcast(const std::string& topic, bool is_private, const std::string& event, bool json,
                        const std::string& data, const Sink* sender = nullptr);

  // Sends a row change to the channels whose bindings want it and whose holder may read the row.
  std::size_t dispatch(const Change& change, const VisibilityCheck& visible, std::int64_t now);

  std::size_t size() const;

 private:
  using Key = std::pair<const Sink*, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::shared_ptr<const Channel>> channels_;
};

// The "data" object of a change message.
nlohmann::json change_data(const Change& change);

}  // namespace vq::realtime
