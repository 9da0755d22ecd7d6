// The active photo over a real catalog and the headless engine: opening,
// the loader threads, the preview renders, the undo trail and its writes.
#include <fstream>

#include "engine/readback.h"
#include "export/export_one.h"
#include "png_picture.h"
#include "ui/app/preview_size.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

class ActivePhoto : public AppOnCatalog {
 protected:
  // The two sizes differ on purpose: a source texture 320 wide is a.jpg's and one 200 wide is
  // b.jpg's, so a test can tell whose picture arrived. Call it before build(), which needs
  // import_folder.
  void two_photos() {
    picture("a.jpg", "-size 320x200 gradient:'#c04020-#2060c0'");
    picture("b.jpg", "-size 200x320 xc:'#30a050'");
    o.import_folder = (dir / "pics").string();
  }
  ParamMap exposure(double v) {
    ParamMap p;
    p.set("exposure", v);
    return p;
  }
  // One change of the active recipe, as a panel makes it.
  void change(double v) {
    app->recipe.edits = {Edit::make("light", exposure(v))};
    app->recipe.edits.front().id = "n000001";
    // With pointer_down set this leaves only a pending label; otherwise the change goes into the
    // undo trail and the catalog at once.
    app->mark_recipe_changed("Light: exposure");
  }
};

// A fitted preview has its long side capped at 1800: 6000x4000 is scaled by 0.3 to 1800x1200. The
// crop is taken before the cap, so half of 2000x1000 stays 1000x500.
TEST(PreviewSize, FittedNeverScaledUpAndTheHistogramRender) {
  struct Case {
    uint32_t w, h;
    // One quarter turn swaps the sides, so 6000x4000 is fitted as 4000x6000 and gives 1200x1800.
    uint8_t quarter;
    float crop_w, crop_h;
    bool crop_mode, fit;
    uint32_t ew, eh, hw, hh;
  };
  const Case cases[] = {
      {6000, 4000, 0, 1, 1, false, true, 1800, 1200, 256, 171},
      {6000, 4000, 0, 1, 1, false, false, 6000, 4000, 256, 171},
      {6000, 4000, 1, 1, 1, false, true, 1200, 1800, 171, 256},
      {6000, 4000, 0, 0.5f, 0.5f, false, true, 1800, 1200, 256, 171},
      {6000, 4000, 0, 0.5f, 0.5f, true, true, 1800, 1200, 256, 171},
      {2000, 1000, 0, 0.5f, 0.5f, false, true, 1000, 500, 256, 128},
      {10, 2, 0, 1, 1, false, true, 10, 2, 16, 16},
  };
  for (const Case& c : cases) {
    Geometry g;
    g.quarter = c.quarter;
    g.crop = {0, 0, c.crop_w, c.crop_h};
    const auto [w, h] = preview_size(c.w, c.h, g, c.crop_mode, c.fit);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " q" << int(c.quarter);
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " q" << int(c.quarter);
    // The histogram size is taken from the preview size, not from the photo: 1800x1200 gives 256
    // by 1200 * 256 / 1800 = 170.67, rounded to 171. No side goes below 16, which is why 10x2
    // gives 16x16.
    const auto [hw, hh] = histogram_size(w, h);
    EXPECT_EQ(hw, c.hw);
    EXPECT_EQ(hh, c.hh);
  }
}

