#pragma once
// The change feed: a thread that drains the logical replication slot and hands each row change and
// user event to the hub. Its connections are its own, outside the request pool.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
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
  bool poll_once();  // true when it read something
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
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace vq::realtime
