#pragma once
// /__test: the control paths of test mode (fault rules, recorded pushes, back to the seed). Registered
// only when the gateway runs with --test-mode.
#include "db/pool.hpp"
#include "http/gate.hpp"
#include "http/router.hpp"
#include "testmode/faults.hpp"
#include "testmode/pushes.hpp"

namespace vq::testmode {

class Service {
 public:
  Service(db::Pool& pool, PushLog& pushes) : pool_(pool), pushes_(pushes) {}

  void register_routes(http::Router& router);
  // The server's hook that applies the fault rules to every other request.
  http::RequestGate gate();

 private:
  http::Response add_fault(const http::Request& request);
  http::Response reset();

  db::Pool& pool_;
  PushLog& pushes_;
  Faults faults_;
};

}  // namespace vq::testmode
