#pragma once
// /rest/v1: tables and procedures, each request in one transaction under the caller's role and claims.
#include <atomic>
#include <chrono>
#include <string>

#include "auth/identity.hpp"
#include "db/catalog.hpp"
#include "db/pool.hpp"
#include "http/router.hpp"

namespace vq::rest {

// How each request's transaction ends (by default it commits, and a request cannot change that).
struct TxEnd {
  bool rollback = false;
  bool allow_override = false;  // `Prefer: tx=commit|rollback` decides
};

class Service {
 public:
  Service(db::Pool& pool, db::CatalogCache& catalog, const auth::Identity& identity, TxEnd tx_end = {})
      : pool_(pool), catalog_(catalog), identity_(identity), tx_end_(tx_end) {}

  void register_routes(http::Router& router);
  http::Response handle(const http::Request& request);

  // Re-reads the catalog (at start, and when a request names something not yet known).
  bool reload_catalog();

 private:
  http::Response answer(const http::Request& request);
  std::shared_ptr<const db::Catalog> catalog_for(const std::string& table, const std::string& function);

  db::Pool& pool_;
  db::CatalogCache& catalog_;
  const auth::Identity& identity_;
  TxEnd tx_end_;
  std::atomic<std::int64_t> last_reload_ms_{0};
};

}  // namespace vq::rest