TEST_F(ActivePhoto, LibraryStartsNoDecodeAndTheEditScreenRendersOnce) {
  two_photos();
  build();
  ASSERT_EQ(app->photos.size(), 2u);
  ASSERT_TRUE(app->active_photo);
  EXPECT_TRUE(app->busy_note.empty());
  // The request must outlive a call that has nothing to draw, or the picture would stay unrendered
  // once it arrives.
  app->rerender = true;
  app->render_gpu_with();  // no source texture yet: nothing renders
  EXPECT_FALSE(app->preview.main);
  EXPECT_TRUE(app->rerender);

  const int64_t a = id_of("a.jpg");
  app->select_photo(a);
  app->screen = kEdit;
  app->ensure_active_loaded();
  EXPECT_EQ(app->busy_note, "Opening a.jpg\xE2\x80\xA6");
  ASSERT_TRUE(drain_until([&] { return app->src_photo == a; }));
  EXPECT_TRUE(app->busy_note.empty());
  app->render_gpu_with();
  ASSERT_TRUE(app->preview.main);
  EXPECT_EQ(app->preview.main->width, 320u);
  EXPECT_EQ(app->preview.main->height, 200u);
  EXPECT_EQ(app->preview.small_width, 256u);
  EXPECT_EQ(app->preview.small_height, 160u);
  EXPECT_FALSE(app->rerender);
  // The id is copied out here and looked up again after the next render, where it must lead to
  // whatever texture is then the main one.
  const ImTextureID id = *app->preview.main_id;
  EXPECT_EQ(app->texture_ids.current(id), app->preview.main->texture.gl_name());

  // Side by side adds the before render; the toolkit id stays the same.
  app->view_mode = 2;
  app->rerender = true;
  app->render_gpu_with();
  EXPECT_EQ(*app->preview.main_id, id);
  EXPECT_EQ(app->texture_ids.current(id), app->preview.main->texture.gl_name());
  ASSERT_TRUE(app->preview.before);
  app->before_held = true;  // backslash: the original, no before render needed
  app->rerender = true;
  const uint32_t before_name = app->preview.before->texture.gl_name();
  app->render_gpu_with();
  EXPECT_EQ(app->preview.before->texture.gl_name(), before_name);
}

TEST_F(ActivePhoto, BOpenedWhileADecodesWinsAndAPendingDragGoesToA) {
  two_photos();
  o.view = kEdit;
  build();
  const int64_t a = id_of("a.jpg"), b = id_of("b.jpg");
  app->select_photo(a);
  app->pointer_down = true;
  change(0.7);
  EXPECT_EQ(app->pending_label, "Light: exposure");
  // The drag is still open when the photo changes, so select_photo itself has to write it, and
  // under a's id, before b becomes active.
  app->select_photo(b);  // before A's picture can have arrived
  EXPECT_EQ(sql("SELECT count(*) FROM history WHERE photo = " + std::to_string(a)), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM history WHERE photo = " + std::to_string(b)), "0");
  EXPECT_FALSE(app->pending_label);
  ASSERT_TRUE(drain_until([&] { return app->src_photo == b; }));
  // Leaves time for a late answer for a; the drain after it must not let that replace b's picture.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  app->drain_workers(ctx);
  EXPECT_EQ(app->src_photo, b);
  EXPECT_EQ(app->src_tex->width, 200u);
}

TEST_F(ActivePhoto, ATruncatedJpegSaysWhyAndOneToOneOnAJpegOnlySwitchesTheView) {
  const fs::path whole = picture("whole.jpg", "-size 400x300 plasma:fractal");
  // The first 120 bytes begin like a JPEG but hold no complete picture, so the file is imported by
  // its name and fails only when it is decoded.
  ASSERT_EQ(std::system(("head -c 120 '" + whole.string() + "' > '" +
                         (dir / "pics" / "cut.jpg").string() + "'")
                            .c_str()),
            0);
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  o.start_photo = (fs::canonical(dir / "pics") / "cut.jpg").string();
  build();
  ASSERT_EQ(app->active_record()->name, "cut.jpg");
  EXPECT_EQ(app->busy_note, "Opening cut.jpg\xE2\x80\xA6");
  ASSERT_TRUE(drain_until([&] { return app->busy_note.empty(); }));
  EXPECT_EQ(app->status.rfind("Could not read cut.jpg: ", 0), 0u) << app->status;
  EXPECT_FALSE(app->src_tex);
  app->zoom_to_100();
  EXPECT_FALSE(app->fit_to_window);
  EXPECT_FALSE(app->full_res_for);  // not a RAW: the working picture serves 1:1
}

// full_res_for holds the id of the photo whose full decode is under way. It blocks a second start
// while set and is cleared when the decode fails, so a later zoom can start over.
TEST_F(ActivePhoto, OneToOneOnARawDecodesOnceAndAFailureLetsItTryAgain) {
  std::ofstream(dir / "pics" / "broken.dng") << "not a raw file at all";
  o.import_folder = (dir / "pics").string();
  build();
  ASSERT_EQ(app->photos.size(), 1u);
  const int64_t id = app->photos[0].id;
  app->zoom_to_100();
  EXPECT_EQ(app->full_res_for, id);
  app->zoom_to_100();  // already started: no second decode
  ASSERT_TRUE(drain_until([&] { return !app->full_res_for; }));
  EXPECT_EQ(app->status.rfind("Could not read broken.dng: ", 0), 0u) << app->status;
  // A second decode would need time to fail too. With the status emptied first, any further answer
  // would show up in it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  app->status.clear();
  app->drain_workers(ctx);
  EXPECT_TRUE(app->status.empty());  // one decode, one answer
  app->zoom_to_100();
  EXPECT_EQ(app->full_res_for, id);
}

TEST_F(ActivePhoto, PreviewMatchesTheExportRoadWithinOneLevel) {
  // At 300x200 the picture is under the preview's size cap, so both roads give the same dimensions
  // and can be compared byte by byte.
  picture("g.png", "-size 300x200 gradient:'#d08030-#3050a0'");
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  build();
  ParamMap light;
  light.set("exposure", 0.4);
  light.set("contrast", 20);
  app->recipe.edits = {Edit::make("light", light)};
  app->mark_recipe_changed("Light");
  ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  app->render_gpu_with();
  auto shown =
      readback::read_texture(app->engine->device, app->engine->queue, *app->preview.main, 4);
  ASSERT_TRUE(shown);

  ExportOptions options;
  options.format = ExportFormat::Png;
  options.keep_metadata = false;
  const fs::path out = dir / "out.png";
  const std::atomic<bool> never{false};
  auto done = export_queue::export_one(*app->engine, app->active_record()->path, app->recipe, out,
                                       options, app->ai, app->assets, false, never);
  ASSERT_TRUE(done) << done.error();
  const test_png::Picture pic = test_png::read_png(out);
  const std::vector<uint8_t>& file = pic.rgba;
  ASSERT_EQ(pic.width, app->preview.main->width);
  ASSERT_EQ(file.size(), shown->size());
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    // Alpha is left out of both sum and count. Matching alpha bytes would add zeros and lower the
    // mean: of 240000 bytes only 180000 are counted.
    if (i % 4 == 3) continue;
    sum += std::abs(int(file[i]) - int((*shown)[i]));
    ++n;
  }
  EXPECT_LE(sum / double(n), 1.0);
}

