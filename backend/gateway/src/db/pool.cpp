/*
 * Runs SQL through libpq and lends out a fixed set of connections. `acquire` takes one from the
 * free list, and the lease's destructor hands it back through `give_back`, which ends any open
 * transaction and wakes a waiter. The mutex guards only the free list, so slow network work
 * happens outside it.
 */
#include "db/pool.hpp"

#include <stdexcept>

namespace vq::db {

bool Result::ok() const {
  // A null result, as libpq gives when it has no memory, counts as failure.
  if (!r_) return false;
  auto s = PQresultStatus(r_.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string Result::field(int code) const {
  const char* v = r_ ? PQresultErrorField(r_.get(), code) : nullptr;
  return v ? v : "";
}

std::optional<std::string> Result::optional_field(int code) const {
  const char* v = r_ ? PQresultErrorField(r_.get(), code) : nullptr;
  if (!v) return std::nullopt;
  return std::string(v);
}

Result Connection::exec(const std::string& sql, const Params& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // These pointers borrow from `params`; an empty optional becomes SQL NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return Result(PQexecParams(c_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                             nullptr, nullptr, 0));
}

bool Connection::take_notifications() {
  if (PQconsumeInput(c_.get()) == 0) throw std::runtime_error("database connection lost: " + error_text());
  bool any = false;
  while (PGnotify* n = PQnotifies(c_.get())) {
    PQfreemem(n);
    any = true;
  }
  return any;
}

Lease::~Lease() {
  // A moved-from lease has no connection and returns nothing.
  if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

Pool::Pool(std::string conninfo, int size) : conninfo_(std::move(conninfo)) {
  for (int i = 0; i < size; ++i) free_.push_back(open());
}

std::unique_ptr<Connection> Pool::open() const {
  ConnHandle c(PQconnectdb(conninfo_.c_str()));
  if (!c || PQstatus(c.get()) != CONNECTION_OK) {
    std::string why = c ? PQerrorMessage(c.get()) : "out of memory";
    throw std::runtime_error("database connection failed: " + why);
  }
  return std::make_unique<Connection>(std::move(c));
}

std::optional<Lease> Pool::acquire(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!available_.wait_for(lock, wait, [this] { return !free_.empty(); })) return std::nullopt;
  auto conn = std::move(free_.back());
  free_.pop_back();
  // Reconnecting can block, so the lock is released first.
  lock.unlock();
  if (!conn->healthy()) conn->reset();
  return Lease(*this, std::move(conn));
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
  // A broken connection goes back as it is; `acquire` resets it later, which keeps the pool's
  // size.
  if (conn->healthy() && !conn->idle()) conn->exec("ROLLBACK");
  {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(conn));
  }
  available_.notify_one();
}

}  // namespace vq::db
