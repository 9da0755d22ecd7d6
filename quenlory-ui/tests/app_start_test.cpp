// Building the application record from the launch options: screens, tools,
// handed-over and start-folder files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "export/save_back.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// The app is built here with no engine. Each build() reads the options and the catalog in the
// test's folder afresh, so a second build in one test is a restart on what the first one stored.
class AppStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    // The process id keeps test processes running side by side out of each other's folder; a
    // leftover with the same id is removed before use.
    dir = fs::temp_directory_path() / ("quenlory-start-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "shoot" / ".hidden");
    o.catalog = dir / "catalog.sqlite";
    o.models_dir = dir / "models";
  }
  void TearDown() override {
    ImGui::DestroyContext(ctx);
    fs::remove_all(dir);
  }
  QuenloryApp build() {
    auto r = QuenloryApp::new_with_engine(ctx, std::nullopt, o);
    // EXPECT_, since ASSERT_ cannot be used in a function that returns a value. The error is read
    // only when there is one.
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return std::move(*r);
  }
  void picture(const fs::path& p) {
    ASSERT_EQ(std::system(("convert -size 6x4 xc:navy '" + p.string() + "'").c_str()), 0);
  }
  ImGuiContext* ctx = nullptr;
  fs::path dir;
  LaunchOptions o;
};

TEST_F(AppStart, EmptyCatalogShowsWelcomeUnlessAScreenshotIsTaken) {
  EXPECT_EQ(build().screen, kWelcome);
  // Each option is tried alone: a screenshot leads to the library, a chosen view to that view,
  // though the catalog is still empty.
  o.screenshot = (dir / "s.png").string();
  EXPECT_EQ(build().screen, kLibrary);
  o.screenshot.reset();
  o.view = kMerge;
  EXPECT_EQ(build().screen, kMerge);
}

TEST_F(AppStart, OpenToolJoinsTheExpandedSetAndPicksItsGroup) {
  o.open_tool = "sky";
  QuenloryApp app = build();
  EXPECT_EQ(app.expanded_tools, (std::set<std::string>{"balance", "light", "sky"}));
  EXPECT_EQ(app.tool_group, 1);
  // An unknown name is still added to the expanded set, but it finds no group, so tool_group stays
  // at 0.
  o.open_tool = "no-such-tool";
  QuenloryApp other = build();
  EXPECT_EQ(other.expanded_tools.count("no-such-tool"), 1u);
  EXPECT_EQ(other.tool_group, 0);
}

TEST_F(AppStart, StartFolderImportsVisiblePhotosAndTheStartPhotoOpens) {
  picture(dir / "shoot" / "b.jpg");
  picture(dir / "shoot" / "a.png");
  picture(dir / "shoot" / ".hidden" / "c.jpg");  // only names are checked, not folders
  picture(dir / "shoot" / ".d.jpg");
  std::ofstream(dir / "shoot" / "notes.txt") << "not a photo";
  picture(dir / "elsewhere.jpg");
  fs::create_symlink(dir / "elsewhere.jpg", dir / "shoot" / "link.jpg");  // links are not walked
  o.import_folder = (dir / "shoot").string();
  o.start_photo = fs::canonical(dir / "shoot" / "b.jpg").string();
  QuenloryApp app = build();
  // b.jpg, a.png and c.jpg. The dot file, the text file and the link are skipped.
  ASSERT_EQ(app.photos.size(), 3u);
  ASSERT_TRUE(app.active_photo);
  const auto active = std::find_if(app.photos.begin(), app.photos.end(),
                                   [&](const Photo& p) { return p.id == *app.active_photo; });
  ASSERT_NE(active, app.photos.end());
  EXPECT_EQ(active->name, "b.jpg");
  EXPECT_EQ(app.screen, kLibrary);  // a catalog with photos never shows the welcome screen

  // Started again on the same root, nothing is imported twice; a start photo
  // named relative to the current folder opens too.
  const fs::path here = fs::current_path();
  fs::current_path(fs::canonical(dir));
  const std::string last = app.photos.back().name;  // never the fallback, the first
  // The "./" in the middle means the name has to be resolved before it can match a photo.
  o.start_photo = "shoot/./" + last;
  QuenloryApp again = build();
  // Restored before the assertions: a failing ASSERT_ returns at once and would leave the process
  // inside a folder that TearDown removes.
  fs::current_path(here);
  EXPECT_EQ(again.photos.size(), 3u);
  ASSERT_TRUE(again.active_photo);
  const auto named = std::find_if(again.photos.begin(), again.photos.end(),
                                  [&](const Photo& p) { return p.id == *again.active_photo; });
  ASSERT_NE(named, again.photos.end());
  EXPECT_EQ(named->name, last);
}

