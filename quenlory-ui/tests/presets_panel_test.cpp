// The presets panel on a real catalog: the filter and categories, saving,
// starring, applying at a strength, Remove, the hover preview, the face
// check with the tiny detector, the import dialogs and the METADATA block.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "contract/presets.h"
#include "photo_fixtures.h"
#include "shell_helpers.h"
#include "ui/dialogs/presets/presets_panel.h"
#include "ui/kit/theme.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using presets_ui::PresetEntry;
using test_shell::read_file;
using test_shell::sq;

// Exercises the presets panel from its pure list functions up to simulated mouse input, on an
// application with a real catalog and two pictures. The first test filters plain entries without
// an application; the others share a fixture that builds one, selects a photo and can draw single
// ImGui frames with a chosen pointer position. Most checks compare the recipe and the history rows
// before and after an action, since a preview must leave both alone and an applied preset must
// change both. Files, dialogs and the face detector are replaced by scratch files, a callback and
// a tiny model.
std::vector<std::string> names(const std::vector<PresetEntry>& entries) {
  std::vector<std::string> out;
  for (const PresetEntry& e : entries) out.push_back(e.name);
  return out;
}

UserPreset user(const std::string& name, const std::string& category) {
  return UserPreset{new_id(), name, category, Recipe{}};
}

TEST(PresetsPanel, FilterAndCategories) {
  // "Starred" carries the category name "Favorites" without being starred, and "Trips" occurs
  // twice, so the list must neither repeat a pill nor mistake the category for the star.
  const std::vector<UserPreset> mine = {user("Coast walk", "Trips"), user("Starred", "Favorites"),
                                        user("Faces", "Portrait"), user("Again", "Trips")};
  const auto entries = presets_ui::entries_of(mine);
  // The user's presets come first in their own order, so entries[4] is the first built-in look.
  ASSERT_EQ(entries.size(), 4 + presets::builtin_presets().size());
  EXPECT_EQ(entries[0].name, "Coast walk");
  EXPECT_TRUE(entries[0].user);
  EXPECT_FALSE(entries[4].user);

  const auto cats = presets_ui::category_list(mine);
  // Three pills stand before the built-in groups: "All", "Favorites" and "Trips". The user's
  // "Portrait" preset adds no pill of its own.
  ASSERT_EQ(cats.size(), 3u + 12u);
  EXPECT_EQ((std::vector<std::string>(cats.begin(), cats.begin() + 4)),
            (std::vector<std::string>{"All", "Favorites", "Trips", "Everyday"}));
  EXPECT_EQ(cats.back(), "Creative");

  EXPECT_FALSE(presets_ui::filtered("", "  \t "));
  EXPECT_TRUE(presets_ui::filtered("Favorites", ""));
  struct Case {
    std::string category, search;
    std::vector<std::string> favourites;
    std::vector<std::string> want;  // the first names, or the note
  };
  // The star is kept as a list of ids. With an empty list "Favorites" shows nothing, although this
  // preset's category has that name; with its id listed it appears.
  const std::string fav_id = entries[1].id;
  // The search ignores case and outer spaces, so "  COAST " finds three names, whereas the
  // category must match exactly. An empty category means all presets.
  const std::vector<Case> cases = {
      {"", "  COAST ", {}, {"Coast walk", "Golden Coast", "Coast"}},
      {"Favorites", "", {}, {"Mark a preset with the star to keep it here."}},
      {"Favorites", "zzz", {}, {"No preset has this name."}},
      {"Favorites", "", {fav_id}, {"Starred"}},
      {"trips", "", {}, {"No preset has this name."}},  // case counts
      {"Trips", "again", {}, {"Again"}},
  };
  for (const Case& c : cases) {
    const auto shown = presets_ui::matching_presets(entries, c.category, c.favourites, c.search);
    std::vector<std::string> got = names(shown);
    // An empty result is swapped for the note the panel would show, so one column of the table can
    // expect either names or a note.
    if (got.empty()) got = {presets_ui::no_match_note(c.category, c.search)};
    EXPECT_EQ(got, c.want) << c.category << "/" << c.search;
  }
  // The group is searched too: every Landscape look.
  size_t landscape = 0;
  // Adds one for each look whose group matches. None of the user's four presets has the word in
  // its name or category, so the built-in count is the whole expected result.
  for (const Preset& p : presets::builtin_presets()) landscape += p.group == "Landscape";
  const auto found = presets_ui::matching_presets(entries, "", {}, "landscape");
  EXPECT_EQ(found.size(), landscape);
}

