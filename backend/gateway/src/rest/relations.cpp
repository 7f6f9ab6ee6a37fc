/*
 * Resolves an embed name to one relationship by scanning the catalog in a fixed order. A function
 * of the parent's row wins outright; otherwise direct foreign keys in both directions and then
 * pairs of keys through a join table are gathered as candidates. One candidate is the answer, none
 * gives an error with a spelling suggestion drawn from the names met during the scan, and several
 * give an error that describes each candidate and the hint for it. The results hold pointers into
 * the catalog, so the catalog must outlive them.
 */
#include "rest/relations.hpp"

#include <algorithm>
#include <set>

namespace vq::rest {
namespace {

// The columns must match a whole key, in whatever order: (a, b) matches a key (b, a), but a key on
// (a) alone does not match (a, b), since is_permutation with both end iterators also compares the
// lengths.
bool is_unique_key(const db::Table& t, const std::vector<std::string>& cols) {
  for (const auto& key : t.unique_keys) {
    if (std::is_permutation(key.begin(), key.end(), cols.begin(), cols.end())) return true;
  }
  return false;
}

// Whether all of `cols` belong to the primary key of `t`: the mark of a join table. (A table whose pair
// of keys is only unique, such as a membership with an id of its own, is not one.)
bool within_primary_key(const db::Table& t, const std::vector<std::string>& cols) {
  // The emptiness test matters for an empty `cols`, where all_of is true and a table without a
  // primary key would otherwise pass.
  const auto& key = t.primary_key;
  return !key.empty() && std::all_of(cols.begin(), cols.end(), [&](const std::string& c) {
    return std::find(key.begin(), key.end(), c) != key.end();
  });
}

// Gives "(a, b)", the form used in the ambiguity details; an empty list gives "()".
std::string column_list(const std::vector<std::string>& cols) {
  std::string out;
  for (const auto& c : cols) out += (out.empty() ? "" : ", ") + c;
  return "(" + out + ")";
}

// Levenshtein distance kept in a single row: after pass i, row[j] is the cost of turning the first
// i characters of `a` into the first j of `b`. For "ab" and "b" the row goes from 0 1 to 1 1 to 2
// 1, so the distance is 1. It compares bytes, so one accented letter in UTF-8 can count as more
// than one edit.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous pass's row[j - 1], which the inner loop overwrites before the next column
    // needs it; `above` saves the next one in the same way.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// One line of an ambiguity's "details": what would be embedded, and through which key.
nlohmann::json describe(const Relationship& r, const db::Table& p) {
  std::string cardinality, relationship;
  const std::string& parent = p.name;
  const std::string& target = r.target->name;
  switch (r.kind) {
    case Relationship::Kind::kForward:
      // When the parent's own key columns are unique, at most one parent row can point at each
      // target row, so the text says one-to-one. This changes only the description; `to_one` is
      // true for a forward key either way.
      cardinality = is_unique_key(p, r.fk->from_columns) ? "one-to-one" : "many-to-one";
      relationship = r.fk->name + " using " + parent + column_list(r.fk->from_columns) + " and " + target +
                     column_list(r.fk->to_columns);
      break;
    case Relationship::Kind::kReverse:
      cardinality = r.to_one ? "one-to-one" : "one-to-many";
      relationship = r.fk->name + " using " + parent + column_list(r.fk->to_columns) + " and " + target +
                     column_list(r.fk->from_columns);
      break;
    case Relationship::Kind::kJunction:
      cardinality = "many-to-many";
      relationship = r.junction->name + " using " + r.fk->name + column_list(r.fk->from_columns) + " and " +
                     r.target_fk->name + column_list(r.target_fk->from_columns);
      break;
    case Relationship::Kind::kFunction:
      cardinality = r.to_one ? "many-to-one" : "one-to-many";
      relationship = r.function->name;
      break;
  }
  return {{"cardinality", cardinality},
          {"embedding", parent + " with " + target},
          {"relationship", relationship}};
}

// What `!hint` would pick this relationship out: its key, or for a join table the table.
std::string disambiguation(const Relationship& r) {
  // Candidates reach this only from the foreign key and join table scans, because a function match
  // returns earlier, so `fk` is set whenever it is read here.
  return r.target->name + "!" + (r.kind == Relationship::Kind::kJunction ? r.junction->name : r.fk->name);
}

}  // namespace

std::optional<std::string> closest_name(const std::string& word, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  // Starts one above the largest distance accepted, because the test below is strict: a word of 5
  // letters allows 2 edits, one of 12 allows 4. On a tie the earlier name stays.
  std::size_t best_distance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const auto& n : names) {
    std::size_t d = edit_distance(word, n);
    if (d < best_distance) {
      best_distance = d;
      best = n;
    }
  }
  return best;
}

