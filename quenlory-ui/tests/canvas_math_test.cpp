// The develop canvas's fit, zoom, Side, Split, panning and readout rules.
#include "ui/screens/develop/canvas_math.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenlory {
namespace {

using edit::Box;

TEST(CanvasLayout, FitAndHundredPercent) {
  // A 1800 x 1200 rendering of a 6000 x 4000 photo on an 888 x 652 canvas.
  edit::CanvasInput in{{248, 30, 888, 652}, 1800, 1200, 6000, true, 1, {0, 0}};
  auto fit = edit::layout_canvas(in);
  EXPECT_FLOAT_EQ(fit.fit_scale, std::min(832.0f / 1800, 580.0f / 1200));
  EXPECT_NEAR(fit.fit_percent, fit.fit_scale * 1800 / 6000 * 100, 1e-4);
  EXPECT_NEAR(fit.picture.x + fit.picture.w / 2, 248 + 444, 1e-3);
  EXPECT_NEAR(fit.picture.y + fit.picture.h / 2, 30 + 326 - 6, 1e-3);
  in.fit = false;
  in.pan = {10, -20};
  auto full = edit::layout_canvas(in);
  EXPECT_FLOAT_EQ(full.picture.w, 6000);  // one photo pixel per point
  EXPECT_NEAR(full.picture.x + full.picture.w / 2, 248 + 444 + 10, 1e-3);
  in.photo_long_side = 0;  // no record: the texture's own size
  EXPECT_FLOAT_EQ(edit::layout_canvas(in).picture.w, 1800);
  EXPECT_NEAR(edit::layout_canvas({{0, 0, 888, 652}, 1800, 1200, 0, true, 1, {}}).fit_percent,
              fit.fit_scale * 100, 1e-3);
}

TEST(CanvasLayout, SideSplitAndPan) {
  Box canvas{0, 0, 1000, 600};
  auto [before, after] = edit::side_boxes(canvas, 300, 200);
  EXPECT_FLOAT_EQ(before.w, after.w);
  EXPECT_NEAR(before.x + before.w / 2, 496.0f / 2, 1e-3);
  EXPECT_NEAR(after.x + after.w / 2, 1000 - 496.0f / 2, 1e-3);
  EXPECT_LE(before.x + before.w, after.x);
  Box picture{100, 50, 800, 500};
  EXPECT_FLOAT_EQ(edit::split_at(0, picture), 0.05f);
  EXPECT_FLOAT_EQ(edit::split_at(2000, picture), 0.95f);
  EXPECT_FLOAT_EQ(edit::split_at(500, picture), 0.5f);
  // Wider than the canvas across, smaller down: only the width pans.
  Box big{-500, 0, 2000, 400};
  auto pan = edit::pan_after({0, 0}, 900, 40, big, canvas);
  EXPECT_FLOAT_EQ(pan[0], 500);
  EXPECT_FLOAT_EQ(pan[1], 0);
}

TEST(CanvasReadout, ProbeAndTexts) {
  std::vector<uint8_t> px{255, 0, 0, 255, 0, 128, 255, 255};  // 2 x 1
  Box picture{10, 10, 200, 100};
  auto left = edit::probe_colour(10, 10, picture, px, 2, 1);
  ASSERT_TRUE(left);
  EXPECT_EQ(edit::readout_text(*left), "R 100% · G 0% · B 0% · L 21%");
  auto right = edit::probe_colour(210, 110, picture, px, 2, 1);  // the far edge counts
  EXPECT_EQ(edit::readout_text(*right), "R 0% · G 50% · B 100% · L 43%");
  EXPECT_FALSE(edit::probe_colour(9, 50, picture, px, 2, 1));
  EXPECT_FALSE(edit::probe_colour(210, 50, picture, px, 3, 1));  // past the pixels
  EXPECT_FALSE(edit::probe_colour(50, 50, picture, px, 0, 0));
  EXPECT_TRUE(edit::hundred_selected(false, 0.96f));
  EXPECT_TRUE(edit::hundred_selected(false, 1.04f));
  EXPECT_FALSE(edit::hundred_selected(false, 0.9f));
  EXPECT_FALSE(edit::hundred_selected(true, 1.0f));
  EXPECT_EQ(edit::fit_label(true, 41.6f), "Fit · 42 %");
  EXPECT_EQ(edit::fit_label(true, 0), "Fit");
  EXPECT_EQ(edit::fit_label(false, 41.6f), "Fit");
}

}  // namespace
}  // namespace quenlory
