#include "realtime/feed.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/jwt.hpp"
#include "log.hpp"

namespace vq::realtime {
namespace {

// A commit is notified once its log record is flushed, so the slot normally holds it when the
// notification arrives; a few quick re-reads cover a commit whose flush came just after.
constexpr auto kRecheckPause = std::chrono::milliseconds(10);
constexpr int kRechecks = 3;
// A wake-up can be missed: a commit flushed after the re-reads (asynchronous commit), a session that
// runs without triggers, a change outside the notifying tables. The slot is read at least this often,
// which costs one short decoding session a second.
constexpr auto kIdleRead = std::chrono::seconds(1);
constexpr auto kErrorPause = std::chrono::seconds(1);

}  // namespace

Feed::Feed(const db::Pool& pool, Hub& hub)
    : pool_(pool), hub_(hub), stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { run(); }) {}

Feed::~Feed() {
  stop_ = true;
  std::uint64_t one = 1;
  if (stop_fd_ >= 0 && ::write(stop_fd_, &one, sizeof one) < 0) {
    // Nothing else to do: the thread still sees stop_ within its next timeout.
  }
  thread_.join();
  if (stop_fd_ >= 0) ::close(stop_fd_);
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

void Feed::connect() {
  if (!slot_conn_ || !slot_conn_->healthy()) {
    slot_conn_ = pool_.open();
    if (!slot_conn_->exec("LISTEN velmo_realtime_wake").ok())
      throw std::runtime_error("could not listen for commits: " + slot_conn_->error_text());
  }
  if (!check_conn_ || !check_conn_->healthy()) {
    check_conn_ = pool_.open();
    load_types();
  }
}

bool Feed::poll_once() {
  auto r = slot_conn_->exec("SELECT data FROM velmo_realtime.take_changes(1000)");
  if (!r.ok()) throw std::runtime_error(r.message());
  if (types_stale_) load_types();
  for (int i = 0; i < r.rows(); ++i) handle(r.value(i, 0));
  // A notification that came in while reading may be for a commit after the read's end: read again.
  bool notified = slot_conn_->take_notifications();
  return r.rows() > 0 || notified;
}

bool Feed::wait(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {slot_conn_ ? slot_conn_->socket() : -1, POLLIN, 0}};
  int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  if (n <= 0 || stop_) return false;
  return (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) && slot_conn_->take_notifications();
}

void Feed::run() {
  bool failing = false;
  int rechecks = kRechecks;  // a fresh start reads whatever waited in the slot
  while (!stop_) {
    try {
      connect();
      if (poll_once()) {
        rechecks = kRechecks;
      } else if (rechecks > 0) {
        --rechecks;
        wait(kRecheckPause);
      } else if (wait(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleRead))) {
        rechecks = kRechecks;
      }
      if (failing) log_info("realtime_feed", "reading changes again");
      failing = false;
    } catch (const std::exception& e) {
      // The database restarting or the slot being busy: try again shortly, say so once.
      if (!failing) log_error("realtime_feed", e.what());
      failing = true;
      slot_conn_.reset();
      check_conn_.reset();
      wait(std::chrono::duration_cast<std::chrono::milliseconds>(kErrorPause));
    }
  }
}

}  // namespace vq::realtime