class PresetsOnCatalog : public test_ui::AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    // The fixed seeds give the same two pictures on each run.
    picture("a.jpg", "-size 96x64 plasma:fractal -seed 5");
    picture("b.jpg", "-size 96x64 plasma:fractal -seed 6");
    o.import_folder = (dir / "pics").string();
    start();
  }
  // Serves for the first start and for a restart: the old application is destroyed before a new
  // one is built on the same folder. Sorting by name fixes which picture photos[0] is, and the
  // click makes it the active photo.
  void start() {
    app.reset();
    build(false);
    app->query.sort = PhotoSort::Name;
    app->refresh_query();
    ASSERT_EQ(app->photos.size(), 2u);
    app->click_photo(app->photos[0].id, false, false);
  }
  const Preset& golden() const {
    for (const Preset& p : presets::builtin_presets())
      if (p.name == "Golden Coast") return p;
    return presets::builtin_presets().front();
  }
  // One frame of `draw` in a window of `size` at the top left, the pointer
  // at `mouse` with its button down or up.
  void window_frame(ImVec2 size, ImVec2 mouse, bool down,
                    const std::function<void(const Palette&)>& draw) {
    // Fonts are installed once per fixture object, before the first frame; gtest makes a new
    // object for each test.
    if (!fonts) theme::install_fonts(ctx);
    fonts = true;
    const Palette pal = theme::apply_theme(ctx, true);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 900);
    io.DeltaTime = 1.0f / 60.0f;
    // ImGui turns the pointer state into hovers and clicks inside NewFrame, so it must be set
    // before that call.
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(pal);
    ImGui::End();
    // The frame is ended without rendering: the tests need only the widgets' reactions, not their
    // picture.
    ImGui::EndFrame();
  }
  bool fonts = false;
  // The active photo's history labels, oldest first and one per line, so a new entry shows up as
  // "\n" plus its label at the end.
  std::string history() {
    return sql("SELECT label FROM history WHERE photo = " + std::to_string(*app->active_photo) +
               " ORDER BY id");
  }
};

