/*
 * Wires the realtime parts together and answers broadcasts sent over HTTP. WebSocket upgrades
 * become Session objects that share one context: the hub, the identity, the database pool and a
 * small thread pool for blocking checks. An HTTP broadcast skips the session and goes to the same
 * hub, after its caller and its topics have been checked. Sessions hold a reference to the context
 * inside the Service, so they must not outlive it.
 */
#include "realtime/service.hpp"

#include "http/upgrade.hpp"
#include "http/url.hpp"
#include "json/input.hpp"
#include "realtime/visibility.hpp"

namespace vq::realtime {
namespace {

http::Response error(int status, const std::string& message) {
  return http::json_response(status, {{"message", message}});
}

// One message waiting for the permission checks of the whole request.
struct Outbound {
  std::string topic;  // without the "realtime:" prefix
  std::string event;
  std::string payload;  // JSON text, or bytes when not `json`
  bool is_private = false;
  bool json = true;
};

}  // namespace

// context_ takes references to hub_ and blocking_, which the class declares before it. Its
// remaining fields keep their defaults, such as the first binding id of 1000.
Service::Service(db::Pool& pool, const auth::Identity& identity)
    : pool_(pool),
      identity_(identity),
      context_{hub_, identity_, pool_, blocking_},
      feed_(std::make_unique<Feed>(pool, hub_)) {}

Service::~Service() {
  stop();
}

// The feed goes first, then join() waits for database checks already posted. The destructor calls
// this again after an explicit stop, when there is no feed left to reset.
void Service::stop() {
  feed_.reset();
  blocking_.join();
}

void Service::register_routes(http::Router& router) {
  router.add_upgrade("/realtime/v1/websocket", [this](http::Upgrade& up) {
    // No one here keeps the pointer: the session lives on through the handlers that start() leaves
    // pending, each holding a shared_ptr to it.
    std::make_shared<Session>(std::move(up.socket), context_)->start(std::move(up.request));
  });
  router.add({"POST"}, "/realtime/v1/api/broadcast",
             [this](const http::Request& r) { return http_broadcast(r); });
}

// Two forms: {"messages":[{topic, event, payload, private}]} at the base path, and
// /broadcast/<topic>/events/<event>?private=true with the payload as the body.
http::Response Service::http_broadcast(const http::Request& request) {
  // As on the socket, which needs a key in its address: no key, no broadcast.
  if (!auth::bearer_token(request)) return error(401, "No API key found in request");
  auto caller = identity_.caller(request);
  if (auto* failure = std::get_if<auth::AuthFailure>(&caller))
    return error(failure->status, failure->message);
  const auto& c = std::get<auth::Caller>(caller);
  // A token without "sub" gives an empty subject, which the private check refuses for roles other
  // than service_role.
  Access access{c.claims, c.role, c.claims.value("sub", std::string()), 0};
  const std::string* type = request.header("content-type");
  bool bytes = type && type->rfind("application/octet-stream", 0) == 0;
  // Raw bytes are not parsed, and an empty body counts as {}.
  auto parsed = bytes ? json::Parsed{nullptr} : json::parse(request.body.empty() ? "{}" : request.body);
  if (!parsed.ok())
    return error(parsed.status(), parsed.refusal == json::Refusal::kInvalid
                                      ? "the body is not JSON"
                                      : "the body is nested too deeply or too large");
  const nlohmann::json& body = parsed.value;
  std::vector<Outbound> outbound;
  std::string rest = request.route_rest;
  if (!rest.empty() && rest != "/") {
    static const std::string kEvents = "/events/";
    auto events = rest.find(kEvents);
    // For "/room/events/ping" the separator is found at 5: the topic is the 4 characters from 1,
    // "room", and the event starts at 5 + 8 = 13, "ping". Splitting comes before decoding, so an
    // escaped slash in a topic cannot pass for a separator.
    auto topic =
        events == std::string::npos ? std::nullopt : http::percent_decode(rest.substr(1, events - 1), false);
    auto event = events == std::string::npos
                     ? std::nullopt
                     : http::percent_decode(rest.substr(events + kEvents.size()), false);
    if (!topic || !event || topic->empty() || event->empty()) return error(404, "unknown broadcast path");
    bool is_private = false;
    if (auto params = http::parse_query(request.query)) {
      for (const auto& [name, value] : *params) {
        if (name == "private") is_private = value == "true";
      }
    }
    outbound.push_back({*topic, *event, bytes ? request.body : body.dump(), is_private, !bytes});
  } else {
    auto messages = body.find("messages");
    if (!body.is_object() || messages == body.end() || !messages->is_array()) {
      return error(400, "expected {\"messages\": [...]}");
    }
    for (const auto& m : *messages) {
      if (!m.is_object() || !m.contains("topic") || !m["topic"].is_string() || !m.contains("event") ||
          !m["event"].is_string() || m["topic"].get<std::string>().empty()) {
        return error(400, "each message needs a topic and an event");
      }
      bool is_private = m.contains("private") && m["private"].is_boolean() && m["private"].get<bool>();
      outbound.push_back({m["topic"].get<std::string>(), m["event"].get<std::string>(),
                          m.contains("payload") ? m["payload"].dump() : "{}", is_private});
    }
  }
  // All messages are checked before the first is sent, so one refusal, or a missing connection,
  // means that nothing goes out. Public topics that are not guarded need no database connection.
  for (const auto& o : outbound) {
    if (!o.is_private && !is_guarded_public(o.topic)) continue;
    auto lease = pool_.acquire();
    if (!lease) return error(503, "no database connection available");
    if (!(o.is_private ? may_use_private(**lease, access, o.topic)
                       : may_use_public(**lease, access, o.topic))) {
      return error(403,
                   "Unauthorized: You do not have permissions to write to this Channel topic: " + o.topic);
    }
  }
  // The hub knows topics by their wire name, so "room" becomes "realtime:room". The answer is 202
  // even when no connection was reached.
  for (const auto& o : outbound)
    hub_.broadcast("realtime:" + o.topic, o.is_private, o.event, o.json, o.payload);
  return http::json_response(202, nlohmann::json::object());
}

}  // namespace vq::realtime
