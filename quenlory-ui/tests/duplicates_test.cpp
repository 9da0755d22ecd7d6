// The duplicate search: chunks, keep marks and the Trash list, and the worker
// over a catalog of ImageMagick pictures with a copy and a half-size copy.
#include <gtest/gtest.h>

#include "photo_fixtures.h"
#include "ui/screens/duplicates/dup_state.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

// Covers the duplicate search from its rules up to a full run. The rule tests build groups by
// hand: shown() picks them by filter, the keep marks say which photos stay, and to_trash() lists
// the rest. The worker test makes a small library, starts the search, polls until it is done, and
// then takes the found groups along the same path into the Trash and back out by undo. It checks
// the catalog's rows as well as the app's state.
TEST(DupRules, ChunksOfAtMostFour) {
  // Four limits the number of chunks, not their size. The size is n / 4 rounded up, with the
  // remainder last: 5 gives chunks of 2, so 2, 2, 1, and 13 gives chunks of 4, so 4, 4, 4, 1.
  const std::pair<size_t, std::vector<size_t>> cases[] = {
      {0, {}}, {1, {1}}, {5, {2, 2, 1}}, {8, {2, 2, 2, 2}}, {9, {3, 3, 3}}, {13, {4, 4, 4, 1}}};
  for (const auto& [n, sizes] : cases) EXPECT_EQ(dup_ui::chunk_sizes(n), sizes) << n;
}

TEST(DupRules, KeepMarksTilesAndTheTrashList) {
  // Each group has its ids, the best of them and a flag that is true for look-alikes. Filter 0
  // shows the unflagged group, 1 the two flagged ones and 2 all three.
  const std::vector<DupGroup> groups = {
      {{3, 1, 2}, 1, false}, {{1, 7}, 1, true}, {{5, 6}, 6, true}};
  EXPECT_EQ(dup_ui::shown(groups, 0).size(), 1u);
  EXPECT_EQ(dup_ui::shown(groups, 1).size(), 2u);
  EXPECT_EQ(dup_ui::shown(groups, 2).size(), 3u);

  KeepMarks keep;
  for (const DupGroup& g : groups) keep[dup_ui::key_of(g)] = {g.best};
  // The same-file group and the look-alike group share their smallest id.
  EXPECT_EQ(keep.size(), 3u);
  // Group order and the order of ids within a group are kept: {3, 1, 2} without 1 gives 3, 2, then
  // {1, 7} gives 7 and {5, 6} without 6 gives 5.
  EXPECT_EQ(dup_ui::to_trash(dup_ui::shown(groups, 2), keep), (std::vector<int64_t>{3, 2, 7, 5}));

  const DupKey first = dup_ui::key_of(groups[0]);
  dup_ui::toggle_keep(keep, first, 1);  // the only kept photo stays kept
  EXPECT_EQ(keep[first], (std::set<int64_t>{1}));
  dup_ui::toggle_keep(keep, first, 3);
  // Photo 1 can go now because 3 was marked first: {1} becomes {1, 3} and then {3}.
  dup_ui::toggle_keep(keep, first, 1);
  EXPECT_EQ(keep[first], (std::set<int64_t>{3}));
  EXPECT_EQ(dup_ui::to_trash({&groups[0]}, keep), (std::vector<int64_t>{1, 2}));
  keep[first].clear();  // a group without kept photos sends nothing
  EXPECT_TRUE(dup_ui::to_trash({&groups[0]}, keep).empty());

  DupState st;
  st.groups = groups;
  // Keeping everything takes the group {1, 7} off the list, so {5, 6} moves up to index 1.
  dup_ui::keep_all(st, dup_ui::key_of(groups[1]));
  ASSERT_EQ(st.groups->size(), 2u);
  EXPECT_EQ((*st.groups)[1].ids, (std::vector<int64_t>{5, 6}));
}

// A library of eight files: a picture, its byte copy, its half-size copy, four others and one that
// is spoilt later. The folder is declared before the app and so outlives it.
struct DupLibrary {
  Folder folder{"dups"};
  QuenloryApp app;
  fs::path a, b, c, broken;
  DupLibrary() {
    const fs::path d = folder.dir;
    a = test_photos::magick(d, "a.jpg", "-size 240x160 -seed 11 plasma:fractal -blur 0x3");
    b = d / "b.jpg";
    fs::copy_file(a, b);
    c = test_photos::magick(d, "c.jpg", test_shell::sq(a.string()) + " -resize 50%");
    std::vector<fs::path> files = {a, b, c};
    const char* others[] = {"pattern:checkerboard", "gradient:red-blue", "pattern:hexagons",
                            "-seed 4 plasma:fractal"};
    for (int i = 0; i < 4; ++i)
      files.push_back(test_photos::magick(d, "o" + std::to_string(i) + ".jpg",
                                          std::string("-size 240x160 ") + others[i]));
    broken = test_photos::magick(d, "broken.jpg", "-size 240x160 pattern:bricks");
    files.push_back(broken);
    app = test_photos::app_on(d, files);
    // Has to come after app_on: the photo gets its catalog row while it is still a picture, and
    // the search then finds a file it cannot read.
    test_photos::sh("printf 'not a picture' > " + test_shell::sq(broken.string()));
  }
  void search() {
    app.dups.start(app.catalog->path.string(), uint64_t(app.counts.all), app.running);
    ASSERT_TRUE(test_photos::wait_for([&] { return app.dups.poll(); }));
  }
  // Gives 0 for a path that is not among the app's photos.
  int64_t id_of(const fs::path& p) {
    for (const Photo& ph : app.photos)
      if (ph.path == p.string()) return ph.id;
    return 0;
  }
};