TEST_F(PresetsOnCatalog, StoreApplyRemoveAndPreview) {
  QuenloryApp& q = *app;
  const fs::path presets_file = dir / "presets.json", favs_file = dir / "preset_favorites.json";
  // Gives the photo an edit of its own, so that Remove has something to bring back later and the
  // preview has something to blend over.
  q.recipe.edits = {Edit{new_id(), "light", true, {{"exposure", 0.4}}, {}}};
  q.mark_recipe_changed("Light");
  // What the save row's click does.
  UserPreset mine = user_presets::preset_of("  Evening  ", "My presets", q.recipe);
  q.add_user_preset(mine);
  EXPECT_TRUE(q.status.empty()) << q.status;
  ASSERT_TRUE(fs::exists(presets_file));
  q.toggle_favorite_preset(mine.id);
  ASSERT_TRUE(fs::exists(favs_file));
  const std::string presets_text = read_file(presets_file), favs_text = read_file(favs_file);
  EXPECT_EQ(presets_ui::category_list(q.user_presets())[2], "My presets");

  // Resting on a card blends without touching the recipe or the history.
  const Recipe before = q.recipe;
  const std::string rows = history();
  presets_ui::update_preview(
      q, presets_ui::HoverTarget{golden().id, golden().name, golden().recipe}, false);
  ASSERT_TRUE(q.preset_state.preview);
  EXPECT_EQ(presets_ui::status_line(q), "Preview: Golden Coast");
  EXPECT_NE(q.preset_state.preview->recipe, before);
  EXPECT_EQ(q.recipe, before);
  // Cleared by hand, so the same hover would have to set it again if it blended a second time.
  q.rerender = false;
  presets_ui::update_preview(
      q, presets_ui::HoverTarget{golden().id, golden().name, golden().recipe}, false);
  EXPECT_FALSE(q.rerender);  // blended once per key
  presets_ui::update_preview(q,
                             presets_ui::HoverTarget{golden().id, golden().name, golden().recipe},
                             true);  // a button held down
  EXPECT_FALSE(q.preset_state.preview);
  EXPECT_EQ(history(), rows);

  // Apply at 62.5 %, then move the strength, then Remove.
  q.preset_state.amount = 62.5;
  q.apply_recipe_preset(golden().name, golden().recipe);
  // The label shows a whole number: 62.5 is rounded up to 63.
  EXPECT_EQ(history(), rows + "\nPreset: Golden Coast 63 %");
  EXPECT_EQ(presets_ui::status_line(q), "Applied: Golden Coast");
  // A second preset replaces the first: no trace of it.
  const Preset& other = presets::builtin_presets().front();
  q.apply_recipe_preset(other.name, other.recipe);
  for (const Edit& e : q.recipe.edits) EXPECT_NE(e.tool, "golden") << other.name;
  // Goes back to the recipe from before the first of the two presets, exposure edit included, and
  // adds a history row of its own instead of deleting the earlier ones.
  q.remove_applied_preset();
  EXPECT_EQ(q.recipe, before);
  EXPECT_TRUE(history().ends_with("\nPreset removed"));
  EXPECT_EQ(presets_ui::status_line(q), "Point at a preset to see it on the photo");

  // A restart reads both files back unchanged.
  start();
  ASSERT_EQ(app->user_presets().size(), 1u);
  EXPECT_EQ(app->user_presets()[0].name, "Evening");
  EXPECT_EQ(app->favorite_presets(), (std::vector<std::string>{mine.id}));
  // Compared byte for byte: loading must not rewrite either file.
  EXPECT_EQ(read_file(presets_file), presets_text);
  EXPECT_EQ(read_file(favs_file), favs_text);

  // Deleting through the card action; the id stays a favourite.
  presets_ui::run_action(*app, {presets_ui::PresetAction::Kind::Delete, mine.id, "", "", {}});
  EXPECT_TRUE(app->user_presets().empty());
  EXPECT_EQ(app->favorite_presets().size(), 1u);
  // Deleting the last preset leaves a file with an empty list, not a missing file.
  EXPECT_EQ(read_file(presets_file), "[]");
}

