// Edit sync: the parts of a recipe, merging chosen parts, and carrying them
// onto photos of a real catalog of ImageMagick pictures, checked with sqlite3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "shell_helpers.h"
#include "ui/dialogs/sync/sync.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::run;
using test_shell::sq;

// Follows recipe parts from listing to storing. parts_of names what a recipe offers, the dialog
// functions turn that into chosen keys and target photos, apply_parts merges the chosen parts into
// one recipe, and apply_to_many does so for several photos. The first tests work on recipes in
// memory. The last one uses a real catalog and reads the outcome through a separate sqlite3
// process, so it sees only what was committed.
Edit edit(const char* tool, ParamMap params) { return Edit{new_id(), tool, true, params, {}}; }

// A single node is enough to make an edit count as masked.
Mask one_node_mask() {
  Mask m;
  MaskNode n;
  n.id = "n0000c1";
  m.nodes.push_back(n);
  return m;
}

TEST(Sync, ListsTheParts) {
  Recipe r;
  // Geometry is offered even for an empty recipe.
  EXPECT_EQ(sync::parts_of(r),
            (std::vector<sync::Part>{{"geometry", "Crop and geometry", "Photo", true}}));
  // Two light edits make one entry, and a tool that is not known makes none. The profileAsset set
  // below does not add a "profile" entry by itself; a changed profile does, after the tools and
  // before the layers.
  r.edits = {edit("light", {}), edit("golden", {}), edit("light", {}), edit("erase", {}),
             edit("no-such-tool", {})};
  r.edits[1].mask = one_node_mask();
  r.profileAsset = "looks/a.cube";
  r.layers.push_back(Layer{});
  EXPECT_EQ(sync::parts_of(r), (std::vector<sync::Part>{
                                   {"light", "Light", "Essentials", false},
                                   {"golden", "Golden hour", "Landscape", false},
                                   {"erase", "Erase", "Essentials", true},
                                   {"layers", "Layers", "Photo", false},
                                   {"geometry", "Crop and geometry", "Photo", true},
                                   {"masks", "Masks", "Photo", false},
                               }));
  r.profile = Profile::Vivid;
  EXPECT_EQ(sync::parts_of(r)[3].key, "profile");
}

TEST(Sync, MergesChosenParts) {
  Recipe source;
  source.profile = Profile::Vivid;
  source.profileName = "Vivid look";
  source.edits = {edit("light", {{"contrast", 20}}), edit("light", {{"result", "a.png"}}),
                  edit("golden", {{"amount", 40}})};
  source.edits[2].mask = one_node_mask();
  source.geometry.quarter = 1;
  source.layers.push_back(Layer{});
  source.layers[0].id = "n0000d1";

  Recipe target;
  target.profileAsset = "looks/b.cube";
  target.edits = {edit("light", {{"contrast", -5}}), edit("vignette", {{"amount", -10}}),
                  edit("golden", {{"amount", 5}})};

  // Tools only: the target's light goes, the source's follow its other edits.
  Recipe out = sync::apply_parts(target, source, {"light"});
  // Three target edits less its one light, plus two lights from the source: 4.
  ASSERT_EQ(out.edits.size(), 4u);
  EXPECT_EQ(out.edits[0].tool, "vignette");
  EXPECT_EQ(out.edits[1].tool, "golden");
  EXPECT_EQ(out.edits[2].params, (ParamMap{{"contrast", 20}}));
  // The name of a result file is not carried over; the parameter arrives empty.
  EXPECT_EQ(out.edits[3].params, (ParamMap{{"result", ""}}));
  // A copied edit gets an id of its own, so the two recipes share none.
  EXPECT_NE(out.edits[2].id, source.edits[0].id);
  // Parts that were not chosen stay as the target had them.
  EXPECT_EQ(out.profileAsset, "looks/b.cube");
  EXPECT_EQ(out.geometry, target.geometry);

  // A masked edit needs "masks": without it the target's golden still goes.
  out = sync::apply_parts(target, source, {"golden"});
  // Light and vignette remain. The target's golden was removed, and the source's masked one was
  // held back.
  EXPECT_EQ(out.edits.size(), 2u);
  out = sync::apply_parts(target, source, {"golden", "masks", "profile", "geometry", "layers"});
  EXPECT_EQ(out.edits.back().mask, source.edits[2].mask);
  EXPECT_EQ(out.profile, Profile::Vivid);
  // The profile moves as a whole: the source has no asset, so the target's "looks/b.cube" is
  // cleared too.
  EXPECT_EQ(out.profileAsset, std::nullopt);
  EXPECT_EQ(out.profileName, "Vivid look");
  EXPECT_EQ(out.geometry.quarter, 1);
  ASSERT_EQ(out.layers.size(), 1u);
  // Layers get new ids as well.
  EXPECT_NE(out.layers[0].id, "n0000d1");
  // "masks" only permits masked edits of chosen tools to move. Alone it changes nothing, and an
  // unknown key is ignored.
  EXPECT_EQ(sync::apply_parts(target, source, {"masks", "unknown"}), target);

  EXPECT_EQ(sync::status_text(1, {}), "1 photo changed");
  EXPECT_EQ(sync::status_text(0, {}), "0 photos changed");
  // With several failures the text gives their number but quotes only the first.
  EXPECT_EQ(sync::status_text(1, {"io error: a", "io error: b"}),
            "1 photos changed, 2 could not be saved: io error: a");
}

