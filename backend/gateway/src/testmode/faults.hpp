#pragma once
// Fault rules of test mode: "the next N requests of this path fail / wait / lose their connection".
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/gate.hpp"

namespace vq::testmode {

struct FaultRule {
  std::string path_prefix;
  std::string method;  // upper case; empty: any method
  int count = 1;       // hits left; -1: unlimited
  double probability = 1.0;
  http::GateAction action;
};

// A rule from its JSON form, or a message saying what is wrong with it.
std::variant<FaultRule, std::string> parse_fault_rule(const nlohmann::json& body);

class Faults {
 public:
  std::int64_t add(FaultRule rule);
  void clear();
  // The action for a request, using up one hit of the first matching rule whose chance came up.
  std::optional<http::GateAction> take(const std::string& method, const std::string& path);

 private:
  struct Entry {
    std::int64_t id;
    FaultRule rule;
  };
  std::mutex mutex_;
  std::vector<Entry> rules_;
  std::int64_t next_id_ = 1;
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace vq::testmode
