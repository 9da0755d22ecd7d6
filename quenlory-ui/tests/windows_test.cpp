// The merge screen, the Export Photo window's choices and the history
// panel through the functions their clicks call, and headless screenshots
// of the merge and edit screens checked at known pixels.

#include "png_picture.h"
#include "ui/dialogs/export/export_window.h"
#include "ui/headless/headless.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/history_panel.h"
#include "ui/screens/merge/merge.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

TEST(ExportChoices, FormatsKeepOrReplaceTheBitDepth) {
  // The clicks run in order on one set of options. TIFF raises 8 bits to 16 but keeps 32, PNG
  // keeps the 16 it finds, DNG brings 32 down to 16, and JPEG and WebP end at 8. So TIFF, PNG,
  // JPEG from 8 goes 16, 16, 8.
  struct Case {
    std::vector<ExportFormat> clicks;
    uint8_t start_bits;
    uint8_t bits;
  };
  using F = ExportFormat;
  const Case cases[] = {
      {{F::Tiff}, 8, 16},  {{F::Tiff, F::Png}, 8, 16},  {{F::Tiff, F::Png, F::Jpeg}, 8, 8},
      {{F::Tiff}, 32, 32}, {{F::Tiff, F::Dng}, 32, 16}, {{F::Tiff, F::Webp}, 32, 8},
      {{F::Avif}, 16, 16}, {{F::Psd}, 32, 8},
  };
  for (const Case& c : cases) {
    ExportOptions o;
    o.bits = c.start_bits;
    for (F f : c.clicks) export_window::choose_format(o, f);
    EXPECT_EQ(o.bits, c.bits) << int(c.clicks.back()) << " from " << int(c.start_bits);
  }
  ExportOptions o;
  // The gain map is off after the detour over PNG, and the click back to JPEG does not switch it
  // on again.
  o.hdr_gain_map = true;
  export_window::choose_format(o, F::Png);
  export_window::choose_format(o, F::Jpeg);
  EXPECT_FALSE(o.hdr_gain_map);
  // For AVIF the stored value 16 is shown as 10-bit, so the label depends on the format and not on
  // the number alone.
  EXPECT_EQ(export_window::depth_label(F::Avif, 16), "10-bit");
  EXPECT_EQ(export_window::depth_label(F::Avif, 8), "8-bit");
  EXPECT_EQ(export_window::depth_label(F::Tiff, 16), "16-bit");
  EXPECT_EQ(export_window::depth_label(F::Tiff, 32), "32-bit float");
  for (F f : {F::Jpeg, F::Webp, F::Avif, F::Jxl}) EXPECT_TRUE(export_window::has_quality(f));
  for (F f : {F::Png, F::Tiff, F::Dng, F::Psd}) EXPECT_FALSE(export_window::has_quality(f));
}

class MergeScreen : public AppOnCatalog {};

TEST_F(MergeScreen, TwelveSelectedInHdrModeUseTenAndLeftOutMakesRoom) {
  // Numbers from 10 to 21 all have two digits, so sorting by name gives the same order as creating
  // them.
  for (int i = 0; i < 12; ++i) picture("m" + std::to_string(10 + i) + ".png", "-size 8x8 xc:gray");
  o.import_folder = (dir / "pics").string();
  build(false);
  ASSERT_EQ(app->photos.size(), 12u);
  app->selected_ids.clear();
  ASSERT_TRUE(app->active_photo);
  // Without a selection the sources fall back to the open photo.
  EXPECT_EQ(app->merge_sources().size(), 1u);  // the open photo alone
  for (const Photo& p : app->photos) app->selected_ids.insert(p.id);
  app->merge_mode = 0;
  std::vector<Photo> used = app->merge_used();
  ASSERT_EQ(used.size(), 10u);
  // HDR mode uses the first ten sources, so index 10 is the first one that does not fit.
  const int64_t eleventh = app->merge_sources()[10].id;
  // With the first source left out, the ten used ones are those at index 1 to 10, and the former
  // eleventh becomes the last.
  screens::toggle_left_out(*app, used[0].id);
  used = app->merge_used();
  EXPECT_EQ(used.size(), 10u);
  EXPECT_EQ(used.back().id, eleventh);
  // This is the same photo as before, so the second toggle takes it back in and empties the set.
  screens::toggle_left_out(*app, app->merge_sources()[0].id);
  EXPECT_TRUE(app->merge_left_out.empty());
  // Mode 1 has no limit of ten: all twelve are used. Its summary also has a projection row, which
  // mode 0 leaves out.
  app->merge_mode = 1;
  EXPECT_EQ(app->merge_used().size(), 12u);

  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(screens::merge_summary(1, 2, "12"), (Rows{{"Working space", "Linear Rec.2020"},
                                                      {"Projection", "Cylindrical"},
                                                      {"Selected photos", "12"}}));
  EXPECT_EQ(screens::merge_summary(0, 2, "3").size(), 2u);

  app->selected_ids = {app->photos[0].id};
  app->run_merge();
  EXPECT_EQ(app->merge_note, "Pick at least two photos in the Library.");
  EXPECT_FALSE(app->merging);
  // With a merge marked as running, run_merge() returns before it touches the note, even though
  // one selected photo would otherwise bring up the message again.
  app->merging = true;
  app->merge_note.clear();
  app->run_merge();
  EXPECT_TRUE(app->merge_note.empty());
}

