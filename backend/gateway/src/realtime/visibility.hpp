#pragma once
// Access decisions that need the database, taken as the subscriber (their role and claims) so that
// the row-level policies decide, as on the REST path.
#include <chrono>
#include <map>
#include <string>

#include "db/pool.hpp"
#include "realtime/access.hpp"
#include "realtime/wal.hpp"

namespace vq::realtime {

// Whether the caller may read the changed row. Inserts and updates read the row back by its key; a
// deleted row is gone, so its old image is tested against the table's read policies instead.
class RowVisibility {
 public:
  bool visible(db::Connection& conn, const Access& access, const Change& change);

 private:
  struct Policies {
    std::string condition;  // SQL over the table's columns; empty: nothing is readable
    std::chrono::steady_clock::time_point loaded;
  };
  const Policies& policies(db::Connection& conn, const std::string& role, const Change& change);
  std::map<std::string, Policies> policies_;  // by role + table
};

// Private channels: the user channel "chat:usuario:<id>" only for the person row's own account (or the
// service role); any other private topic for a signed-in caller.
bool may_use_private(db::Connection& conn, const Access& access, const std::string& subtopic);

// Typing channels ("chat_typing_<conversation>"), public as they are, carry who is writing where: only
// a signed-in member of that conversation joins or sends on one. Other public topics are open.
bool may_use_public(db::Connection& conn, const Access& access, const std::string& subtopic);
// Whether may_use_public() has anything to check for this topic.
bool is_guarded_public(const std::string& subtopic);

// Runs `sql` as the caller in a transaction that is rolled back; true when it returned a row.
bool exists_as(db::Connection& conn, const Access& access, const std::string& sql, const db::Params& params);

}  // namespace vq::realtime
