#include "realtime/feed.hpp"

#include "crypto/jwt.hpp"
#include "log.hpp"

namespace vq::realtime {
namespace {

constexpr auto kIdlePause = std::chrono::milliseconds(15);
constexpr auto kErrorPause = std::chrono::seconds(1);

}  // namespace

Feed::Feed(const db::Pool& pool, Hub& hub) : pool_(pool), hub_(hub), thread_([this] { run(); }) {}

Feed::~Feed() {
  stop_ = true;
  wake_.notify_all();
  thread_.join();
}

void Feed::load_types() {
  auto r = check_conn_->exec("SELECT oid::bigint, typname FROM pg_type");
  if (!r.ok()) return;
  for (int i = 0; i < r.rows(); ++i) type_names_[std::stoll(r.value(i, 0))] = r.value(i, 1);
  types_stale_ = false;
}

void Feed::handle(const std::string& line) {
  auto record = parse_wal_record(line, [this](long long oid) -> std::optional<std::string> {
    auto it = type_names_.find(oid);
    if (it == type_names_.end()) {
      types_stale_ = true;
      return std::nullopt;
    }
    return it->second;
  });
  if (auto* begin = std::get_if<Begin>(&record)) {
    commit_timestamp_ = begin->commit_timestamp;
    quiet_ = false;
  } else if (std::holds_alternative<Quiet>(record)) {
    quiet_ = true;
  } else if (quiet_) {
    return;
  } else if (auto* change = std::get_if<Change>(&record)) {
    if (change->commit_timestamp.empty()) change->commit_timestamp = commit_timestamp_;
    hub_.dispatch(
        *change, [this](const Access& a, const Change& c) { return visibility_.visible(*check_conn_, a, c); },
        crypto::unix_now());
  } else if (auto* event = std::get_if<UserEvent>(&record)) {
    hub_.broadcast("realtime:chat:usuario:" + event->user_id, true,
                   event->payload.value("tipo", std::string()), true, event->payload.dump());
  }
}

bool Feed::poll_once() {
  if (!slot_conn_ || !slot_conn_->healthy()) slot_conn_ = pool_.open();
  if (!check_conn_ || !check_conn_->healthy()) {
    check_conn_ = pool_.open();
    load_types();
  }
  auto r = slot_conn_->exec("SELECT data FROM velmo_realtime.take_changes(1000)");
  if (!r.ok()) throw std::runtime_error(r.message());
  if (types_stale_) load_types();
  for (int i = 0; i < r.rows(); ++i) handle(r.value(i, 0));
  return r.rows() > 0;
}

void Feed::run() {
  bool failing = false;
  while (!stop_) {
    std::chrono::milliseconds pause = kIdlePause;
    try {
      if (poll_once()) pause = std::chrono::milliseconds(0);
      if (failing) log_info("realtime_feed", "reading changes again");
      failing = false;
    } catch (const std::exception& e) {
      // The database restarting or the slot being busy: try again shortly, say so once.
      if (!failing) log_error("realtime_feed", e.what());
      failing = true;
      slot_conn_.reset();
      check_conn_.reset();
      pause = std::chrono::duration_cast<std::chrono::milliseconds>(kErrorPause);
    }
    if (pause.count() > 0) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, pause, [this] { return stop_.load(); });
    }
  }
}

}  // namespace vq::realtime
