// The user presets store: files written by Python's json module read whole
// or not at all, unreadable files kept aside, the written text equal to
// Python's, and presets applied at a strength.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "contract/presets.h"
#include "shell_helpers.h"
#include "ui/dialogs/presets/user_presets.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::read_file;

// Checks the stores for user presets and favorites, and how presets are built, applied and
// removed. A Python script writes the fixture files anew for each test, so reading and writing are
// measured against Python's own JSON text. A store remembers from loading whether its file was
// unreadable; the first save then moves that file aside before writing, so the load has to come
// before the save on the same store. The later tests work in memory on recipes, where equality
// with an earlier result decides whether a preset still counts as applied.
class UserPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quenlory-presets-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "fixtures");
    const std::string script =
        std::string(QUENLORY_SOURCE_DIR) + "/quenlory-ui/tests/presets_fixtures.py";
    ASSERT_EQ(
        std::system(("/usr/bin/python3 " + script + " " + (dir / "fixtures").string()).c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path fixture(const std::string& name) { return dir / "fixtures" / (name + ".json"); }
  // A catalog folder whose presets.json is a copy of the fixture.
  fs::path store_with(const std::string& name) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    fs::copy_file(fixture(name), folder / "presets.json");
    return folder / "presets.json";
  }
  fs::path dir;
};

TEST_F(UserPresets, ReadsWholeFileOrNothing) {
  // The count is three or zero and never in between: one unacceptable value in a file rejects all
  // its presets, so a later save cannot silently drop the ones that failed.
  const std::pair<const char*, std::size_t> cases[] = {
      {"base", 3},
      {"no_geometry", 0},
      {"version1_quarter7", 3},
      {"version_2_0", 0},
      {"version_minus1", 0},
      {"quarter_256", 0},
      {"profile_Vivid", 0},
      {"blend_softlight", 0},
      {"mask_null", 3},
      {"mask_empty", 0},
      {"type_last", 3},
      {"type_capital", 0},
      {"op_object", 3},
      {"op_capitals", 0},
      {"stroke_array", 3},
      {"from_three", 0},
      {"object_point_1_5", 0},
      {"object_point_256", 0},
      {"object_point_255", 3},
      {"target_2", 0},
      {"target_object", 3},
      {"no_enabled", 0},
      {"no_category", 0},
      {"unknown_members", 3},
      {"feather_text", 0},
      {"float_beyond_32", 0},
      {"trailing", 0},
      {"not_array", 0},
      {"not_utf8", 0},
  };
  for (const auto& [name, count] : cases) {
    const fs::path path = store_with(name);
    auto store = user_presets::load_presets(path);
    EXPECT_EQ(store.items.size(), count) << name;
    const std::string before = read_file(path);
    // Adding a preset before saving shows that the rewritten file holds the new one plus whatever
    // was readable, hence count + 1 below.
    store.items.push_back(user_presets::preset_of("New", "My presets", Recipe{}));
    const std::string status = user_presets::save_presets(store, path);
    const fs::path aside = path.string() + ".unreadable";
    if (count == 0) {
      EXPECT_EQ(status, "The old presets file could not be read; it was kept as " + aside.string())
          << name;
      // The copy must match the original byte for byte, since it is the user's only way back to
      // the old presets.
      EXPECT_EQ(read_file(aside), before) << name;
    } else {
      EXPECT_EQ(status, "") << name;
      EXPECT_FALSE(fs::exists(aside)) << name;
    }
    EXPECT_EQ(user_presets::load_presets(path).items.size(), count + 1) << name;
    // A leftover temporary would mean that the write was not completed by its rename.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp")) << name;
  }
  // Values stay as read: no migration, no repair.
  auto old = user_presets::load_presets(fixture("version1_quarter7"));
  ASSERT_EQ(old.items.size(), 3u);
  EXPECT_EQ(old.items[0].recipe.version, 1u);
  EXPECT_EQ(old.items[0].recipe.geometry.quarter, 7);
  EXPECT_EQ(old.items[0].name, "Côte d’Or “warm”");
  // The fixture's angle is read into a float field and compares equal to 3.0.
  EXPECT_EQ(user_presets::load_presets(fixture("angle_int")).items[0].recipe.geometry.angle, 3.0f);
  // A key given twice inside params keeps the later value.
  std::string twice = read_file(fixture("base"));
  // The searched text is 14 characters long and has to occur in the base fixture; if find fails,
  // replace throws instead of changing anything.
  twice.replace(twice.find("\"contrast\": 12"), 14, "\"contrast\": 1, \"contrast\": 7");
  auto later = user_presets::read_presets(twice);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*(*later)[0].recipe.edits[0].params.find("contrast"), JsonValue(7));
}

