// Stacks: forming, dissolving, restoring and repairing groups of photos that
// share one photo.stack value (the id of the top photo).
#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/sql.h"

namespace quenlory {

namespace {

// Puts list in place of the first "{}" of tpl as plain SQL text. It is meant for id lists, which
// cannot be bound as one parameter; single values go through ?1, ?2 instead.
std::string fill(std::string_view tpl, const std::string& list) {
  std::string out(tpl);
  const auto at = out.find("{}");
  out.replace(at, 2, list);
  return out;
}

// State of the photos before a change: the distinct stacks they were in, and the stack value of
// each photo the change may touch. Callers get members back and can hand it to restore_stacks to
// undo the change.
struct Memberships {
  std::vector<std::int64_t> old_stacks;
  std::vector<StackMember> members;
};

// Must run before the update. It first finds the stacks of the given photos, then reads those
// photos and all other members of the same stacks, because repairing or dissolving a stack changes
// them too. With stack 5 holding 5, 6 and 7 and ids {6}, old_stacks is {5} and members lists all
// three.
Result<Memberships, CatalogError> read_memberships(sqlite3* db,
                                                   const std::vector<std::int64_t>& ids) {
  Memberships m;
  const auto list = sql::id_list(ids);
  {
    CATALOG_TRY(st, sql::Stmt::prepare(
                        db, fill("SELECT DISTINCT stack FROM photo WHERE stack IS NOT NULL AND id "
                                 "IN ({})",
                                 list)));
    while (true) {
      CATALOG_TRY(row, st.step());
      if (!row) break;
      CATALOG_TRY(s, st.int64(0));
      m.old_stacks.push_back(s);
    }
  }
  // "stack IN (NULL)" matches no row, so without old stacks the id test alone selects.
  const auto stacks = m.old_stacks.empty() ? std::string("NULL") : sql::id_list(m.old_stacks);
  std::string text =
      "SELECT id, stack FROM photo WHERE id IN (" + list + ") OR stack IN (" + stacks + ")";
  CATALOG_TRY(st, sql::Stmt::prepare(db, text));
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) break;
    auto id = st.int64(0);
    auto stack = st.opt_int64(1);
    if (id && stack) m.members.push_back({*id, *stack});
  }
  return m;
}

}  // namespace

// The first id becomes the top photo and its id the stack value of all given photos. Fewer than
// two ids change nothing and return an empty list.
Result<std::vector<StackMember>, CatalogError> Catalog::stack_photos(
    const std::vector<std::int64_t>& ids) {
  if (ids.size() < 2) return std::vector<StackMember>{};
  sqlite3* db = conn.get();
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  CATALOG_TRY(m, read_memberships(db, ids));
  CATALOG_CHECK(sql::exec(
      db, fill("UPDATE photo SET stack = ?1 WHERE id IN ({})", sql::id_list(ids)), {ids.front()}));
  std::vector<std::int64_t> repair;
  // A stack that already carries the new top's id keeps its top, so it needs no repair.
  for (auto s : m.old_stacks) {
    if (s != ids.front()) repair.push_back(s);
  }
  CATALOG_CHECK(repair_stacks(repair));
  CATALOG_CHECK(tx.commit());
  // A member of a local object is not moved implicitly on return.
  return std::move(m.members);
}

// Dissolves whole stacks: one given photo frees every member of its stack.
Result<std::vector<StackMember>, CatalogError> Catalog::unstack(
    const std::vector<std::int64_t>& ids) {
  sqlite3* db = conn.get();
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  CATALOG_TRY(m, read_memberships(db, ids));
  if (!m.old_stacks.empty()) {
    CATALOG_CHECK(sql::exec(
        db, fill("UPDATE photo SET stack = NULL WHERE stack IN ({})", sql::id_list(m.old_stacks))));
  }
  CATALOG_CHECK(tx.commit());
  return std::move(m.members);
}

// Writes the recorded values back as they are, including NULL for photos that had no stack, and
// all in one transaction.
Result<void, CatalogError> Catalog::restore_stacks(const std::vector<StackMember>& members) {
  sqlite3* db = conn.get();
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  for (const auto& m : members) {
    CATALOG_CHECK(
        sql::exec(db, "UPDATE photo SET stack = ?1 WHERE id = ?2", {sql::opt(m.stack), m.id}));
  }
  return tx.commit();
}

// Trashed members are not counted, and a failed query also gives 0.
std::int64_t Catalog::stack_size(std::int64_t stack) {
  auto n = sql::query_int(conn.get(), "SELECT COUNT(*) FROM photo WHERE stack = ?1 AND trashed = 0",
                          {stack});
  return n ? *n : 0;
}

// Opens no transaction of its own, as callers run it inside theirs. A single remaining member
// leaves the stack; if the top is gone, the lowest remaining id takes over, so stack 5 left with 6
// and 7 becomes stack 6.
Result<void, CatalogError> Catalog::repair_stacks(const std::vector<std::int64_t>& stacks) {
  sqlite3* db = conn.get();
  for (auto s : stacks) {
    std::vector<std::int64_t> members;
    {
      const sql::Value v[] = {s};
      CATALOG_TRY(st,
                  sql::Stmt::prepare(db, "SELECT id FROM photo WHERE stack = ?1 ORDER BY id", v));
      while (true) {
        CATALOG_TRY(row, st.step());
        if (!row) break;
        CATALOG_TRY(id, st.int64(0));
        members.push_back(id);
      }
    }
    if (members.size() == 1) {
      CATALOG_CHECK(sql::exec(db, "UPDATE photo SET stack = NULL WHERE id = ?1", {members[0]}));
    } else if (members.size() >= 2 &&
               std::find(members.begin(), members.end(), s) == members.end()) {
      CATALOG_CHECK(
          sql::exec(db, "UPDATE photo SET stack = ?1 WHERE stack = ?2", {members.front(), s}));
    }
  }
  return {};
}

}  // namespace quenlory
