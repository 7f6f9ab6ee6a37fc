/*
 * Serves the control paths of test mode and connects them to the fault rules, the push log and the
 * database. Each route is wrapped in the same key check before it reaches its handler. Rules added
 * here take effect through the gate, which asks the same Faults object about the requests it is
 * given.
 */
#include "testmode/service.hpp"

#include "json/input.hpp"
#include "log.hpp"

namespace vq::testmode {
namespace {
http::Response no_content() {
  http::Response r;
  r.status = 204;
  return r;
}

http::Response fail(int status, const std::string& message) {
  return http::json_response(status, {{"message", message}});
}
}  // namespace

// The returned handler keeps a reference to `identity`, which must outlive it, but owns `handler`.
http::Handler service_only(const auth::Identity& identity, http::Handler handler) {
  return [&identity, handler = std::move(handler)](const http::Request& r) {
    auto caller = identity.caller(r);
    if (auto* failure = std::get_if<auth::AuthFailure>(&caller)) return fail(401, failure->message);
    const auto& who = std::get<auth::Caller>(caller);
    // A caller can be accepted and still be anonymous. That is answered with 401, like a failed
    // check, while a known caller with another role gets 403.
    if (who.anonymous()) return fail(401, "the test control paths need the service key");
    if (who.role != "service_role") return fail(403, "the test control paths need the service key");
    return handler(r);
  };
}

void Service::register_routes(http::Router& router) {
  auto add = [&](const char* method, const char* path, http::Handler h) {
    // Routes added through this helper cannot miss the key check.
    router.add({method}, path, service_only(identity_, std::move(h)));
  };
  add("POST", "/__test/faults", [this](const http::Request& r) { return add_fault(r); });
  add("DELETE", "/__test/faults", [this](const http::Request&) {
    faults_.clear();
    return no_content();
  });
  add("GET", "/__test/pushes",
      [this](const http::Request&) { return http::json_response(200, pushes_.list()); });
  add("DELETE", "/__test/pushes", [this](const http::Request&) {
    pushes_.clear();
    return no_content();
  });
  add("POST", "/__test/reset", [this](const http::Request&) { return reset(); });
}

// The returned function holds `this`, so the service must live as long as the gate is in use.
http::RequestGate Service::gate() {
  return [this](const std::string& method, const std::string& path) { return faults_.take(method, path); };
}

http::Response Service::add_fault(const http::Request& request) {
  auto body = json::parse_or_discarded(request.body);
  // A body that did not yield a JSON object is refused here as well, and ends as a 400 with the
  // parser's message.
  auto parsed = parse_fault_rule(body);
  if (auto* message = std::get_if<std::string>(&parsed)) return fail(400, *message);
  std::int64_t id = faults_.add(std::get<FaultRule>(std::move(parsed)));
  return http::json_response(201, {{"id", id}});
}

// Resets the database only: fault rules and recorded pushes stay until their own DELETE paths are
// called. The answer is 503 when no connection is free and 500 when the SQL call fails.
http::Response Service::reset() {
  auto lease = pool_.acquire();
  if (!lease) return fail(503, "no database connection free");
  db::Result r = (*lease)->exec("SELECT velmo_test.reset_to_seed()");
  if (!r.ok()) {
    log_error("test_reset", r.message());
    return fail(500, "the database could not be reset: " + r.message());
  }
  return no_content();
}

}  // namespace vq::testmode