TEST(DupWorker, HashesGroupsAndMovesExactlyTheMarkedPhotos) {
  DupLibrary lib;
  lib.search();
  ASSERT_FALSE(lib.app.dups.error) << *lib.app.dups.error;
  EXPECT_EQ(lib.app.dups.to_hash->load(), 8u);
  // The unreadable file counts as done too, or the count would stop at 7 of 8.
  EXPECT_EQ(lib.app.dups.hashed->load(), 8u);
  const fs::path db = lib.app.catalog->path;
  // A hash is 16 lower-case hex digits; the GLOB pattern finds any other character.
  EXPECT_EQ(test_photos::sqlite(db,
                                "SELECT COUNT(*) FROM photo WHERE length(dhash) = 16 AND "
                                "dhash NOT GLOB '*[^0-9a-f]*'"),
            "7\n");
  // An empty hash, unlike a missing one, marks the file as tried, so the second search below has
  // nothing left to hash.
  EXPECT_EQ(test_photos::sqlite(db, "SELECT name FROM photo WHERE dhash = ''"), "broken.jpg\n");

  const auto& groups = *lib.app.dups.groups;
  const int64_t ia = lib.id_of(lib.a), ib = lib.id_of(lib.b), ic = lib.id_of(lib.c);
  const auto same = dup_ui::shown(groups, 0), alike = dup_ui::shown(groups, 1);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(std::set<int64_t>(same[0]->ids.begin(), same[0]->ids.end()),
            (std::set<int64_t>{ia, ib}));
  // The other pictures may form groups of their own, so the test asks just that the half-size copy
  // is in one of them.
  ASSERT_GE(alike.size(), 1u);
  bool c_alike = false;
  for (const DupGroup* g : alike)
    c_alike |= std::find(g->ids.begin(), g->ids.end(), ic) != g->ids.end();
  EXPECT_TRUE(c_alike);
  EXPECT_EQ(lib.app.dups.keep.size(), groups.size());  // one set per group

  // Every suggested photo stays: of the two identical files one is kept.
  const auto shown = dup_ui::shown(groups, 2);
  const auto trash = dup_ui::to_trash(shown, lib.app.dups.keep);
  const bool a_goes = std::count(trash.begin(), trash.end(), ia) > 0;
  const bool b_goes = std::count(trash.begin(), trash.end(), ib) > 0;
  EXPECT_FALSE(a_goes && b_goes);
  std::vector<DupKey> keys;
  for (const DupGroup* g : shown) keys.push_back(dup_ui::key_of(*g));
  dup_ui::move_to_trash(lib.app, keys, trash);
  EXPECT_TRUE(lib.app.dups.groups->empty());
  // A photo may be in a same-file group and a look-alike group and so be listed twice. The set
  // counts it once, and its rising order matches ORDER BY id.
  std::set<int64_t> unique(trash.begin(), trash.end());
  std::string want;
  for (int64_t id : unique) want += std::to_string(id) + "\n";
  EXPECT_EQ(test_photos::sqlite(db, "SELECT id FROM photo WHERE trashed = 1 ORDER BY id"), want);
  EXPECT_EQ(lib.app.status, std::to_string(unique.size()) +
                                " photos moved to Trash in the library. The files are still on "
                                "the disk. \xE2\x8C\x98Z to undo");
  EXPECT_EQ(lib.app.dups.library_size, uint64_t(lib.app.counts.all));

  lib.app.undo_library();
  EXPECT_EQ(test_photos::sqlite(db, "SELECT COUNT(*) FROM photo WHERE trashed = 1"), "0\n");

  // A second search hashes nothing and keeps the filter.
  lib.app.dups.filter = 0;
  lib.search();
  EXPECT_EQ(lib.app.dups.to_hash->load(), 0u);
  EXPECT_EQ(lib.app.dups.filter, 0);
}

}  // namespace
}  // namespace quenlory