// Clicks at places of the save row and the pills, drawn in a window at the
// top left.
TEST_F(PresetsOnCatalog, SaveRowAndPillClicks) {
  QuenloryApp& q = *app;
  const auto frame = [&](ImVec2 mouse, bool down) {
    window_frame(ImVec2(300, 200), mouse, down, [&](const Palette& pal) {
      presets_ui::save_row(q, pal);
      presets_ui::category_pills(q, {"All", "Favorites"}, pal);
    });
  };
  // Hover, press and release need a frame each, because ImGui sees a button change only between
  // two frames and a normal button fires on release.
  const auto click = [&](ImVec2 at) {
    frame(at, false);
    frame(at, true);
    frame(at, false);
  };
  // Window coordinates measured on the drawn row at a window width of 300. A change to the row's
  // layout or to that width moves the button away from this point.
  const ImVec2 save(252, 22);
  // Unedited: "Save" stays disabled whatever the name.
  q.preset_state.name_text = "  Evening ";
  click(save);
  EXPECT_TRUE(q.user_presets().empty());
  q.recipe.edits = {Edit{new_id(), "light", true, {{"exposure", 0.4}}, {}}};
  click(save);
  ASSERT_EQ(q.user_presets().size(), 1u);
  EXPECT_EQ(q.user_presets()[0].name, "Evening");
  EXPECT_EQ(q.user_presets()[0].category, "My presets");
  // The literal is split because a hex escape takes in all hex digits that follow: in
  // "\x9CEvening" the first E would become part of the escape.
  EXPECT_EQ(q.status,
            "Saved preset \xE2\x80\x9C"
            "Evening\xE2\x80\x9D");
  EXPECT_TRUE(q.preset_state.name_text.empty());
  EXPECT_TRUE(fs::exists(dir / "presets.json"));
  // The second pill chooses "Favorites", the first empties the choice.
  click(ImVec2(70, 47));
  EXPECT_EQ(q.preset_state.category, "Favorites");
  click(ImVec2(24, 47));
  // "All" is kept as an empty category, the same value that matching_presets takes for no choice.
  EXPECT_EQ(q.preset_state.category, "");
}

// The pointer over a card of the drawn panel previews it; a held button
// drops the preview; the recipe and the history never change.
TEST_F(PresetsOnCatalog, PointerOnACardPreviews) {
  QuenloryApp& q = *app;
  const auto frame = [&](ImVec2 mouse, bool down) {
    window_frame(ImVec2(248, 900), mouse, down,
                 [&](const Palette& pal) { presets_ui::show_presets_panel(q, pal); });
  };
  const Recipe before = q.recipe;
  const std::string rows = history();
  frame(ImVec2(60, 880), false);
  float y = 200;
  // Looks for a card instead of relying on a fixed height. The step runs once more after the frame
  // that hit, so a hit at 208 leaves y at 216.
  for (; y < 880 && !q.preset_state.preview; y += 8) frame(ImVec2(60, y), false);
  ASSERT_TRUE(q.preset_state.preview);
  // No strength has been chosen yet, and an unset amount counts as 100.
  EXPECT_EQ(q.preset_state.preview->key.amount, 100);
  EXPECT_EQ(q.recipe, before);
  frame(ImVec2(60, y), true);
  EXPECT_FALSE(q.preset_state.preview);
  frame(ImVec2(60, y), false);
  frame(ImVec2(700, y), false);  // off the panel
  EXPECT_FALSE(q.preset_state.preview);
  EXPECT_EQ(q.recipe, before);
  EXPECT_EQ(history(), rows);
}

