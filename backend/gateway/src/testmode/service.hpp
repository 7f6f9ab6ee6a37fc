#pragma once
// /__test: the control paths of test mode (fault rules, recorded pushes, back to the seed). Registered
// only when the gateway runs with --test-mode, and answered only to callers holding the service key:
// anyone else on the machine could otherwise wipe the data or cut every client off.
#include "auth/identity.hpp"
#include "db/pool.hpp"
#include "http/gate.hpp"
#include "http/router.hpp"
#include "testmode/faults.hpp"
#include "testmode/pushes.hpp"

namespace vq::testmode {

// `handler`, answered only when the caller's token has the service role (401 without a valid token,
// 403 with another role).
http::Handler service_only(const auth::Identity& identity, http::Handler handler);

class Service {
 public:
  Service(db::Pool& pool, PushLog& pushes, const auth::Identity& identity)
      : pool_(pool), pushes_(pushes), identity_(identity) {}

  void register_routes(http::Router& router);
  // The server's hook that applies the fault rules to every other request.
  http::RequestGate gate();

 private:
  http::Response add_fault(const http::Request& request);
  http::Response reset();

  db::Pool& pool_;
  PushLog& pushes_;
  const auth::Identity& identity_;
  Faults faults_;
};

}  // namespace vq::testmode