// The steps run from the strongest claim to the weakest, and `related` is filled whether or not a
// key matches, so a failed lookup can still suggest a name the parent could embed.
Result<Relationship> find_relationship(const db::Catalog& cat, const std::string& parent,
                                       const std::string& relation, const std::string& hint) {
  const db::Table* p = cat.table(parent);
  auto not_found = [&](const std::vector<std::string>& related) -> ApiError {
    std::optional<std::string> suggestion;
    // With a hint given and the relation among the related names, it is the hint that failed to
    // match, so suggesting another relation name would mislead.
    if (hint.empty() || std::find(related.begin(), related.end(), relation) == related.end()) {
      if (auto near = closest_name(relation, related); near && *near != relation)
        suggestion = "Perhaps you meant '" + *near + "' instead of '" + relation + "'.";
    }
    return ApiError{
        400, "PGRST200",
        "Could not find a relationship between '" + parent + "' and '" + relation + "' in the schema cache",
        "Searched for a foreign key relationship between '" + parent + "' and '" + relation +
            (hint.empty() ? "" : "' using the hint '" + hint) + "' in the schema '" + cat.schema +
            "', but no matches were found.",
        suggestion};
  };
  // An unknown parent has no related names, so the error carries no suggestion.
  if (!p) return not_found({});
  // A function of the parent's row named like the relation stands for it, over any foreign key.
  if (const db::Function* f = cat.row_function(relation, parent, true)) {
    if (const db::Table* target = cat.table(f->returns_table)) {
      Relationship r;
      r.kind = Relationship::Kind::kFunction;
      r.function = f;
      r.target = target;
      // Only a function declared to return one row embeds as a single object; other row estimates
      // embed as a list.
      r.to_one = f->rows == 1;
      return r;
    }
  }

  std::vector<Relationship> found;
  std::vector<std::string> related;  // names the parent could embed, for a suggestion
  for (const auto& fk : cat.foreign_keys) {
    // A column works as a hint only for a single-column key; a composite key has to be hinted by
    // its name.
    bool hint_ok =
        hint.empty() || fk.name == hint || (fk.from_columns.size() == 1 && fk.from_columns[0] == hint);
    // A table referencing itself is embedded by the column for its parent (`jefe:jefe_id(*)`) and by
    // its own name and a hint for its children (`personas!jefe_id(*)`); its name alone is ambiguous.
    bool self = fk.from_table == fk.to_table && !hint.empty();
    // The relation may be the target table or the single column holding the key, so `jefe_id`
    // finds the same key as the table's name does.
    if (fk.from_table == parent) {
      related.push_back(fk.to_table);
      if (hint_ok && ((fk.to_table == relation && !self) ||
                      (fk.from_columns.size() == 1 && fk.from_columns[0] == relation))) {
        if (const db::Table* target = cat.table(fk.to_table))
          found.push_back({Relationship::Kind::kForward, &fk, nullptr, nullptr, nullptr, target, true});
      }
    }
    // A separate test rather than an else, since a self-referencing key has the parent at both
    // ends. Embedding such a table by name without a hint therefore yields two candidates from one
    // key, and the ambiguity error.
    if (fk.to_table == parent) {
      related.push_back(fk.from_table);
      if (fk.from_table == relation && hint_ok) {
        if (const db::Table* target = cat.table(fk.from_table)) {
          found.push_back({Relationship::Kind::kReverse, &fk, nullptr, nullptr, nullptr, target,
                           is_unique_key(*target, fk.from_columns)});
        }
      }
    }
  }
  // Many-to-many: a table holding keys to both sides, all within its primary key.
  for (const auto& to_parent : cat.foreign_keys) {
    // Keys of the parent to itself are left out here, as they were handled above as direct
    // relationships.
    if (to_parent.to_table != parent || to_parent.from_table == parent) continue;
    const db::Table* junction = cat.table(to_parent.from_table);
    if (!junction) continue;
    for (const auto& to_target : cat.foreign_keys) {
      if (&to_target == &to_parent || to_target.from_table != junction->name ||
          to_target.to_table == junction->name)
        continue;
      // Both keys' columns are tested together: with a primary key (a_id, b_id), keys on a_id and
      // b_id make a join table, while a further key on an ordinary column does not.
      std::vector<std::string> cols = to_parent.from_columns;
      cols.insert(cols.end(), to_target.from_columns.begin(), to_target.from_columns.end());
      if (!within_primary_key(*junction, cols)) continue;
      related.push_back(to_target.to_table);
      bool hint_ok =
          hint.empty() || hint == junction->name || hint == to_parent.name || hint == to_target.name;
      if (to_target.to_table != relation || !hint_ok) continue;
      if (const db::Table* target = cat.table(to_target.to_table))
        found.push_back(
            {Relationship::Kind::kJunction, &to_parent, &to_target, junction, nullptr, target, false});
    }
  }
  // Overloads share a name, so the address comparison lists a name only for the overload that
  // row_function would choose.
  for (const auto& [name, f] : cat.functions) {
    if (cat.row_function(name, parent, true) == &f) related.push_back(name);
  }

  if (found.empty()) return not_found(related);
  if (found.size() > 1) {
    nlohmann::json details = nlohmann::json::array();
    std::string choices;
    for (const auto& r : found) {
      details.push_back(describe(r, *p));
      choices += (choices.empty() ? "'" : ", '") + disambiguation(r) + "'";
    }
    return ApiError{300, "PGRST201",
                    "Could not embed because more than one relationship was found for '" + parent +
                        "' and '" + relation + "'",
                    details,
                    "Try changing '" + relation + "' to one of the following: " + choices +
                        ". Find the desired relationship in the 'details' key."};
  }
  return found.front();
}

}  // namespace vq::rest
