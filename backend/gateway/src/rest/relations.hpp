#pragma once
// Which relationship an embedded resource names: a foreign key either way, a join table between two
// tables, or a function of the parent's row that returns rows of a table. Pure: reads only the catalog.
#include <optional>
#include <string>
#include <vector>

#include "db/catalog.hpp"
#include "rest/errors.hpp"

namespace vq::rest {

struct Relationship {
  enum class Kind { kForward, kReverse, kJunction, kFunction } kind = Kind::kForward;
  // kForward: the parent holds `fk`; kReverse: the target holds it; kJunction: the join table's key
  // to the parent.
  const db::ForeignKey* fk = nullptr;
  const db::ForeignKey* target_fk = nullptr;  // kJunction: the join table's key to the target
  const db::Table* junction = nullptr;        // kJunction
  const db::Function* function = nullptr;     // kFunction
  const db::Table* target = nullptr;
  bool to_one = false;
};

// The relationship between `parent` and `relation` (a table, view, foreign key column or function name),
// narrowed by `hint` (a foreign key, column or join table name) when not empty. Errors: 400 PGRST200
// when there is none, 300 PGRST201 (with the candidates in "details") when there are several.
Result<Relationship> find_relationship(const db::Catalog& cat, const std::string& parent,
                                       const std::string& relation, const std::string& hint);

// The name among `names` nearest to `word` by edit distance, if near enough to be a slip of the keyboard.
std::optional<std::string> closest_name(const std::string& word, const std::vector<std::string>& names);

}  // namespace vq::rest
