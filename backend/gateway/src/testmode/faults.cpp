/*
 * Turns a JSON description of a fault into a rule and decides, request by request, whether a
 * stored rule applies. The parser rejects bad input before a rule exists; accepted rules go into a
 * list that keeps the order of adding, and a request gets the action of the first rule that
 * matches it. One mutex covers the list, the id counter and the random generator, so concurrent
 * requests cannot spend the same hit twice.
 */
#include "testmode/faults.hpp"

#include <algorithm>
#include <cctype>

namespace vq::testmode {

std::variant<FaultRule, std::string> parse_fault_rule(const nlohmann::json& body) {
  if (!body.is_object()) return "the rule must be a JSON object";
  FaultRule rule;
  auto path = body.find("path");
  // Searching for the slash backwards from position 0 can match only at the start, so this is a
  // prefix test; an empty path fails it too.
  if (path == body.end() || !path->is_string() || path->get<std::string>().rfind('/', 0) != 0) {
    return "path must be a string starting with /";
  }
  rule.path_prefix = path->get<std::string>();
  if (auto m = body.find("method"); m != body.end() && !m->is_null()) {
    if (!m->is_string() || m->get<std::string>().empty()) return "method must be a non-empty string";
    rule.method = m->get<std::string>();
    // take compares methods exactly, so "post" has to be stored as "POST" to match.
    std::transform(rule.method.begin(), rule.method.end(), rule.method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  auto count = body.find("count");
  // 0 is refused because take treats a count that is not above 0 as unlimited. The range is
  // checked on the wide type, before the cast to int.
  if (count == body.end() || !count->is_number_integer() ||
      (count->get<long long>() < 1 && count->get<long long>() != -1) || count->get<long long>() > 1000000) {
    return "count must be a positive whole number or -1";
  }
  rule.count = static_cast<int>(count->get<long long>());
  if (auto p = body.find("probability"); p != body.end() && !p->is_null()) {
    if (!p->is_number() || p->get<double>() < 0 || p->get<double>() > 1) {
      return "probability must be a number from 0 to 1";
    }
    rule.probability = p->get<double>();
  }
  auto action = body.find("action");
  // A missing or non-string action becomes empty text and ends in the last branch with the same
  // message as an unknown one.
  std::string kind = action != body.end() && action->is_string() ? action->get<std::string>() : "";
  if (kind == "status") {
    rule.action.kind = http::GateAction::Kind::kStatus;
    auto status = body.find("status");
    if (status == body.end() || !status->is_number_integer() || status->get<long long>() < 200 ||
        status->get<long long>() > 599) {
      return "status must be an HTTP status from 200 to 599";
    }
    rule.action.status = static_cast<int>(status->get<long long>());
  } else if (kind == "delay") {
    rule.action.kind = http::GateAction::Kind::kDelay;
    auto delay = body.find("delay_ms");
    if (delay == body.end() || !delay->is_number_integer() || delay->get<long long>() < 0 ||
        delay->get<long long>() > 600000) {
      return "delay_ms must be a number of milliseconds up to 600000";
    }
    rule.action.delay_ms = static_cast<int>(delay->get<long long>());
  } else if (kind == "drop") {
    rule.action.kind = http::GateAction::Kind::kDrop;
  } else {
    return "action must be status, delay or drop";
  }
  return rule;
}

std::int64_t Faults::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  // The entry takes the current id and the return advances it, both under the lock: the first rule
  // gets 1, the next 2. clear does not set the counter back.
  rules_.push_back({next_id_, std::move(rule)});
  return next_id_++;
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<http::GateAction> Faults::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    const FaultRule& rule = it->rule;
    // A plain text prefix, not whole path segments: "/rest" also matches "/restore".
    if (path.compare(0, rule.path_prefix.size(), rule.path_prefix) != 0) continue;
    if (!rule.method.empty() && rule.method != method) continue;
    // The draw lies in [0, 1), so probability 0 never hits. A lost draw costs no hit, and later
    // rules still get their chance.
    if (rule.probability < 1.0 && std::uniform_real_distribution<double>(0, 1)(random_) >= rule.probability) {
      continue;
    }
    // Copied first, since the erase below destroys the rule it comes from.
    http::GateAction action = rule.action;
    // A count of 2 goes to 1, then to 0 and the rule is removed; -1 is never changed.
    if (it->rule.count > 0 && --it->rule.count == 0) rules_.erase(it);
    return action;
  }
  return std::nullopt;
}

}  // namespace vq::testmode
