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

void Service::register_routes(http::Router& router) {
  router.add({"POST"}, "/__test/faults", [this](const http::Request& r) { return add_fault(r); });
  router.add({"DELETE"}, "/__test/faults", [this](const http::Request&) {
    faults_.clear();
    return no_content();
  });
  router.add({"GET"}, "/__test/pushes",
             [this](const http::Request&) { return http::json_response(200, pushes_.list()); });
  router.add({"DELETE"}, "/__test/pushes", [this](const http::Request&) {
    pushes_.clear();
    return no_content();
  });
  router.add({"POST"}, "/__test/reset", [this](const http::Request&) { return reset(); });
}

http::RequestGate Service::gate() {
  return [this](const std::string& method, const std::string& path) { return faults_.take(method, path); };
}

http::Response Service::add_fault(const http::Request& request) {
  auto body = json::parse_or_discarded(request.body);
  auto parsed = parse_fault_rule(body);
  if (auto* message = std::get_if<std::string>(&parsed)) return fail(400, *message);
  std::int64_t id = faults_.add(std::get<FaultRule>(std::move(parsed)));
  return http::json_response(201, {{"id", id}});
}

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