// Dragging the drawn Strength slider: with no application in force the
// recipe and the history stay; with one, it is blended again at the new
// strength; once the recipe moved on, the slider leaves it alone again.
TEST_F(PresetsOnCatalog, StrengthDragOnlyMovesAnApplicationInForce) {
  QuenloryApp& q = *app;
  const auto frame = [&](ImVec2 mouse, bool down) {
    window_frame(ImVec2(248, 900), mouse, down,
                 [&](const Palette& pal) { presets_ui::show_presets_panel(q, pal); });
  };
  // Presses at x 180, pulls left to 110 and lets go there, which lowers the slider if the row at y
  // is the slider's.
  const auto drag = [&](float y) {
    frame(ImVec2(180, y), false);
    frame(ImVec2(180, y), true);
    frame(ImVec2(110, y), true);
    frame(ImVec2(110, y), false);
  };
  const Recipe before = q.recipe;
  const std::string rows = history();
  float y = 40;
  // The amount stays unset until the slider is moved, so the first row that sets it is the slider.
  // A hit at 120 leaves y at 124, hence the step back below.
  for (; y < 400 && !q.preset_state.amount; y += 4) drag(y);
  ASSERT_TRUE(q.preset_state.amount) << "no slider found";
  y -= 4;
  EXPECT_LT(*q.preset_state.amount, 30.0);
  EXPECT_EQ(q.recipe, before);
  EXPECT_EQ(history(), rows);
  EXPECT_FALSE(q.preset_state.application);

  q.preset_state.amount = 62.5;
  q.apply_recipe_preset(golden().name, golden().recipe);
  const Recipe applied = q.recipe;
  drag(y);
  const std::string label =
      "Preset: Golden Coast " + std::to_string(int(std::round(*q.preset_state.amount))) + " %";
  EXPECT_TRUE(history().ends_with("\n" + label)) << history();
  EXPECT_NE(q.recipe, applied);
  EXPECT_EQ(presets_ui::status_line(q), "Applied: Golden Coast");

  // A further edit means the recipe is no longer what the preset produced; blending again from
  // here would lose that edit.
  q.recipe.edits.push_back(Edit{new_id(), "vignette", true, {{"amount", -20}}, {}});
  q.mark_recipe_changed("Vignette");
  const Recipe moved = q.recipe;
  const std::string moved_rows = history();
  // Starts the slider at the far end, so the check that it left 100 proves the drag did reach it
  // while the recipe stayed the same.
  q.preset_state.amount = 100.0;
  drag(y);
  EXPECT_NE(*q.preset_state.amount, 100.0);
  EXPECT_EQ(q.recipe, moved);
  EXPECT_EQ(history(), moved_rows);
}

// The suggestions come from the look measure of the small preview and the
// face check: a mid-grey photo without a detector, then with the tiny one;
// the first card under the pointer is the best suggestion.
TEST_F(PresetsOnCatalog, SuggestionsFollowTheLookMeasureAndTheFaceCheck) {
  QuenloryApp& q = *app;
  // This folder does not exist yet, so the first photo is asked about without a detector.
  q.models_dir = dir / "models";
  auto picture = std::make_shared<LinearImage>();
  picture->width = picture->height = picture->full_width = picture->full_height = 640;
  picture->pixels.assign(size_t(640) * 640 * 4, 0.4f);
  // A preview rendered meanwhile is replaced by the grey one again.
  const auto grey = [&] {
    // Four bytes a pixel, all 128, for a flat mid-grey picture whose suggestions are known.
    q.preview.small.assign(size_t(64) * 48 * 4, 128);
    q.preview.small_width = 64;
    q.preview.small_height = 48;
  };
  // Waits for the face answer. The grey preview is put back at each poll and once more at the end,
  // since work finished in between may have stored a real render.
  const auto answered = [&] {
    q.active_image = {*q.active_photo, picture};
    const bool done = drain_until([&] {
      grey();
      return q.photo_has_faces() != FaceAnswer::Pending;
    });
    grey();
    return done;
  };
  ASSERT_TRUE(answered());
  EXPECT_EQ(q.photo_has_faces(), FaceAnswer::No);
  EXPECT_EQ(presets_ui::suggested_ids(q),
            (std::vector<std::string>{"bw-plain", "everyday-punch", "film-chalk"}));

  const auto frame = [&](ImVec2 mouse) {
    window_frame(ImVec2(248, 900), mouse, false,
                 [&](const Palette& pal) { presets_ui::show_presets_panel(q, pal); });
  };
  frame(ImVec2(700, 10));
  // The sweep goes downwards, so the first card that answers is the topmost one, which must be the
  // best suggestion.
  for (float y = 150; y < 880 && !q.preset_state.preview; y += 4) frame(ImVec2(60, y));
  ASSERT_TRUE(q.preset_state.preview);
  EXPECT_EQ(q.preset_state.preview->key.id, "bw-plain");
  q.preset_state.preview.reset();

  // The other photo, now with a detector that finds a face.
  fs::create_directories(q.models_dir);
  ASSERT_TRUE(test_photos::make_model("face_detect", q.models_dir / "face-detect.onnx"));
  q.click_photo(q.photos[1].id, false, false);
  ASSERT_TRUE(answered());
  EXPECT_EQ(q.photo_has_faces(), FaceAnswer::Yes);
  // The preview is the same grey as before, so the different looks come from the face answer
  // alone.
  EXPECT_EQ(presets_ui::suggested_ids(q),
            (std::vector<std::string>{"portrait-natural", "portrait-window", "bw-skin"}));
}

