// Slider values and texts, icon strokes and mirror images, layout numbers of
// the welcome screen and the top bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "ui/kit/icons.h"
#include "ui/kit/topbar.h"
#include "ui/kit/widgets.h"
#include "ui/screens/welcome/welcome.h"

namespace quenlory {
namespace {

using widgets::slider_value_text;

TEST(SliderText, ByStepUnitAndTrack) {
  // The step sets the decimals: two for 0.01, one for 0.1, none for 1. Halves go away from zero at
  // step 1 (12.5 gives +13), while 2.25 at step 0.1 gives 2.2. A plus sign appears at steps 0.01
  // and 1 but not at 0.1, nor before a percentage. 0.4 rounds to a plain 0 without a sign.
  struct Case {
    double value;
    std::optional<std::string> unit;
    double step;
    const char* text;
  } cases[] = {
      {0, std::nullopt, 0.01, "+0.00"},
      {-1.2, std::nullopt, 0.01, "-1.20"},
      {0.35, std::nullopt, 0.01, "+0.35"},
      {12.5, std::nullopt, 1, "+13"},
      {-12.5, std::nullopt, 1, "-13"},
      {0.4, std::nullopt, 1, "0"},
      {25, "%", 1, "25%"},
      {2, "EV", 1, "+2 EV"},
      {-0.5, "EV", 0.01, "-0.50 EV"},
      {-2.25, std::nullopt, 0.1, "-2.2"},
      {2.25, std::nullopt, 0.1, "2.2"},
      {0.7, std::nullopt, 1, "+1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(slider_value_text(c.value, c.unit, widgets::kNeutral, c.step, 0), c.text)
        << c.value << " step " << c.step;
}

TEST(SliderText, TemperatureFromTheReferenceStaysInRange) {
  // A value of 0 shows the reference itself, here 5000. The two rows below pass no unit and still
  // end in K, with the result held to 2000..50000.
  EXPECT_EQ(slider_value_text(0, "K", widgets::kTemperatureRef, 1, 5000), "5000 K");
  EXPECT_EQ(slider_value_text(1e6, std::nullopt, widgets::kTemperatureRef, 1, 5000), "50000 K");
  EXPECT_EQ(slider_value_text(-1e6, std::nullopt, widgets::kTemperatureRef, 1, 5000), "2000 K");
}

// The arguments are the pointer's x, the track's two ends, the lowest and highest value and the
// step. The result is optional, so the rows that dereference it rely on the pointer being near
// enough to the track.
TEST(SliderPick, PointerPositionToValue) {
  // Step 1 over -100..100 at 24.6 % of the track gives -51 (from -50.8).
  EXPECT_DOUBLE_EQ(*widgets::slider_value_at(24.6f, 0, 100, -100, 100, 1), -51.0);
  // Step 0 takes the exact position.
  EXPECT_NEAR(*widgets::slider_value_at(25.0f, 0, 100, 0, 2, 0), 0.5, 1e-6);
  // Up to 6 beyond the ends clamps; further out changes nothing.
  EXPECT_DOUBLE_EQ(*widgets::slider_value_at(105.0f, 0, 100, 0, 10, 0.5), 10.0);
  // -7 lies seven to the left of the track, one more than the margin, so there is no value and the
  // setting stays as it was.
  EXPECT_FALSE(widgets::slider_value_at(-7.0f, 0, 100, 0, 10, 0.5));
  // min = max and a zero-width track give min.
  EXPECT_DOUBLE_EQ(*widgets::slider_value_at(3.0f, 3, 3, 4, 4, 0), 4.0);
}

TEST(Icons, StrokeFollowsTheSize) {
  // The expected widths fit 0.095 times the size, held to 1.15..1.65. Size 14 gives 1.33
  // unchanged, 11 would give 1.045 and is raised, and 17.4 would give 1.653 and is cut.
  EXPECT_FLOAT_EQ(icons::stroke_width(11), 1.15f);
  EXPECT_NEAR(icons::stroke_width(14), 1.33f, 1e-6);
  EXPECT_FLOAT_EQ(icons::stroke_width(17.4f), 1.65f);
  EXPECT_FLOAT_EQ(icons::stroke_width(40), 1.65f);
}

// The vertices an icon leaves in a draw list.
std::vector<ImVec2> drawn(icons::Icon icon, ImVec2 min, ImVec2 max) {
  // A draw list needs no ImGui context, just this shared data. The tessellation error decides how
  // many segments a circle gets, so every icon is drawn here with the same value.
  ImDrawListSharedData shared;
  shared.SetCircleTessellationMaxError(0.3f);
  ImDrawList dl(&shared);
  // The reset gives the list its first draw command, which the clip rectangle and the painting
  // then work on, so it has to come first.
  dl._ResetForNewFrame();
  dl.PushClipRectFullScreen();
  icons::paint_icon(&dl, min, max, icon, IM_COL32(255, 255, 255, 255));
  std::vector<ImVec2> v;
  for (const ImDrawVert& d : dl.VtxBuffer) v.push_back(d.pos);
  return v;
}

TEST(Icons, RotationsAndRedoAreTheMirrorImages) {
  const ImVec2 a(10, 10), b(40, 40);
  // Compares two drawings as sets of points, because a mirrored icon may put out its vertices in
  // another order. Two empty drawings count as different, so an icon that draws nothing cannot
  // pass.
  const auto same_set = [](std::vector<ImVec2> x, std::vector<ImVec2> y, bool mirror) {
    if (x.size() != y.size() || x.empty()) return false;
    // Rounding to 1/64 of a point hides float noise. With coordinates up to 50 the y part stays
    // near 3200, far below the 1e6 that one step of x is worth, so two different rounded points
    // cannot share a key.
    const auto key = [](ImVec2 p) { return std::round(p.x * 64) * 1e6 + std::round(p.y * 64); };
    if (mirror)
      for (ImVec2& p : y) p.x = 50.0f - p.x;  // about the box's centre line x = 25
    std::vector<double> kx, ky;
    for (ImVec2 p : x) kx.push_back(key(p));
    for (ImVec2 p : y) ky.push_back(key(p));
    std::sort(kx.begin(), kx.end());
    std::sort(ky.begin(), ky.end());
    return kx == ky;
  };
  EXPECT_TRUE(
      same_set(drawn(icons::Icon::Reset, a, b), drawn(icons::Icon::RotateLeft, a, b), false));
  EXPECT_TRUE(
      same_set(drawn(icons::Icon::RotateLeft, a, b), drawn(icons::Icon::RotateRight, a, b), true));
  EXPECT_TRUE(same_set(drawn(icons::Icon::Undo, a, b), drawn(icons::Icon::Redo, a, b), true));
  // A box that is not square draws at its shorter side, centred.
  const std::vector<ImVec2> wide = drawn(icons::Icon::Plus, ImVec2(0, 10), ImVec2(50, 40));
  // The wide box is 50 by 30. A side of 30 centred in it spans x from 10 to 40, which is exactly
  // this square.
  const std::vector<ImVec2> square = drawn(icons::Icon::Plus, ImVec2(10, 10), ImVec2(40, 40));
  EXPECT_TRUE(same_set(wide, square, false));
}

// The rows show the limits: top space does not go under 16, the column is the window less 32 up to
// 600 (631 gives 599), and it is centred, so (1440 - 600) / 2 gives 420. The top bar's centre
// keeps 160 in a narrow window, and its search box stops at 472 in a wide one.
TEST(Layout, WelcomeColumnAndTopBarCentre) {
  EXPECT_FLOAT_EQ(welcome::top_space(900), 197.40625f);
  EXPECT_FLOAT_EQ(welcome::top_space(467), 16.0f);
  EXPECT_FLOAT_EQ(welcome::column_width(631), 599.0f);
  EXPECT_FLOAT_EQ(welcome::column_width(1440), 600.0f);
  EXPECT_FLOAT_EQ(welcome::column_left(1440), 420.0f);
  EXPECT_FLOAT_EQ(topbar::centre_width(300), 160.0f);
  EXPECT_FLOAT_EQ(topbar::search_box_width(topbar::centre_width(3000)), 472.0f);
}

}  // namespace
}  // namespace quenlory