TEST_F(AppStart, HandedOverFilesAreImportedAndTheFirstOpens) {
  picture(dir / "x.jpg");
  picture(dir / "y.jpg");
  // Handed over as y, x, but the photo opened is taken from the app's own order.
  o.files = {fs::canonical(dir / "y.jpg"), fs::canonical(dir / "x.jpg")};
  o.view = kEdit;
  QuenloryApp app = build();
  ASSERT_EQ(app.photos.size(), 2u);
  ASSERT_TRUE(app.active_photo);
  EXPECT_EQ(app.active_photo, app.photos.front().id);  // the first by capture time
  for (const Photo& p : app.photos) EXPECT_TRUE(save_back::is_handed(p.id)) << p.name;
  EXPECT_EQ(app.screen, kEdit);
}

TEST_F(AppStart, CropAndCoachAndExportFlags) {
  // The catalog is empty here, so the flags take effect without a photo.
  o.crop = true;
  o.coach_panel = true;
  o.export_dialog = true;
  QuenloryApp app = build();
  EXPECT_TRUE(app.crop_mode);
  EXPECT_FALSE(app.brush_mode);
  EXPECT_EQ(app.right_panel, 1);
  EXPECT_TRUE(app.export_open);
}

TEST_F(AppStart, DemoEditReplacesLightEditsAndIsStored) {
  picture(dir / "shoot" / "d.jpg");
  o.import_folder = (dir / "shoot").string();
  {
    // The block ends the first app's life, so the second build has to read the recipe from the
    // catalog.
    QuenloryApp first = build();
    ParamMap p;
    p.set("exposure", 2);
    first.recipe.edits = {Edit::make("balance", {}), Edit::make("light", p),
                          Edit::make("light", p)};
    first.mark_recipe_changed("Light");
  }
  o.demo_edit = true;
  o.mask_overlay = true;
  o.crop = true;
  QuenloryApp app = build();
  // Three edits become two: both light edits go, one new light edit is put in front, and balance
  // stays behind it.
  ASSERT_EQ(app.recipe.edits.size(), 2u);
  const Edit& light = app.recipe.edits[0];
  EXPECT_EQ(light.tool, "light");
  EXPECT_DOUBLE_EQ(light.params.find("highlights")->as_f64().value(), -70);
  ASSERT_TRUE(light.mask);
  ASSERT_EQ(light.mask->nodes.size(), 1u);
  EXPECT_EQ(light.mask->nodes[0].name, "Linear");
  EXPECT_EQ(app.recipe.edits[1].tool, "balance");
  // The mask's own step already holds the whole demonstration edit.
  EXPECT_EQ(app.undo_trail.steps.back().label, "Mask: Linear");
  EXPECT_EQ(app.history.front().label, "Mask: Linear");
  EXPECT_TRUE(app.crop_mode);
  // Opening in crop mode also keeps a copy of the geometry in saved_crop.
  EXPECT_EQ(app.saved_crop, app.recipe.geometry);
}

}  // namespace
}  // namespace quenlory