TEST_F(UserPresets, SetAsideNeverReplacesAnEarlierCopy) {
  const fs::path path = store_with("no_category");
  // With the plain name and -2 both taken, the next free name is -3.
  for (const char* taken : {".unreadable", ".unreadable-2"})
    std::ofstream(path.string() + taken) << "earlier";
  auto store = user_presets::load_presets(path);
  EXPECT_EQ(
      user_presets::save_presets(store, path),
      "The old presets file could not be read; it was kept as " + path.string() + ".unreadable-3");
  EXPECT_EQ(read_file(path.string() + ".unreadable"), "earlier");
  EXPECT_EQ(read_file(path.string() + ".unreadable-2"), "earlier");
  // Nothing was loaded from the unreadable file and nothing added, so the new file is an empty
  // array.
  EXPECT_EQ(read_file(path), "[]");
  // Only the first write sets aside.
  EXPECT_EQ(user_presets::save_presets(store, path), "");
  EXPECT_FALSE(fs::exists(path.string() + ".unreadable-4"));

  // A missing file is written as it is; a folder that cannot be made fails.
  auto fresh = user_presets::load_presets(dir / "new" / "deeper" / "presets.json");
  // Neither folder exists yet, so saving has to create both levels.
  EXPECT_EQ(user_presets::save_presets(fresh, dir / "new" / "deeper" / "presets.json"), "");
  std::ofstream(dir / "plainfile") << "x";
  auto blocked = user_presets::load_presets(dir / "plainfile" / "presets.json");
  EXPECT_TRUE(user_presets::save_presets(blocked, dir / "plainfile" / "presets.json")
                  .starts_with("Presets could not be saved: "));
}

TEST_F(UserPresets, WritesPythonsText) {
  const std::string python = read_file(fixture("base"));
  auto read = user_presets::read_presets(python);
  ASSERT_TRUE(read) << read.error();
  // Reading and writing back must reproduce the bytes, so key order, spacing, escapes and number
  // formats all have to follow Python's.
  EXPECT_EQ(user_presets::write_presets(*read), python);
  EXPECT_EQ(user_presets::write_presets({}), "[]");

  const std::string favs = read_file(fixture("favorites"));
  auto ids = user_presets::read_favorites(favs);
  ASSERT_TRUE(ids);
  EXPECT_EQ(user_presets::write_favorites(*ids), favs);
  EXPECT_EQ(user_presets::write_favorites({}), "[]");
}

TEST_F(UserPresets, FavouritesToggleAndStore) {
  std::vector<std::string> ids = {"everyday-clean", "n000101", "n000101"};
  // The id is in the list twice, and one toggle removes both copies; toggling again appends it at
  // the end.
  user_presets::toggle_favorite(ids, "n000101");
  EXPECT_EQ(ids, (std::vector<std::string>{"everyday-clean"}));
  user_presets::toggle_favorite(ids, "n000101");
  user_presets::toggle_favorite(ids, "film-linen");
  EXPECT_EQ(ids, (std::vector<std::string>{"everyday-clean", "n000101", "film-linen"}));

  const fs::path path = user_presets::favorites_path(dir / "cat" / "catalog.sqlite");
  EXPECT_EQ(path, dir / "cat" / "preset_favorites.json");
  EXPECT_EQ(user_presets::presets_path("catalog.sqlite"), fs::path("./presets.json"));
  fs::create_directories(path.parent_path());
  // One number among the strings is enough to reject the whole list; "a" is not kept either.
  std::ofstream(path) << R"(["a", 1])";
  auto store = user_presets::load_favorites(path);
  EXPECT_TRUE(store.items.empty());
  store.items = ids;
  EXPECT_EQ(
      user_presets::save_favorites(store, path),
      "The old favorites file could not be read; it was kept as " + path.string() + ".unreadable");
  EXPECT_EQ(user_presets::load_favorites(path).items, ids);
}

// Builds an enabled edit with a fresh id and no mask.
Edit edit(const char* tool, ParamMap params) { return Edit{new_id(), tool, true, params, {}}; }