TEST_F(MergeScreen, AnHdrMergeIsSavedAndJoinsTheLibrary) {
  picture("dark.png", "-size 96x64 gradient:'#101010-#606060'");
  picture("light.png", "-size 96x64 gradient:'#404040-#f0f0f0'");
  o.import_folder = (dir / "pics").string();
  build();
  for (const Photo& p : app->photos) app->selected_ids.insert(p.id);
  app->merge_mode = 0;
  app->run_merge();
  EXPECT_EQ(app->merge_note, "Merging 2 photos on all CPU cores\xE2\x80\xA6");
  // merging is cleared when the worker's result has been handled, so the note, the preview and the
  // new photo are checked after this.
  ASSERT_TRUE(drain_until([&] { return !app->merging; }));
  // The result takes its name from the first source, dark.png, and joins the two photos as the
  // third.
  EXPECT_NE(app->merge_note.find("saved dark-HDR.tif (16-bit TIFF) to the library"),
            std::string::npos)
      << app->merge_note;
  EXPECT_TRUE(app->merge_preview);
  EXPECT_EQ(app->photos.size(), 3u);
}

class HistoryPanel : public AppOnCatalog {};

TEST_F(HistoryPanel, ResetsRestoresAndJumps) {
  picture("h.jpg", "-size 16x16 xc:gray");
  o.import_folder = (dir / "pics").string();
  build(false);
  history::reset_all(*app);  // an unedited recipe is left alone
  EXPECT_TRUE(app->undo_trail.steps.empty());
  history::original(*app);  // nothing stored yet
  EXPECT_TRUE(app->undo_trail.steps.empty());
  for (float angle : {1.0f, 2.0f, 3.0f}) {
    app->recipe.geometry.angle = angle;
    // Each call records the recipe as it is at that moment, so the angle is set first. The loop
    // leaves three undo steps and three history rows.
    app->mark_recipe_changed("Straighten");
  }
  // Position 0 is the state before the first step, and position n the state after step n, so
  // position 2 gives the angle 2.0. The steps stay in the trail for a redo.
  history::jump_to(*app, 0);
  EXPECT_EQ(app->recipe, Recipe::make_default());
  EXPECT_EQ(app->undo_trail.steps.size(), 3u);
  EXPECT_EQ(app->history.size(), 3u);  // a jump writes no history row
  history::jump_to(*app, 2);
  EXPECT_EQ(app->recipe.geometry.angle, 2.0f);
  app->save_snapshot();
  ASSERT_EQ(app->snapshots.size(), 1u);
  history::restore_snapshot(*app, app->snapshots[0]);  // the same recipe: no step
  EXPECT_EQ(app->undo_trail.steps.size(), 3u);
  // The trail stands at the second of three steps. The new step replaces the third, so the count
  // stays 3: two Straighten and one "Reset all".
  history::reset_all(*app);
  EXPECT_EQ(app->undo_trail.steps.size(), 3u);  // the redo tail went
  EXPECT_EQ(app->undo_trail.steps.back().label, "Reset all");

  // Opened again, the stored history is what the panel offers.
  const int64_t id = *app->active_photo;
  app->active_photo.reset();
  app->open_photo(id);
  // The stored history keeps what the undo trail dropped: three Straighten rows and the reset. The
  // newest comes first, so index 1 is angle 3, index 2 is angle 2 and index 3 is angle 1.
  ASSERT_EQ(app->history.size(), 4u);
  EXPECT_EQ(app->history[0].label, "Reset all");
  // Going back to a row is itself a new undo step, unlike a jump.
  history::back_to(*app, app->history[2]);
  EXPECT_EQ(app->recipe.geometry.angle, 2.0f);
  EXPECT_EQ(app->undo_trail.steps.back().label, "Back to Straighten");
}

using test_png::Picture;
using test_png::read_png;

