// The colour editors' drag switch, wheel mapping and parameter access.
#include "ui/screens/develop/color_editors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenlory {
namespace {

// The cases tie view 1 to H, 2 to S and 3 to L. An active drag follows the view, but view 0 keeps
// its letter. Toggling ends an active drag; otherwise it starts with the view's letter, or S in
// view 0.
TEST(ColorMixer, DragPropertyFollowsViewsAndSwitch) {
  struct Case {
    int view;
    std::optional<char> drag, after_view, after_toggle;
  } cases[] = {
      {0, std::nullopt, std::nullopt, 'S'}, {0, 'H', 'H', std::nullopt},
      {3, 'H', 'L', std::nullopt},          {1, std::nullopt, std::nullopt, 'H'},
      {2, 'L', 'S', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editors::drag_after_view(c.view, c.drag), c.after_view) << c.view;
    EXPECT_EQ(editors::drag_after_toggle(c.view, c.drag), c.after_toggle) << c.view;
  }
}

TEST(ColorWheel, PointerToHueAndSaturation) {
  // The radius is 40, so a distance of 20 gives a saturation of 50, and a distance of 200 is held
  // at 100. Screen y grows downwards, which puts hue 90 below the centre and 270 above it.
  struct Case {
    float dx, dy;
    double hue, sat;
  } cases[] = {
      {0, 0, 0, 0},    {40, 0, 0, 100},   {200, 0, 0, 100},  // outside the ring
      {0, 20, 90, 50}, {-20, 0, 180, 50}, {0, -40, 270, 100},
  };
  for (const auto& c : cases) {
    auto [h, t] = editors::wheel_pick(c.dx, c.dy, 40);
    EXPECT_NEAR(h, c.hue, 1e-4) << c.dx << "," << c.dy;
    EXPECT_EQ(t, c.sat);
  }
  EXPECT_EQ(editors::marker_color(0, 0), (std::array<uint8_t, 3>{242, 242, 242}));
  EXPECT_EQ(editors::marker_color(120, 100), (std::array<uint8_t, 3>{0, 242, 0}));
  EXPECT_EQ(editors::ring_color(0), (std::array<uint8_t, 3>{217, 61, 61}));
  EXPECT_EQ(editors::hue_color(240), (std::array<float, 3>{0, 0, 1}));
}

TEST(ColorEditors, MissingOrWrongParamsReadTheirDefault) {
  // A text where a number is expected counts as missing, so "blend" falls back to 50.
  ParamMap p{{"blend", "x"}, {"aquaS", 12}};
  EXPECT_EQ(editors::param_value(p, "blend", 50), 50);
  EXPECT_EQ(editors::param_value(p, "aquaS", 0), 12);
  EXPECT_EQ(editors::param_value(p, "redH", 0), 0);
  // JSON has no NaN, so the key is kept with a null value instead.
  editors::write_param(p, "redH", std::nan(""));
  EXPECT_TRUE(p.find("redH")->is_null());
}

}  // namespace
}  // namespace quenlory
