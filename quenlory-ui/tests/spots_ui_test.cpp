// The dust and power-line search from the erase tool's row: one worker, then
// the cache; the found strokes in the erase edit with their notes and rows.
#include <gtest/gtest.h>

#include "ui/screens/masks/masks_ui.h"
#include "ui/screens/masks/spots_ui.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;

TEST(SpotNotes, PluralsAndNothingFound) {
  EXPECT_EQ(spots_ui::marked_note(false, 0), "No dust spots were found.");
  EXPECT_EQ(spots_ui::marked_note(true, 0), "No power lines were found.");
  EXPECT_EQ(spots_ui::marked_note(false, 1),
            "1 dust spot marked. Check the marks, then press Erase.");
  EXPECT_EQ(spots_ui::marked_note(true, 3),
            "3 power lines marked. Check the marks, then press Erase.");
}

class SpotSearch : public AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    // Dark dots on a sky gradient.
    picture("sky.png",
            "-size 1000x700 gradient:'#9cc0ec'-'#d8e6fa' -stroke none -fill 'rgba(0,0,0,0.14)' "
            "-draw 'circle 200,150 206,150' -draw 'circle 800,420 808,420' -blur 0x1.5 "
            "-alpha off -seed 5 -attenuate 0.15 +noise Gaussian -depth 8");
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    build();
    ASSERT_TRUE(drain_until([&] { return app->src_tex && app->active_image; }));
    id = std::to_string(*app->active_photo);
  }
  std::string rows() { return sql("SELECT COUNT(*) FROM history WHERE photo = " + id); }
  std::string id;
};

TEST_F(SpotSearch, OneWorkerServesBothKinds) {
  spots_ui::find_spots(*app, false);
  EXPECT_EQ(app->busy_note, "Looking for dust spots\xE2\x80\xA6");
  ASSERT_TRUE(drain_until([&] { return app->busy_note.empty(); }));
  const auto* erase = [&]() -> const Edit* {
    for (const Edit& e : app->recipe.edits)
      if (e.tool == "erase") return &e;
    return nullptr;
  }();
  ASSERT_TRUE(erase) << app->status;
  const size_t n = erase->params.find("strokes")->as_array()->size();
  ASSERT_GE(n, 1u);
  EXPECT_EQ(app->status, spots_ui::marked_note(false, n));
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo = " + id + " ORDER BY id DESC LIMIT 1"),
            "Erase: " + std::to_string(n) + " dust spots marked");
  EXPECT_TRUE(app->brush_mode);
  ASSERT_TRUE(app->develop.masks.stroke_target);
  EXPECT_EQ(app->develop.masks.stroke_target->first, "erase");
  // The second kind comes from the cache in the same call: no busy line.
  const std::string before = rows();
  spots_ui::find_spots(*app, true);
  EXPECT_TRUE(app->busy_note.empty());
  EXPECT_FALSE(app->status.empty());
  if (app->status == "No power lines were found.") {
    EXPECT_EQ(rows(), before);
  }
  // "+ Brush" afterwards paints the mask, not the erase list.
  masks_ui::add_mask_node(*app, masks_ui::shape_choices()[0], MaskOp::Add);
  EXPECT_FALSE(app->develop.masks.stroke_target);
}

}  // namespace
}  // namespace quenlory
