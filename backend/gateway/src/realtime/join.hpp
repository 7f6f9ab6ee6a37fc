#pragma once
// A channel join's configuration: which change feeds it follows and how broadcasts behave.
#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "realtime/filter.hpp"

namespace vq::realtime {

struct Binding {
  long long id = 0;
  std::string event;  // INSERT, UPDATE, DELETE or *
  std::string schema;
  std::string table;
  std::optional<Filter> filter;
};

struct JoinConfig {
  bool broadcast_self = false;
  bool broadcast_ack = false;
  bool presence = false;
  bool is_private = false;
  std::vector<Binding> bindings;
  nlohmann::json reply = nlohmann::json::object();  // the join reply's response
};

// Reads the join payload's "config". Bindings get ids from `next_id`; the reply echoes every binding
// with its id, in the order asked and with the fields as given. Errors are the reason sent back.
std::variant<JoinConfig, std::string> parse_join(const nlohmann::json& payload,
                                                 std::atomic<long long>& next_id);

// Whether a binding wants a change of this kind on this table.
bool wants(const Binding& binding, const std::string& schema, const std::string& table,
           const std::string& type);

}  // namespace vq::realtime