TEST(Sync, DialogChoices) {
  Recipe live;
  live.edits = {edit("light", {}), edit("erase", {})};
  sync::SyncDialog d = sync::open_dialog(live, 5);
  // Parts whose last field is true, here erase and geometry, start out unchosen, so only light of
  // the three is set.
  EXPECT_EQ(d.keys, (std::vector<std::string>{"light"}));
  const auto parts = sync::parts_of(d.source);
  ASSERT_EQ(parts.size(), 3u);

  const auto to = sync::targets({3, 5, 9}, 5);
  // The open photo, 5, is the source and never its own target; the others keep their order.
  EXPECT_EQ(to, (std::vector<std::int64_t>{3, 9}));
  EXPECT_EQ(sync::targets_text(to.size()), "to 2 photos");
  EXPECT_EQ(sync::targets_text(1), "to 1 photo");
  EXPECT_TRUE(sync::can_sync(d.keys, to));
  // Syncing needs at least one target and one key. Here the only photo is the source itself; the
  // end of this test covers the missing keys.
  EXPECT_FALSE(sync::can_sync(d.keys, sync::targets({5}, 5)));

  EXPECT_EQ(sync::choose_pill_text(d.keys, parts), "Choose all");
  // With 1 of 3 chosen a click chooses all, in the order of the parts.
  d.keys = sync::choose_pill_click(d.keys, parts);
  EXPECT_EQ(d.keys, (std::vector<std::string>{"light", "erase", "geometry"}));
  EXPECT_EQ(sync::choose_pill_text(d.keys, parts), "Choose none");
  // Light is already chosen, so the list now holds it twice: 4 keys against 3 parts do not read as
  // all chosen. The removal below takes out both.
  sync::set_chosen(d.keys, "light", true);
  EXPECT_EQ(sync::choose_pill_text(d.keys, parts), "Choose all");
  sync::set_chosen(d.keys, "light", false);
  EXPECT_EQ(d.keys, (std::vector<std::string>{"erase", "geometry"}));
  // The pill compares counts only: three keys of any kind read as all chosen.
  d.keys = sync::choose_pill_click({"a", "b", "c"}, parts);
  EXPECT_TRUE(d.keys.empty());
  EXPECT_FALSE(sync::can_sync(d.keys, to));
}

class SyncCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quenlory-sync-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = dir / "catalog.sqlite";
    auto opened = Catalog::open(db);
    ASSERT_TRUE(opened) << opened.error().text();
    // Held in an optional so that TearDown can close it at a chosen moment.
    catalog.emplace(std::move(*opened));
    std::vector<fs::path> pics;
    for (const char* colour : {"red", "green", "blue", "gray"}) {
      pics.push_back(dir / (std::string(colour) + ".png"));
      // The import needs real picture files, so ImageMagick's convert must be installed.
      ASSERT_EQ(std::system(("convert -size 16x12 xc:" + std::string(colour) + " " +
                             sq(pics.back().string()))
                                .c_str()),
                0);
    }
    auto report = catalog->import_files(pics);
    ASSERT_TRUE(report) << report.error().text();
    ids = report->added;
    // The tests index ids up to 3; a fatal failure here keeps the test body from running.
    ASSERT_EQ(ids.size(), 4u);
  }
  void TearDown() override {
    // The catalog is closed before its database file is deleted.
    catalog.reset();
    fs::remove_all(dir);
  }
  std::string sql(const std::string& statement) {
    return run("sqlite3 " + sq(db.string()) + " " + sq(statement));
  }
  fs::path dir, db;
  std::optional<Catalog> catalog;
  std::vector<std::int64_t> ids;
};

TEST_F(SyncCatalog, StoresEachPhotoWithItsHistory) {
  Recipe source;
  source.edits = {edit("light", {{"contrast", 20}}), edit("vignette", {{"amount", -10}})};
  Recipe live;
  live.edits = {edit("light", {{"contrast", -3}})};
  std::vector<std::string> marked;
  // The open photo is changed through its live recipe and reports its label to the callback,
  // instead of being stored in the catalog.
  const sync::ActivePhoto active{ids[0], &live,
                                 [&](const std::string& label) { marked.push_back(label); }};

  const std::string id2 = std::to_string(ids[2]), id3 = std::to_string(ids[3]);
  // The trigger makes the database refuse one photo, so a failure falls among photos that succeed.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON photo WHEN NEW.id = " + id2 +
      " BEGIN SELECT RAISE(ABORT, 'no edits here'); END;");
  auto out = sync::apply_to_many(*catalog, source, {"light"}, {ids[0], ids[1], ids[2]},
                                 "Sync edits", active);
  // The live recipe and ids[1]; the refused photo does not count.
  EXPECT_EQ(out.changed, 2u);
  EXPECT_EQ(out.status, "2 photos changed, 1 could not be saved: sqlite error: no edits here");
  EXPECT_EQ(marked, (std::vector<std::string>{"Sync edits"}));
  ASSERT_EQ(live.edits.size(), 1u);
  EXPECT_EQ(live.edits[0].params, (ParamMap{{"contrast", 20}}));

  // Only ids[1] has a history row: the open photo went through the callback, and the refused one
  // left nothing.
  EXPECT_EQ(sql("SELECT photo, label FROM history ORDER BY id"),
            std::to_string(ids[1]) + "|Sync edits\n");
  // This photo had no recipe before. It now holds the light edit alone, since vignette was not
  // chosen.
  EXPECT_EQ(sql("SELECT json_extract(json, '$.edits[0].tool'), json_array_length(json, "
                "'$.edits') FROM recipe WHERE photo = " +
                std::to_string(ids[1])),
            "light|1\n");
  // Storing is all or nothing for a photo: the refused update leaves no recipe behind.
  EXPECT_EQ(sql("SELECT count(*) FROM recipe WHERE photo = " + id2), "0\n");
  EXPECT_EQ(sql("SELECT edited FROM photo WHERE id = " + std::to_string(ids[1])), "1\n");

  // A stored recipe that does not read is reported, never rewritten.
  sql("INSERT INTO recipe(photo, json) VALUES (" + id3 + ", '{\"version\": 2, \"edits\": [')");
  out = sync::apply_to_many(*catalog, source, {"light"}, {ids[3]}, "Paste edits", std::nullopt);
  EXPECT_EQ(out.changed, 0u);
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_TRUE(out.status.starts_with(
      "0 photos changed, 1 could not be saved: io error: the stored recipe could not be read: "))
      << out.status;
  // The broken text is still there byte for byte; the line break at the end comes from sqlite3.
  EXPECT_EQ(sql("SELECT json FROM recipe WHERE photo = " + id3), "{\"version\": 2, \"edits\": [\n");
  EXPECT_EQ(sql("SELECT count(*) FROM history WHERE photo = " + id3), "0\n");

  // An empty target list is no failure, just a count of zero.
  EXPECT_EQ(sync::apply_to_many(*catalog, source, {"light"}, {}, "Sync edits", std::nullopt).status,
            "0 photos changed");
}

}  // namespace
}  // namespace quenlory