TEST(UndoTrailSteps, SequencesOfChanges) {
  const auto recipe_n = [](int n) {
    Recipe r;
    r.geometry.angle = float(n);
    return r;
  };
  struct Case {
    const char* name;
    std::vector<int> ops;  // > 0 a change to that recipe, -1 undo, -2 redo
    // The cursor counts the steps in force: 0 is the base recipe and steps.size() the newest.
    size_t steps, cursor;
    float angle;  // of the recipe at the cursor
  };
  // In the first row 1 and 2 are committed and the undo moves the cursor to 1. Committing 3 there
  // drops step 2, leaving two steps with the cursor at 2. In the fourth row the second commit
  // equals the recipe in force and adds nothing.
  const Case cases[] = {
      {"first, second, undo, third", {1, 2, -1, 3}, 2, 2, 3},
      {"undo at the base", {-1}, 0, 0, 0},
      {"redo at the end", {1, -2}, 1, 1, 1},
      {"same recipe twice", {1, 1}, 1, 1, 1},
      {"undo then redo", {1, 2, -1, -1, -2}, 2, 1, 1},
  };
  for (const Case& c : cases) {
    UndoTrail t;
    for (int op : c.ops) {
      if (op > 0) {
        t.commit("step", 1, recipe_n(op));
      } else if (op == -1 && t.cursor > 0) {
        // Undo and redo are only cursor moves, and the bounds are checked here, so a step past
        // either end does nothing.
        --t.cursor;
      } else if (op == -2 && t.cursor < t.steps.size()) {
        ++t.cursor;
      }
    }
    EXPECT_EQ(t.steps.size(), c.steps) << c.name;
    EXPECT_EQ(t.cursor, c.cursor) << c.name;
    EXPECT_EQ(t.recipe_at(t.cursor).geometry.angle, c.angle) << c.name;
  }
  UndoTrail t;
  // 81 commits are one more than the trail keeps, so steps 2 to 81 remain and undo can reach back
  // no further than recipe 1.
  for (int i = 1; i <= 81; ++i) EXPECT_TRUE(t.commit("s" + std::to_string(i), i, recipe_n(i)));
  EXPECT_EQ(t.steps.size(), 80u);
  EXPECT_EQ(t.cursor, 80u);
  EXPECT_EQ(t.base.geometry.angle, 1.0f);  // the first change folded into the base
  EXPECT_EQ(t.steps.front().label, "s2");
}

