#pragma once
// Reading the logical decoding stream (wal2json, format 2) into row changes and user events.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vq::realtime {

struct Change {
  std::string schema;
  std::string table;
  std::string type;  // INSERT, UPDATE or DELETE
  std::string commit_timestamp;
  nlohmann::json columns = nlohmann::json::array();    // [{"name","type"}], type as the catalog names it
  nlohmann::json record = nlohmann::json::object();    // new row (INSERT, UPDATE)
  nlohmann::json old_keys = nlohmann::json::object();  // primary key of the old row (UPDATE, DELETE)
  nlohmann::json old_row = nlohmann::json::object();   // every old column the log kept (UPDATE, DELETE)
  std::vector<std::string> key_columns;
  std::vector<std::string> array_columns;  // kept out of visibility checks (their text form is not JSON)
};

// A message for one person's private channel.
struct UserEvent {
  std::string user_id;
  nlohmann::json payload;  // {"tipo", "thread_id"}
};

// Transaction boundaries carry the commit time that the changes inside report.
struct Begin {
  std::string commit_timestamp;
};

// Marks a transaction whose row changes nobody is told about (the test backend going back to its seed).
struct Quiet {};

using WalRecord = std::variant<std::monostate, Begin, Change, UserEvent, Quiet>;

// Type oid -> catalog type name (int8, timestamptz, _text ...); nothing when unknown.
using TypeNames = std::function<std::optional<std::string>(long long oid)>;

// One wal2json line. Unknown or irrelevant records (commits, other messages) give monostate.
WalRecord parse_wal_record(const std::string& line, const TypeNames& type_names);

// "2026-12-16 10:00:00.123+00" -> "2026-12-16T10:00:00.123Z"
std::string iso_timestamp(const std::string& pg_text);

}  // namespace vq::realtime
