/*
 * Keeps the entries and the count per address in step under one mutex. The public methods take the
 * lock; oldest_idle and erase do not, so their callers must hold it. The table only names the
 * connection that gives way, and closing it is left to the caller.
 */
#include "http/connections.hpp"

namespace vq::http {

std::optional<ConnectionTable::Id> ConnectionTable::oldest_idle(const std::string* address) const {
  std::optional<Id> best;
  std::uint64_t best_since = 0;
  for (const auto& [id, e] : entries_) {
    if (e.idle_since == 0 || (address && e.address != *address)) continue;
    if (!best || e.idle_since < best_since) {
      best = id;
      best_since = e.idle_since;
    }
  }
  return best;
}

void ConnectionTable::erase(Id id) {
  auto it = entries_.find(id);
  // An evicted connection is already gone when its own close arrives; returning here keeps the
  // count from dropping twice.
  if (it == entries_.end()) return;
  auto count = per_address_.find(it->second.address);
  if (count != per_address_.end() && --count->second == 0) per_address_.erase(count);
  entries_.erase(it);
}

ConnectionTable::Admission ConnectionTable::open(Id id, const std::string& address) {
  std::lock_guard lock(mutex_);
  Admission a;
  auto count = per_address_.find(address);
  if (count != per_address_.end() && count->second >= limits_.per_address) {
    // At its own cap an address can displace only its own idle connections, not those of others.
    a.evict = oldest_idle(&address);
  } else if (entries_.size() >= limits_.total) {
    a.evict = oldest_idle(nullptr);
  } else {
    a.accepted = true;
  }
  if (a.evict) {
    erase(*a.evict);
    a.accepted = true;
  }
  if (a.accepted) {
    entries_[id] = Entry{address, 0};
    ++per_address_[address];
  }
  return a;
}

void ConnectionTable::close(Id id) {
  std::lock_guard lock(mutex_);
  erase(id);
}

void ConnectionTable::set_idle(Id id, bool idle) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  // A counter, not a time; incrementing first keeps 0 free to mean busy.
  if (it != entries_.end()) it->second.idle_since = idle ? ++clock_ : 0;
}

std::optional<ConnectionTable::Id> ConnectionTable::take_oldest_idle() {
  std::lock_guard lock(mutex_);
  auto id = oldest_idle(nullptr);
  if (id) erase(*id);
  return id;
}

std::size_t ConnectionTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace vq::http
