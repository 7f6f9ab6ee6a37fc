#pragma once
// libpq connections behind RAII handles, and a fixed-size pool that request handlers lease from.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <libpq-fe.h>

namespace vq::db {

using Params = std::vector<std::optional<std::string>>;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using ConnHandle = std::unique_ptr<PGconn, ConnDeleter>;

// One statement's result, with the server's error fields when it failed.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  bool ok() const;
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  int columns() const { return r_ ? PQnfields(r_.get()) : 0; }
  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col); }
  std::string value(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
  std::string affected() const { return r_ ? PQcmdTuples(r_.get()) : ""; }
  std::string sqlstate() const { return field(PG_DIAG_SQLSTATE); }
  std::string message() const { return field(PG_DIAG_MESSAGE_PRIMARY); }
  std::optional<std::string> detail() const { return optional_field(PG_DIAG_MESSAGE_DETAIL); }
  std::optional<std::string> hint() const { return optional_field(PG_DIAG_MESSAGE_HINT); }

 private:
  std::string field(int code) const;
  std::optional<std::string> optional_field(int code) const;
  std::unique_ptr<PGresult, ResultDeleter> r_;
};

class Connection {
 public:
  explicit Connection(ConnHandle c) : c_(std::move(c)) {}
  // Runs one statement with text parameters; never throws for SQL errors (see Result::ok).
  Result exec(const std::string& sql, const Params& params = {});
  bool healthy() const { return PQstatus(c_.get()) == CONNECTION_OK; }
  bool idle() const { return PQtransactionStatus(c_.get()) == PQTRANS_IDLE; }
  void reset() { PQreset(c_.get()); }
  std::string error_text() const { return PQerrorMessage(c_.get()); }
  // For LISTEN: the descriptor to wait on, and whether notifications arrived (all are taken).
  int socket() const { return PQsocket(c_.get()); }
  bool take_notifications();

 private:
  ConnHandle c_;
};

class Pool;

// A leased connection; returned to the pool (rolled back if a transaction was left open) on destruction.
class Lease {
 public:
  Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = default;
  ~Lease();
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  Pool* pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool {
 public:
  // Opens `size` connections at once; throws when the first one fails.
  Pool(std::string conninfo, int size);
  // Waits up to `wait` for a free connection; nothing when none became free.
  std::optional<Lease> acquire(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // A fresh connection outside the pool (catalog reloads, listeners).
  std::unique_ptr<Connection> open() const;

 private:
  friend class Lease;
  void give_back(std::unique_ptr<Connection> conn);
  std::string conninfo_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> free_;
};

}  // namespace vq::db