TEST_F(UserPresets, BuildsPresetsAndPhotoReadyCopies) {
  Mask mask;
  MaskNode object;
  object.id = "n0000f1";
  object.shape.v = MaskShape::Object{{{0.5f, 0.5f, 1}}, "objects/cut.png"};
  mask.nodes.push_back(object);
  Recipe source;
  source.profile = Profile::Vivid;
  // `result` names a file made for one photo, so a preset has to drop it while keeping the slider
  // value beside it.
  source.edits = {edit("light", {{"contrast", 10}, {"result", "x.png"}}),
                  edit("color", {{"vibrance", 5}})};
  source.edits[1].mask = mask;
  // A layer and a crop are tied to the photo too; the preset must come out with no layers and
  // default geometry, but keep the profile.
  source.layers.push_back(Layer{});
  source.geometry.crop = {0.1f, 0.1f, 0.5f, 0.5f};

  const UserPreset a = user_presets::preset_of("  Golden  ", " My presets", source);
  const UserPreset b = user_presets::preset_of("  Golden  ", " My presets", source);
  EXPECT_EQ(a.name, "Golden");
  // Only the name is trimmed; the category keeps its leading space.
  EXPECT_EQ(a.category, " My presets");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.recipe.profile, Profile::Vivid);
  EXPECT_TRUE(a.recipe.layers.empty());
  EXPECT_EQ(a.recipe.geometry, Geometry::make_default());
  EXPECT_FALSE(a.recipe.edits[0].params.contains("result"));
  EXPECT_TRUE(a.recipe.edits[0].params.contains("contrast"));
  const MaskNode& kept = a.recipe.edits[1].mask->nodes[0];
  // Mask nodes get new ids, so the preset shares none with the recipe it came from.
  EXPECT_NE(kept.id, "n0000f1");
  EXPECT_EQ(std::get<MaskShape::Object>(kept.shape.v).asset, "");
  // The clicks belong to the photo they were made on, as the picture does.
  EXPECT_TRUE(std::get<MaskShape::Object>(kept.shape.v).points.empty());

  const Recipe one = user_presets::for_photo(a.recipe);
  const Recipe two = user_presets::for_photo(a.recipe);
  // Each copy gets its own edit and node ids, so two photos given the same preset do not end up
  // with equal ones.
  EXPECT_NE(one.edits[0].id, two.edits[0].id);
  EXPECT_NE(one.edits[1].mask->nodes[0].id, two.edits[1].mask->nodes[0].id);

  std::vector<UserPreset> list = {a, b, a};
  user_presets::remove_preset(list, a.id);
  // Removal goes by id and takes every match; b stays although its name and category are the same.
  EXPECT_EQ(list, (std::vector<UserPreset>{b}));
}

TEST_F(UserPresets, AppliesAtAStrength) {
  const Recipe* golden = nullptr;
  const Recipe* other = nullptr;
  // The loop variable must be a reference: the pointers are used after the loop, and the address
  // of a per-round copy would dangle.
  for (const auto& p : presets::builtin_presets()) {
    if (p.name == "Golden Coast") golden = &p.recipe;
    if (p.id == "everyday-clean") other = &p.recipe;
  }
  ASSERT_TRUE(golden && other);
  // No amount means 100 %. Halves round away from zero, so 62.5 gives 63 and -0.5 gives -1, and
  // the label shows 150 without limiting it.
  const std::pair<std::optional<double>, const char*> labels[] = {
      {std::nullopt, "Preset: Golden Coast 100 %"},
      {62.5, "Preset: Golden Coast 63 %"},
      {-0.5, "Preset: Golden Coast -1 %"},
      {150.0, "Preset: Golden Coast 150 %"}};
  const Recipe start;
  for (const auto& [amount, label] : labels) {
    auto applied = user_presets::apply("Golden Coast", *golden, start, std::nullopt, amount, 7);
    EXPECT_EQ(applied.label, label);
  }

  // A then B leaves no trace of A.
  auto a = user_presets::apply("Golden Coast", *golden, start, std::nullopt, 100.0, 7);
  ASSERT_TRUE(a.application);
  EXPECT_NE(a.recipe, start);
  auto b = user_presets::apply("Clean", *other, a.recipe, a.application, 100.0, 7);
  auto b_alone = user_presets::apply("Clean", *other, start, std::nullopt, 100.0, 7);
  // a.recipe is still exactly what the first preset produced, so the second starts from that
  // application's base and not from its result.
  EXPECT_EQ(b.application->base, start);
  EXPECT_EQ(b.recipe.edits.size(), b_alone.recipe.edits.size());

  // A, a slider, then B keeps A.
  Recipe moved = a.recipe;
  moved.edits.push_back(edit("vignette", {{"amount", -10}}));
  auto kept = user_presets::apply("Clean", *other, moved, a.application, 100.0, 7);
  // The extra edit makes the recipe differ from what the application left, so the changed recipe
  // itself becomes the new base and the user's work survives.
  EXPECT_EQ(kept.application->base, moved);

  // Remove brings back the base only while the application is in force.
  EXPECT_EQ(user_presets::removed(a.application, a.recipe, 7), start);
  // Removal needs both the unchanged recipe and the same photo id. An added edit fails the first
  // condition, and photo 8 in place of 7 fails the second.
  EXPECT_EQ(user_presets::removed(a.application, moved, 7), std::nullopt);
  EXPECT_EQ(user_presets::removed(a.application, a.recipe, 8), std::nullopt);
  // No active photo: no application is kept.
  EXPECT_FALSE(
      user_presets::apply("Golden Coast", *golden, start, std::nullopt, 100.0, std::nullopt)
          .application);
}

}  // namespace
}  // namespace quenlory