TEST_F(PresetsOnCatalog, UnwritableStoreIsSaid) {
  fs::create_directories(dir / "presets.json");  // a folder where the file goes
  app->add_user_preset(user("X", "My presets"));
  EXPECT_TRUE(app->status.starts_with("Presets could not be saved: ")) << app->status;
  // The failed save must leave the obstacle as it was, neither deleted nor replaced by a file.
  EXPECT_TRUE(fs::is_directory(dir / "presets.json"));
}

TEST_F(PresetsOnCatalog, ExportAndImportThroughTheDialogs) {
  QuenloryApp& q = *app;
  std::vector<FileDialogRequest> asked;
  std::optional<fs::path> answer;
  // Stands in for the system dialog: it records each request and returns whatever answer holds at
  // that moment. An empty answer means the user cancelled.
  q.file_dialog = [&](const FileDialogRequest& r) {
    asked.push_back(r);
    return answer;
  };
  // Cancelled: nothing.
  presets_ui::run_action(q, {presets_ui::PresetAction::Kind::Export, golden().id, golden().name,
                             golden().group, golden().recipe});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].proposed_name, "Golden Coast.qpreset");
  EXPECT_TRUE(q.status.empty());
  q.import_preset_dialog();
  EXPECT_TRUE(q.user_presets().empty());
  EXPECT_FALSE(q.preset_state.lightroom_report);

  // The capital extension is kept by the export as chosen and still recognised by the import.
  answer = dir / "gold.QPRESET";
  presets_ui::run_action(q, {presets_ui::PresetAction::Kind::Export, golden().id, golden().name,
                             golden().group, golden().recipe});
  EXPECT_EQ(q.status, "Preset file saved: " + answer->string());
  q.import_preset_dialog();
  EXPECT_EQ(q.status, "Added \xE2\x80\x9CGolden Coast\xE2\x80\x9D to Presets");
  ASSERT_EQ(q.user_presets().size(), 1u);
  // The group handed to the export travels through the file and comes back as the category.
  EXPECT_EQ(q.user_presets()[0].category, "Landscape");

  // A broken file: its line in the report window, nothing added.
  answer = dir / "broken.qpreset";
  std::ofstream(*answer) << "{\"format\": ";
  // Emptied first, so that an empty status afterwards shows the import wrote none when nothing was
  // added.
  q.status.clear();
  q.import_preset_dialog();
  EXPECT_TRUE(q.status.empty());
  ASSERT_TRUE(q.preset_state.lightroom_report);
  EXPECT_TRUE(q.preset_state.lightroom_report->starts_with(answer->string() + ": "));
  EXPECT_EQ(q.user_presets().size(), 1u);
}

