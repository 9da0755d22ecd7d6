// Stacks: forming, dissolving, restoring and repairing, and a write that waits
// behind another connection's write transaction.
#include <chrono>
#include <map>
#include <thread>

#include "catalog/catalog.h"
#include "catalog_fixture.h"

namespace quenlory {
namespace {

using Stacks = std::map<std::int64_t, std::optional<std::int64_t>>;

// Rows are written and read with the sqlite3 program, not through the Catalog under test, so a
// check sees what really reached the file.
class StacksTest : public test::CatalogTest {
 protected:
  // Replaces the whole photo table, so a case starts from exactly these memberships; an empty
  // optional is stored as NULL. Paths are built from the ids, which keeps them distinct.
  void put(const Stacks& stacks) {
    std::string sql = "DELETE FROM photo;";
    for (const auto& [id, stack] : stacks) {
      const auto i = std::to_string(id);
      sql +=
          "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, stack) VALUES (" +
          i + ", '/p/" + i + ".jpg', '" + i + ".jpg', '" + i + ".jpg', 'jpg', '/p', 'image', 0, " +
          (stack ? std::to_string(*stack) : "NULL") + ");";
    }
    test::sqlite(file, sql);
  }
  // Gives one "id|stack" line per photo. A photo in no stack prints as "2|", because sqlite3 shows
  // NULL as nothing.
  std::string stacks() { return test::sqlite(file, "SELECT id, stack FROM photo ORDER BY id"); }
};

// Takes a copy, so the caller's list stays as it was for restore_stacks. Sorting by id keeps the
// checks independent of the order in which memberships are returned.
std::string text(std::vector<StackMember> members) {
  std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.id < b.id; });
  std::string out;
  for (const auto& m : members) {
    out += std::to_string(m.id) + ":" + (m.stack ? std::to_string(*m.stack) : "-") + " ";
  }
  return out;
}

TEST_F(StacksTest, StackingMovesOnlyTheGivenPhotosAndRepairsOldStacks) {
  struct Case {
    const char* what;
    Stacks before;
    std::vector<std::int64_t> ids;
    std::string after;     // id|stack rows
    std::string returned;  // memberships before the change
  };
  // The first id given names the stack. In the "top photo leaves" case, {1, 5} puts 1 and 5 in
  // stack 1; 6 and 7 still point at 5, which has left, so both move to 6, the lowest id remaining.
  const Case cases[] = {
      {"new stack", {{3, {}}, {5, {}}, {9, {}}}, {5, 3, 9}, "3|5\n5|5\n9|5", "3:- 5:- 9:- "},
      {"old stack left with one is dissolved",
       {{2, 2}, {7, 2}, {8, {}}},
       {7, 8},
       "2|\n7|7\n8|7",
       "2:2 7:2 8:- "},
      {"old stack keeps two",
       {{2, 2}, {6, 2}, {7, 2}, {8, {}}},
       {7, 8},
       "2|2\n6|2\n7|7\n8|7",
       "2:2 6:2 7:2 8:- "},
      {"the new id's own stack is not repaired",
       {{4, 4}, {5, 4}, {9, 4}},
       {4, 9},
       "4|4\n5|4\n9|4",
       "4:4 5:4 9:4 "},
      {"first id names an existing stack",
       {{2, 2}, {7, 2}, {8, {}}},
       {2, 8},
       "2|2\n7|2\n8|2",
       "2:2 7:2 8:- "},
      {"top photo leaves: lowest member takes over",
       {{1, {}}, {5, 5}, {6, 5}, {7, 5}},
       {1, 5},
       "1|1\n5|1\n6|6\n7|6",
       "1:- 5:5 6:5 7:5 "},
      {"a single photo", {{3, 4}, {4, 4}}, {3}, "3|4\n4|4", ""},
  };
  for (const auto& c : cases) {
    put(c.before);
    auto r = cat->stack_photos(c.ids);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_EQ(stacks(), c.after) << c.what;
    // The returned list also covers photos that were not given but share a touched stack, such as
    // 2 in the second case: undo needs their old stack too. A single photo changes nothing, so its
    // list is empty.
    EXPECT_EQ(text(*r), c.returned) << c.what;
    // Undo puts every returned membership back.
    ASSERT_TRUE(cat->restore_stacks(*r));
    put(c.before);
  }
}

TEST_F(StacksTest, UnstackDissolvesWholeStacksAndUndoRestoresThem) {
  put({{1, 1}, {2, 1}, {3, 1}, {4, {}}});
  // Photo 2 stands for its whole stack, so 1 and 3 lose their membership as well. Photo 4 is in no
  // stack but is still reported, as "4:-".
  auto r = cat->unstack({2, 4});
  ASSERT_TRUE(r);
  EXPECT_EQ(stacks(), "1|\n2|\n3|\n4|");
  EXPECT_EQ(text(*r), "1:1 2:1 3:1 4:- ");
  ASSERT_TRUE(cat->restore_stacks(*r));
  EXPECT_EQ(stacks(), "1|1\n2|1\n3|1\n4|");

  auto none = cat->unstack({4});
  ASSERT_TRUE(none);
  EXPECT_EQ(text(*none), "4:- ");
}

TEST_F(StacksTest, StackSizeCountsTrashedMembersOut) {
  put({{1, 1}, {2, 1}, {3, 1}});
  test::sqlite(file, "UPDATE photo SET trashed = 1 WHERE id = 3");
  // Three rows carry stack 1 and one of them is trashed, which leaves 2. An id that names no stack
  // counts as 0 rather than as an error.
  EXPECT_EQ(cat->stack_size(1), 2);
  EXPECT_EQ(cat->stack_size(99), 0);
}

// Another connection holds a write transaction for `hold`.
void hold_write_lock(const std::filesystem::path& file, std::chrono::milliseconds hold,
                     std::atomic<bool>& locked) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE photo SET rating = 1;", nullptr, nullptr, nullptr);
  // Set only after BEGIN IMMEDIATE has returned, so the thread spinning on this flag starts its
  // own write while the lock is held.
  locked = true;
  std::this_thread::sleep_for(hold);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

TEST_F(StacksTest, WriterWaitsForAnotherConnectionsWriteWithinTheBusyTimeout) {
  put({{1, {}}, {2, {}}});
  std::atomic<bool> locked = false;
  std::thread t(hold_write_lock, file, std::chrono::milliseconds(400), std::ref(locked));
  while (!locked) std::this_thread::yield();
  auto r = cat->stack_photos({1, 2});
  // The join comes before the ASSERT, because a failed ASSERT returns at once and destroying a
  // joinable std::thread ends the program.
  t.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(stacks(), "1|1\n2|1");
}

TEST_F(StacksTest, WriterPastTheBusyTimeoutFailsAndChangesNothing) {
  put({{1, {}}, {2, {}}});
  // The other connection holds its write until the stack has given up, however
  // late a busy machine lets this thread start waiting.
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE photo SET rating = 1;", nullptr, nullptr, nullptr);
  const auto started = std::chrono::steady_clock::now();
  auto r = cat->stack_photos({1, 2});
  const auto waited = std::chrono::steady_clock::now() - started;
  // Released before the checks, since a failed ASSERT would return with the transaction and the
  // handle still open. This commit touches only rating, so the stack values read below are
  // unaffected by it.
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sqlite error: database is locked");
  // Shows that the call kept retrying for close to five seconds instead of failing at the first
  // busy answer.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_EQ(stacks(), "1|\n2|");
}

}  // namespace
}  // namespace quenlory
