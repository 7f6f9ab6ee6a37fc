/*
 * Turns a client's join payload into a JoinConfig and later matches its bindings against row
 * changes. Parsing stops at the first malformed part and returns the text to send back, so a
 * caller gets either a whole config or a reason. An accepted postgres_changes entry yields two
 * things: a normalised Binding for matching, and an echo of what the client wrote for the reply.
 */
#include "realtime/join.hpp"

#include <algorithm>
#include <cctype>

namespace vq::realtime {
namespace {

// Anything but a JSON true counts as false, so {"ack":"true"} leaves the ack off without an error.
bool flag(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, hence the unsigned char parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

}  // namespace

std::variant<JoinConfig, std::string> parse_join(const nlohmann::json& payload,
                                                 std::atomic<long long>& next_id) {
  JoinConfig out;
  if (!payload.is_object()) return std::string("join payload must be an object");
  auto config_it = payload.find("config");
  if (config_it == payload.end() || config_it->is_null()) return out;
  const auto& config = *config_it;
  if (!config.is_object()) return std::string("config must be an object");
  if (auto b = config.find("broadcast"); b != config.end()) {
    out.broadcast_self = flag(*b, "self");
    out.broadcast_ack = flag(*b, "ack");
  }
  if (auto p = config.find("presence"); p != config.end()) out.presence = flag(*p, "enabled");
  out.is_private = flag(config, "private");
  auto changes = config.find("postgres_changes");
  if (changes == config.end() || changes->is_null()) return out;
  if (!changes->is_array()) return std::string("postgres_changes must be a list");
  nlohmann::json echoed = nlohmann::json::array();
  for (const auto& wanted : *changes) {
    if (!wanted.is_object()) return std::string("each postgres_changes entry must be an object");
    Binding b;
    nlohmann::json echo = nlohmann::json::object();
    // A null field counts as absent. Only fields the client gave enter echo, so the defaults
    // chosen below stay out of the reply.
    for (const char* key : {"event", "schema", "table", "filter"}) {
      auto it = wanted.find(key);
      if (it == wanted.end() || it->is_null()) continue;
      if (!it->is_string()) return std::string("postgres_changes.") + key + " must be text";
      echo[key] = *it;
    }
    b.event = upper(echo.value("event", std::string("*")));
    if (b.event != "*" && b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE") {
      return "unknown postgres_changes event: " + b.event;
    }
    b.schema = echo.value("schema", std::string("public"));
    b.table = echo.value("table", std::string("*"));
    if (echo.contains("filter")) {
      b.filter = parse_filter(echo["filter"].get<std::string>());
      if (!b.filter) return "invalid postgres_changes filter: " + echo["filter"].get<std::string>();
    }
    b.id = next_id.fetch_add(1);
    nlohmann::json reply = {{"id", b.id}};
    // With next_id at 1000, {"event":"insert","table":"t"} is answered as id 1000 with "insert"
    // and "t" unchanged, while the binding holds INSERT, public and t.
    reply.update(echo);
    echoed.push_back(std::move(reply));
    out.bindings.push_back(std::move(b));
  }
  out.reply["postgres_changes"] = std::move(echoed);
  return out;
}

// The binding's filter is not consulted here. Comparison is exact, so `type` must be upper case,
// as parse_join stores events.
bool wants(const Binding& binding, const std::string& schema, const std::string& table,
           const std::string& type) {
  return (binding.schema == "*" || binding.schema == schema) &&
         (binding.table == "*" || binding.table == table) && (binding.event == "*" || binding.event == type);
}

}  // namespace vq::realtime