// Each channel may be off by 8 of 255, since a photo is scaled and colour-processed on its way to
// the screen.
void near_colour(Rgba got, std::array<int, 3> want) {
  EXPECT_NEAR(got.r, want[0], 8);
  EXPECT_NEAR(got.g, want[1], 8);
  EXPECT_NEAR(got.b, want[2], 8);
}

class Screenshots : public AppOnCatalog {};

TEST_F(Screenshots, MergeAndEditShowTheFirstPhotoInTheCentre) {
  picture("red.png", "-size 400x300 xc:'#c03020'");
  o.import_folder = (dir / "pics").string();
  o.view = kMerge;
  const fs::path merge = dir / "merge.png";
  auto r = headless::capture_screenshot(o, merge.string(), 1440, 900);
  ASSERT_TRUE(r) << r.error();
  const Picture m = read_png(merge);
  ASSERT_EQ(m.width, 1440u);
  // The point is the middle of the picture area, which ends 304 before the right edge, starts 66
  // from the top and stops 116 above the bottom: (568, 425). The edit screen's check works the
  // same way with its own margins and gives (580, 468).
  near_colour(m.at((1440 - 304) / 2, (36 + 30 + 900 - 116) / 2), {0xc0, 0x30, 0x20});

  o.view = kEdit;
  const fs::path edit = dir / "edit.png";
  r = headless::capture_screenshot(o, edit.string(), 1440, 900);
  ASSERT_TRUE(r) << r.error();
  const Picture e = read_png(edit);
  near_colour(e.at((1440 - 280) / 2, (36 + 900) / 2), {0xc0, 0x30, 0x20});
}

TEST_F(Screenshots, TwelveInHdrModeEdgeTheUsedCardsInAccent) {
  for (int i = 0; i < 12; ++i)
    picture("m" + std::to_string(10 + i) + ".png", "-size 300x200 xc:'#808080'");
  o.import_folder = (dir / "pics").string();
  o.view = kMerge;
  const fs::path out = dir / "merge12.png";
  // The callback changes the application before the picture is taken. With the second of twelve
  // sources left out, the ten used ones are the first and the third to the eleventh.
  auto r = headless::capture_screenshot(o, out.string(), 1440, 900, [](QuenloryApp& app) {
    for (const Photo& p : app.photos) app.selected_ids.insert(p.id);
    app.merge_mode = 0;
    app.merge_left_out.insert(app.merge_sources()[1].id);
  });
  ASSERT_TRUE(r) << r.error();
  const Picture pic = read_png(out);
  const Palette& p = theme::dark_palette();
  // The colours are compared exactly, without a tolerance, because the accent and the plain line
  // colour have to be told apart. Alpha is ignored.
  const auto is = [](Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  // The first card's left edge: the first accent pixel of the strip.
  uint32_t x0 = 0, y0 = 0;
  // Rows are searched from the top of the strip down. x0 also serves as the stop sign for the
  // outer loop: the search starts at x = 140, so a find is never 0.
  for (uint32_t y = 900 - 116; y < 900 && !x0; ++y)
    for (uint32_t x = 140; x < 400; ++x)
      if (is(pic.at(x, y), p.accent)) {
        x0 = x;
        y0 = y;
        break;
      }
  ASSERT_GT(x0, 0u);
  // Eight cards are in view, 116 points apart; the second was left out.
  for (uint32_t i = 0; i < 8; ++i) {
    // Thirty rows below the first find, the sample lies on the card's upright left edge. Cards 1
    // and 3 to 8 show the accent there, and card 2 the plain control line.
    const Rgba edge = pic.at(x0 + i * 116, y0 + 30);
    EXPECT_TRUE(is(edge, i == 1 ? p.line_control : p.accent)) << "card " << i + 1;
  }
}

TEST_F(Screenshots, SettingsWindowOverTheLibrary) {
  o.view = kLibrary;
  const fs::path out = dir / "settings.png";
  auto r = headless::capture_screenshot(o, out.string(), 1440, 900,
                                        [](QuenloryApp& app) { app.settings_open = true; });
  ASSERT_TRUE(r) << r.error();
  const Picture pic = read_png(out);
  ASSERT_EQ(pic.width, 1440u);
  // The window's body covers the middle of the screen in the panel colour.
  const Palette& p = theme::dark_palette();
  // The sample is halfway across the 1440 pixels and low in the 900, and just has to match the
  // panel colour within near_colour's tolerance.
  near_colour(pic.at(720, 700), {p.bg_panel.r, p.bg_panel.g, p.bg_panel.b});
}

}  // namespace
}  // namespace quenlory
