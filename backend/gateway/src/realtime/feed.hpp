#pragma once
// The change feed: a thread that drains the logical replication slot and hands each row change and
// user event to the hub. Its connections are its own, outside the request pool. It sleeps until the
// database says that something was committed (a notification the tables' triggers send), reading the
// slot once a second besides in case a wake-up went missing, so an idle backend costs little.
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "db/pool.hpp"
#include "realtime/hub.hpp"
#include "realtime/visibility.hpp"

namespace vq::realtime {

class Feed {
 public:
  Feed(const db::Pool& pool, Hub& hub);
  ~Feed();
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

 private:
  void run();
  void connect();
  bool poll_once();  // true when it read something or should read again
  // Sleeps until a notification, the stop signal or `timeout`; true when notified.
  bool wait(std::chrono::milliseconds timeout);
  void load_types();
  void handle(const std::string& line);

  const db::Pool& pool_;
  Hub& hub_;
  std::unique_ptr<db::Connection> slot_conn_;
  std::unique_ptr<db::Connection> check_conn_;
  RowVisibility visibility_;
  std::map<long long, std::string> type_names_;
  bool types_stale_ = false;
  std::string commit_timestamp_;
  bool quiet_ = false;  // inside a transaction whose changes are not delivered
  std::atomic<bool> stop_{false};
  int stop_fd_ = -1;  // an eventfd that wakes the thread to stop
  std::thread thread_;
};

}  // namespace vq::realtime