TEST_F(ActivePhoto, ADragIsOneRowUndoRewritesWithoutARowAndRefusedWritesAreSaid) {
  two_photos();
  build();
  const int64_t a = id_of("a.jpg");
  app->select_photo(a);
  const std::string photo = std::to_string(a);
  app->pointer_down = true;
  for (int i = 0; i < 30; ++i) change(0.01 * (i + 1));
  EXPECT_EQ(sql("SELECT count(*) FROM history WHERE photo = " + photo), "0");
  app->pointer_down = false;
  // Clearing pointer_down writes nothing by itself; the flush turns the pending label into one row
  // and one undo step.
  app->flush_pending_label();
  EXPECT_EQ(sql("SELECT count(*) FROM history WHERE photo = " + photo), "1");
  EXPECT_EQ(app->undo_trail.steps.size(), 1u);
  change(1.5);
  EXPECT_EQ(app->history.size(), 2u);
  // The kept history is what the catalog holds, newest first.
  auto rows = app->catalog->history(a);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), app->history.size());
  for (size_t i = 0; i < rows->size(); ++i) {
    EXPECT_EQ(app->history[i].id, (*rows)[i].id);
    EXPECT_EQ(app->history[i].label, (*rows)[i].label);
    EXPECT_EQ(app->history[i].at, (*rows)[i].at);
    EXPECT_EQ(Recipe::to_json_string(app->history[i].recipe),
              Recipe::to_json_string((*rows)[i].recipe));
  }
  // Back to the end of the drag, 0.01 * 30 = 0.3. The recipe row is rewritten and the history
  // stays at two rows.
  app->undo();
  EXPECT_EQ(sql("SELECT count(*) FROM history WHERE photo = " + photo), "2");
  EXPECT_NE(sql("SELECT json FROM recipe WHERE photo = " + photo).find("0.3"), std::string::npos);
  app->redo();
  EXPECT_NE(sql("SELECT json FROM recipe WHERE photo = " + photo).find("1.5"), std::string::npos);

  // A catalog that refuses the write: the step stays, the user is told, the
  // stored recipe is as it was.
  const std::string stored = sql("SELECT json FROM recipe WHERE photo = " + photo);
  // The first trigger aborts inserts into history only; the recipe table itself still accepts
  // writes. An unchanged recipe row afterwards shows that the two writes stand or fall together.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'no more "
      "history'); END;"
      " CREATE TRIGGER refuse_snapshot BEFORE INSERT ON snapshot BEGIN SELECT RAISE(ABORT, 'no "
      "snapshots'); END;");
  change(2.5);
  EXPECT_EQ(app->status.rfind("The change was not saved: ", 0), 0u) << app->status;
  EXPECT_NE(app->status.find("no more history"), std::string::npos);
  // The drag, 1.5 and 2.5: a refused write does not take the step back.
  EXPECT_EQ(app->undo_trail.steps.size(), 3u);
  EXPECT_EQ(sql("SELECT json FROM recipe WHERE photo = " + photo), stored);
  app->save_snapshot();
  EXPECT_EQ(app->status.rfind("The snapshot was not saved: ", 0), 0u) << app->status;
  EXPECT_TRUE(app->snapshots.empty());
  sql("DROP TRIGGER refuse_snapshot;");
  // The refused attempt used up no number, so these two saves are Version 1 and Version 2.
  app->save_snapshot();
  app->save_snapshot();
  EXPECT_EQ(app->status, "Saved snapshot Version 2");
  EXPECT_EQ(sql("SELECT group_concat(name, ',') FROM snapshot WHERE photo = " + photo),
            "Version 1,Version 2");
}

}  // namespace
}  // namespace quenlory
