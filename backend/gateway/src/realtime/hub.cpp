/*
 * Keeps the joined channels of all connections and delivers broadcasts and row changes to them.
 * Channels are stored by owner and topic as immutable shared objects: an update puts a new object
 * in place of the old one. The mutex therefore guards only the map, while encoding, visibility
 * checks and delivery run on copied pointers after it is released.
 */
#include "realtime/hub.hpp"

namespace vq::realtime {

// Joining the same topic again from the same owner replaces the earlier channel. The topic is
// copied first because `channel` is moved away before the key is built.
void Hub::join(const Sink* owner, Channel channel) {
  std::string topic = channel.topic;
  auto entry = std::make_shared<const Channel>(std::move(channel));
  std::lock_guard lock(mutex_);
  channels_[{owner, topic}] = std::move(entry);
}

void Hub::leave(const Sink* owner, const std::string& topic) {
  std::lock_guard lock(mutex_);
  channels_.erase({owner, topic});
}

void Hub::leave_all(const Sink* owner) {
  std::lock_guard lock(mutex_);
  // The empty string sorts before every topic, so this finds the owner's first channel, and the
  // rest of that owner's follow it.
  auto it = channels_.lower_bound({owner, std::string()});
  while (it != channels_.end() && it->first.first == owner) it = channels_.erase(it);
}

void Hub::set_access(const Sink* owner, const std::string& topic, std::shared_ptr<const Access> access) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find({owner, topic});
  if (it == channels_.end()) return;
  // `dispatch` may be reading the old channel without the lock, so a changed copy takes its place.
  auto updated = std::make_shared<Channel>(*it->second);
  updated->access = std::move(access);
  it->second = std::move(updated);
}

std::size_t Hub::size() const {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

// Private and public channels of one topic are kept apart. The sender is skipped unless its
// channel asked for its own broadcasts. Returns how many sinks were handed the frame, which is
// encoded once and shared by all.
std::size_t Hub::broadcast(const std::string& topic, bool is_private, const std::string& event, bool json,
                           const std::string& data, const Sink* sender) {
  std::vector<std::shared_ptr<Sink>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, channel] : channels_) {
      if (channel->topic != topic || channel->is_private != is_private) continue;
      if (key.first == sender && !channel->broadcast_self) continue;
      // Holding a strong pointer keeps the sink alive until it is delivered to after the lock is
      // released; a sink already gone is passed over.
      if (auto sink = channel->sink.lock()) targets.push_back(std::move(sink));
    }
  }
  if (targets.empty()) return 0;
  auto frame = std::make_shared<const Outgoing>(encode_broadcast(topic, event, json, data));
  for (auto& t : targets) t->deliver(frame);
  return targets.size();
}

// An insert carries only `record`, a deletion only `old_record`, and an update both; `old_record`
// holds just the old keys.
nlohmann::json change_data(const Change& change) {
  nlohmann::json data = {{"schema", change.schema},
                         {"table", change.table},
                         {"commit_timestamp", change.commit_timestamp},
                         {"type", change.type},
                         {"columns", change.columns}};
  if (change.type != "DELETE") data["record"] = change.record;
  if (change.type != "INSERT") data["old_record"] = change.old_keys;
  data["errors"] = nullptr;
  return data;
}

std::size_t Hub::dispatch(const Change& change, const VisibilityCheck& visible, std::int64_t now) {
  std::vector<std::shared_ptr<const Channel>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot.reserve(channels_.size());
    for (const auto& [key, channel] : channels_) {
      if (!channel->bindings.empty()) snapshot.push_back(channel);
    }
  }
  // Filters look at the row as it is now, or as it was for a deletion.
  const nlohmann::json& row = change.type == "DELETE" ? change.old_row : change.record;
  std::string data;
  // One answer per visibility key, for this change only: three sessions of one person in the same
  // role cost one check.
  std::map<std::string, bool> verdicts;
  std::size_t sent = 0;
  for (const auto& channel : snapshot) {
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& b : channel->bindings) {
      if (!wants(b, change.schema, change.table, change.type)) continue;
      if (b.filter && !matches(*b.filter, row)) continue;
      ids.push_back(b.id);
    }
    // The cheap tests come first, since `visible` may query the database.
    if (ids.empty() || !channel->access || channel->access->expired(now)) continue;
    auto sink = channel->sink.lock();
    if (!sink) continue;
    auto key = channel->access->visibility_key();
    auto verdict = verdicts.find(key);
    if (verdict == verdicts.end()) verdict = verdicts.emplace(key, visible(*channel->access, change)).first;
    if (!verdict->second) continue;
    // The change is serialized at the first channel that receives it and reused for the others;
    // only the topic and the ids differ between frames.
    if (data.empty())
      data = change_data(change).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto frame = std::make_shared<Outgoing>();
    frame->bytes = "[null,null," + nlohmann::json(channel->topic).dump() +
                   ",\"postgres_changes\",{\"ids\":" + ids.dump() + ",\"data\":" + data + "}]";
    sink->deliver(std::move(frame));
    ++sent;
  }
  return sent;
}

}  // namespace vq::realtime
