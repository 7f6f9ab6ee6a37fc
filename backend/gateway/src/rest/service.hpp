#pragma once
// /rest/v1: tables and procedures, each request in one transaction under the caller's role and claims.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "auth/identity.hpp"
#include "db/catalog.hpp"
#include "db/pool.hpp"
#include "http/router.hpp"
#include "rest/errors.hpp"
#include "rest/query.hpp"

namespace vq::rest {

// How each request's transaction ends (by default it commits, and a request cannot change that).
struct TxEnd {
  bool rollback = false;
  bool allow_override = false;  // `Prefer: tx=commit|rollback` decides
};

struct Settings {
  TxEnd tx_end;
  std::vector<std::string> schemas = {"public"};  // exposed; the first answers requests without a profile
  bool aggregates = false;                        // count(), sum()... in select
  bool plan = false;                              // the execution plan as an answer (Accept: ...pgrst.plan)
};

class Service {
 public:
  Service(db::Pool& pool, db::CatalogCache& catalog, const auth::Identity& identity, Settings settings = {})
      : pool_(pool), catalog_(catalog), identity_(identity), settings_(std::move(settings)) {}

  void register_routes(http::Router& router);
  http::Response handle(const http::Request& request);

  // Re-reads the catalog (at start, and when a request names something not yet known).
  bool reload_catalog();

 private:
  http::Response answer(const http::Request& request);
  // Aggregates in a select when they are off: 400 PGRST123.
  std::optional<ApiError> refused_aggregates(const Query& q) const;
  std::shared_ptr<const db::Catalogs> catalog_for(const std::string& schema, const std::string& table,
                                                  const std::string& function);

  db::Pool& pool_;
  db::CatalogCache& catalog_;
  const auth::Identity& identity_;
  Settings settings_;
  std::atomic<std::int64_t> last_reload_ms_{0};
};

}  // namespace vq::rest