TEST_F(PresetsOnCatalog, LightroomCatalogIsLeftAsItWas) {
  QuenloryApp& q = *app;
  const fs::path lrcat = dir / "old.lrcat";
  ASSERT_EQ(std::system(("/usr/bin/python3 " +
                         sq(std::string(QUENLORY_SOURCE_DIR) +
                            "/quenlory-catalog/tests/data/make_lrcat.py") +
                         " current " + sq(lrcat.string()) + " " + sq((dir / "pics").string()))
                            .c_str()),
            0);
  // A hash of the whole file, taken before and after, shows that the import did not write to the
  // catalog it read.
  const auto sha = [&] { return test_shell::sha256sum(lrcat); };
  const std::string before = sha();
  q.file_dialog = [&](const FileDialogRequest& r) -> std::optional<fs::path> {
    EXPECT_EQ(r.filters,
              (std::vector<std::pair<std::string, std::string>>{{"Lightroom Catalog", "lrcat"}}));
    return lrcat;
  };
  q.import_lightroom_dialog();
  ASSERT_TRUE(q.preset_state.lightroom_report);
  const std::string& report = *q.preset_state.lightroom_report;
  EXPECT_NE(report.find(" ms. The .lrcat file was not changed."), std::string::npos) << report;
  EXPECT_NE(report.find("\n\nDone in "), std::string::npos) << report;
  // The status line gets only the report's first line; the window shows all of it.
  EXPECT_EQ(q.status, report.substr(0, report.find('\n')));
  EXPECT_TRUE(q.busy_note.empty());
  EXPECT_EQ(sha(), before);

  // The report text's paragraphs.
  EXPECT_EQ(lightroom_ui::conversion_report("3 photos. Not brought over: masks", 12),
            "3 photos.\n\nNot brought over: masks\n\nDone in 12 ms. The .lrcat file was not "
            "changed.");
}

TEST_F(PresetsOnCatalog, MetadataBlockWritesSidecars) {
  QuenloryApp& q = *app;
  // The second argument adds to the selection, so both photos are selected and two sidecars are
  // expected.
  q.click_photo(q.photos[1].id, true, false);
  ASSERT_EQ(q.selected_ids.size(), 2u);
  lightroom_ui::set_xmp_flag(q, false);
  EXPECT_EQ(sql("SELECT value FROM meta WHERE key = 'xmp'"), "0");
  EXPECT_FALSE(q.catalog->xmp_sidecars_enabled());
  // Deletes any sidecars written earlier, so those found below must come from save_xmp_now, which
  // works even with the setting off.
  for (const char* n : {"a.xmp", "b.xmp"}) fs::remove(dir / "pics" / n);
  EXPECT_EQ(lightroom_ui::save_xmp_now(q), "Saved 2 XMP sidecars");
  EXPECT_TRUE(fs::exists(dir / "pics" / "a.xmp"));
  EXPECT_TRUE(fs::exists(dir / "pics" / "b.xmp"));
  lightroom_ui::set_xmp_flag(q, true);
  EXPECT_TRUE(q.catalog->xmp_sidecars_enabled());
}

TEST_F(PresetsOnCatalog, FaceCheckWithTheTinyDetector) {
  auto picture = std::make_shared<LinearImage>();
  picture->width = picture->height = picture->full_width = picture->full_height = 640;
  picture->pixels.assign(size_t(640) * 640 * 4, 0.4f);
  // Calls the check directly on this thread, so the reply is already in the channel when try_recv
  // looks.
  const auto ask = [&](const fs::path& models) {
    auto ch = ReplyChannel<bool>::make();
    presets_ui::photo_has_faces(picture, models, ch.tx);  // runs to its end here
    return ch.rx.try_recv();
  };
  EXPECT_EQ(ask(dir / "models"), std::optional<bool>(false));  // no model: no faces
  fs::create_directories(dir / "models");
  ASSERT_TRUE(test_photos::make_model("face_detect", dir / "models" / "face-detect.onnx"));
  EXPECT_EQ(ask(dir / "models"), std::optional<bool>(true));

  // Through the application: pending until the worker answers.
  QuenloryApp& q = *app;
  q.active_image = {*q.active_photo, picture};
  // The first question starts the check and returns at once; the answer arrives only when the
  // worker's reply has been drained.
  EXPECT_EQ(q.photo_has_faces(), FaceAnswer::Pending);
  FaceAnswer got = FaceAnswer::Pending;
  EXPECT_TRUE(drain_until([&] { return (got = q.photo_has_faces()) != FaceAnswer::Pending; }));
  EXPECT_EQ(got, FaceAnswer::Yes);
  // Once the answer is in, the record of the running check is cleared.
  EXPECT_FALSE(q.preset_state.faces_check);
}

}  // namespace
}  // namespace quenlory
