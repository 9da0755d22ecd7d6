// Crop geometry against the engine's containment test, and the tilt and
// crop searches on pictures drawn by ImageMagick.
#include "ui/screens/develop/crop_math.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/geometry.h"
#include "shell_helpers.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::run;
using test_shell::sq;

// The table pairs aspect text with the width over height it must give, an empty optional meaning
// the text is refused. Two entries are about float range: 1e39 is too large for a float, and in
// 1:1e-45 both parts fit, yet the quotient overflows to infinity.
TEST(CropRatio, OnlyWholeFinitePositivePartsCount) {
  Geometry g;
  struct Case {
    const char* aspect;
    std::optional<float> ratio;
  } cases[] = {{"3:2", 1.5f}, {"16:9", 16.0f / 9}, {"2.5:1", 2.5f}, {"0:5", {}},
               {"x:y", {}},   {"inf:1", {}},       {"1e39:1", {}},  {"nan:1", {}},
               {"-3:2", {}},  {"3:", {}},          {":2", {}},      {"3:2x", {}},
               {"3x:2", {}},  {"free", {}},        {"", {}},        {"1:1e-45", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aspect);
    auto r = crop_math::ratio_of(c.aspect, g, 6000, 4000);
    // This must stop the test on a mismatch, because the comparison below dereferences c.ratio
    // once r holds a value.
    ASSERT_EQ(r.has_value(), c.ratio.has_value());
    if (r) {
      EXPECT_NEAR(*r, *c.ratio, 1e-6);
    }
  }
  // One quarter turn exchanges the sides, so the same 6000 x 4000 photo now has an original ratio
  // of 4000 / 6000, about 0.667, where the unturned one gives 1.5.
  g.quarter = 1;
  EXPECT_NEAR(*crop_math::ratio_of("original", g, 6000, 4000), 4000.0f / 6000, 1e-6);
}

// Text that names no ratio is still stored in the result, but the crop must come back bit for bit,
// so the comparison is exact.
TEST(CropRatio, NoRatioKeepsTheCropFree) {
  Geometry g;
  g.crop = {0.1f, 0.2f, 0.5f, 0.3f};
  for (const char* aspect : {"inf:1", "1e39:1", "0:5", "x:y"}) {
    auto out = crop_math::with_ratio(g, 6000, 4000, aspect);
    EXPECT_EQ(out.crop, g.crop) << aspect;
    EXPECT_EQ(out.aspect, aspect);
  }
}

TEST(CropRatio, ThreeTwoOnPortraitIsFullWidth) {
  // The full 4000 px width at 3:2 needs 4000 / 1.5 = 2667 px of height, which is 0.444 of 6000.
  // Centring that leaves (1 - 0.444) / 2 = 0.278 above it.
  auto g = crop_math::with_ratio(Geometry{}, 4000, 6000, "3:2");
  EXPECT_NEAR(g.crop[0], 0.0f, 1e-3);
  EXPECT_NEAR(g.crop[1], 0.278f, 1e-3);
  EXPECT_NEAR(g.crop[2], 1.0f, 1e-3);
  EXPECT_NEAR(g.crop[3], 0.444f, 1e-3);
}

TEST(CropSwap, OriginalBecomesPixelRatioAndPairsExchange) {
  // A default Geometry counts as an original crop. It has no pair of numbers to exchange, so the
  // swap writes the photo's own pixel sides in reverse order.
  auto g = crop_math::swap_ratio(Geometry{}, 6000, 4000);
  EXPECT_EQ(g.aspect, "4000:6000");
  // Crop sides are fractions of different lengths, so they are multiplied back to pixels before
  // their ratio is taken.
  EXPECT_NEAR(g.crop[2] * 6000 / (g.crop[3] * 4000), 4000.0 / 6000, 1e-3);
  Geometry wide;
  wide.aspect = "16:9";
  EXPECT_EQ(crop_math::swap_ratio(wide, 6000, 4000).aspect, "9:16");
  // A free crop keeps its text and turns its shape.
  Geometry free;
  free.aspect = "free";
  free.crop = {0, 0, 1, 0.5f};
  auto s = crop_math::swap_ratio(free, 6000, 4000);
  EXPECT_EQ(s.aspect, "free");
  // The free crop starts as 6000 x 2000 px, a 3:1 shape, and must come out as 1:3.
  EXPECT_NEAR(s.crop[2] * 6000 / (s.crop[3] * 4000), 1.0 / 3, 1e-3);
  // A shape turned on its side may no longer fit where it was, so the swap also has to keep it
  // within the photo.
  EXPECT_TRUE(geometry::inside(s, 6000, 4000, s.crop));
}

// A turn has to carry along what is tied to an axis: the crop, the aspect pair, the flips and the
// two perspective values. Leaving one behind would show up either in the single right turn or
// after four turns, which must end at the starting geometry.
TEST(CropTurn, FourTurnsEachWayComeBack) {
  Geometry g;
  g.crop = {0.1f, 0.2f, 0.3f, 0.4f};
  g.aspect = "3:2";
  g.flipX = true;
  g.vertical = 0.2f;
  g.horizontal = -0.1f;
  g.scaleX = 0.3f;
  auto right = crop_math::turn(g, +1);
  EXPECT_EQ(right.quarter, 1);
  EXPECT_EQ(right.aspect, "2:3");
  EXPECT_TRUE(right.flipY);
  // A right turn maps (vertical, horizontal) to (horizontal, -vertical). From (0.2, -0.1) the
  // steps are (-0.1, -0.2), (-0.2, 0.1), (0.1, 0.2) and back to (0.2, -0.1), so a wrong sign would
  // break the round trip below.
  EXPECT_FLOAT_EQ(right.vertical, -0.1f);
  EXPECT_FLOAT_EQ(right.horizontal, -0.2f);
  // The quarter count wraps, so one left turn from 0 is stored as 3 and not as -1.
  EXPECT_EQ(crop_math::turn(Geometry{}, -1).quarter, 3);
  for (int d : {+1, -1}) {
    auto t = g;
    for (int i = 0; i < 4; ++i) t = crop_math::turn(t, d);
    // The crop is compared with a tolerance because repeated float arithmetic on the fractions can
    // leave rounding errors.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.crop[i], g.crop[i], 1e-6);
    EXPECT_EQ(t.quarter, g.quarter);
    EXPECT_EQ(t.aspect, g.aspect);
    EXPECT_EQ(t.flipX, g.flipX);
    EXPECT_EQ(t.flipY, g.flipY);
    EXPECT_FLOAT_EQ(t.vertical, g.vertical);
    EXPECT_FLOAT_EQ(t.horizontal, g.horizontal);
    EXPECT_FLOAT_EQ(t.scaleX, g.scaleX);
  }
}

TEST(CropMove, StopsAtTheFrameAndAtTheTurnedPhoto) {
  Geometry g;
  crop_math::Rect c{0.2f, 0.2f, 0.5f, 0.5f};
  // A crop 0.5 wide can start no further right than 1 - 0.5 = 0.5, and no higher than 0. The move
  // is cut to those limits while the size stays as it was.
  auto m = crop_math::move_crop(g, 6000, 4000, c, 0.9f, -0.9f);
  EXPECT_NEAR(m[0], 0.5f, 1e-6);
  EXPECT_NEAR(m[1], 0.0f, 1e-6);
  EXPECT_EQ(m[2], c[2]);
  g.angle = 8;
  // The start crop is settled first, so the move begins from a rectangle that already fits inside
  // the photo turned by 8 degrees.
  auto settled = geometry::settle(g, 6000, 4000, {0.3f, 0.3f, 0.4f, 0.4f});
  auto moved = crop_math::move_crop(g, 6000, 4000, settled, 0.5f, 0.5f);
  EXPECT_TRUE(geometry::inside(g, 6000, 4000, moved));
  EXPECT_GT(moved[0], settled[0]);
  EXPECT_GT(moved[1], settled[1]);
  // On a turned photo the slanted edge stops the crop before the frame does, so its right side
  // stays short of 1.
  EXPECT_LT(moved[0] + moved[2], 1.0f);
  EXPECT_EQ(moved[2], settled[2]);
  EXPECT_EQ(moved[3], settled[3]);
}

TEST(CropSize, SmallestSizeRatioAndReach) {
  Geometry g;
  g.aspect = "free";
  // The two ones choose the corner being dragged, here the right and bottom sides. A pull of -0.9
  // would make the width 0.5 - 0.9 = -0.4, so the size stops at the floor of 0.03.
  auto tiny = crop_math::size_crop(g, 6000, 4000, {0.2f, 0.2f, 0.5f, 0.5f}, 1, 1, -0.9f, -0.9f);
  EXPECT_NEAR(tiny[2], 0.03f, 1e-6);
  EXPECT_NEAR(tiny[3], 0.03f, 1e-6);
  EXPECT_NEAR(tiny[0], 0.2f, 1e-6);  // the left edge stays put
  g.aspect = "1:1";
  // The start is square in pixels: 0.3 x 6000 and 0.45 x 4000 are both 1800. The pull is uneven,
  // 600 px across and 80 px down, yet the result must stay square to within one pixel.
  auto sq1 = crop_math::size_crop(g, 6000, 4000, {0.2f, 0.2f, 0.3f, 0.45f}, 1, 1, 0.1f, 0.02f);
  EXPECT_NEAR(sq1[2] * 6000, sq1[3] * 4000, 1.0);
  g.aspect = "free";
  g.angle = 6;
  auto start = geometry::settle(g, 6000, 4000, {0.3f, 0.3f, 0.3f, 0.3f});
  // A pull far past the frame has to grow the crop as far as the turned photo allows, with the
  // left edge fixed, and not be refused altogether.
  auto far = crop_math::size_crop(g, 6000, 4000, start, 1, 1, 2.0f, 2.0f);
  EXPECT_TRUE(geometry::inside(g, 6000, 4000, far));
  EXPECT_GT(far[2], start[2]);
  EXPECT_NEAR(far[0], start[0], 1e-6);
}

// An ImageMagick drawing read back as RGBA 8-bit.
struct Drawing {
  // Four bytes per pixel with no header, so the sides have to be kept next to the bytes.
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
};

// The caller states the size that args will produce, since raw output does not carry it. The
// process id in the folder name keeps test programs running at the same time apart, and the folder
// is removed once the bytes are in memory.
Drawing draw(const std::string& args, uint32_t width, uint32_t height) {
  auto dir = fs::temp_directory_path() / ("crop-math-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto raw = dir / "d.raw";
  run("convert " + args + " -depth 8 rgba:" + sq(raw.string()) + " 2>&1");
  auto bytes = test_shell::read_file(raw);
  fs::remove_all(dir);
  Drawing d{std::vector<uint8_t>(bytes.begin(), bytes.end()), width, height};
  // A failed convert or a wrong size shows up here as a wrong byte count. EXPECT is used because
  // ASSERT returns without a value and would not compile in a function that returns one.
  EXPECT_EQ(d.rgba.size(), size_t{width} * height * 4) << args;
  return d;
}

// Turned by `degrees` and cut to 512 x 340 so no corner of the turn shows.
std::string turned(const std::string& body, double degrees) {
  // The edge pixels are repeated outward so the turn brings in no foreign background colour, and
  // the blur comes after it to soften the turned edges. Without +repage the crop's offset would
  // stay attached to the image.
  return body + " -virtual-pixel Edge -distort SRT " + std::to_string(degrees) +
         " -blur 0x1.5 -gravity center -crop 512x340+0+0 +repage";
}

// A level picture and one without lines must stay distinguishable: the first gives a tilt of 0,
// the second gives no value. A line at 20 degrees also gives no value, as it lies beyond the limit
// of 12 passed to the search.
TEST(FindTilt, HorizonsVerticalsFamiliesAndFlat) {
  const std::string horizon =
      "-size 800x600 xc:'#d0d8e0' -fill '#303030' -draw 'rectangle 0,300 800,600'";
  const std::string verticals =
      "-size 800x600 xc:'#d0d8e0' -fill '#303030' -draw 'rectangle 200,0 330,600' "
      "-draw 'rectangle 480,0 560,600'";
  struct Case {
    const char* name;
    std::string args;
    std::optional<float> tilt;
  } cases[] = {
      {"horizon", turned(horizon, 3), 3.0f},
      {"verticals", turned(verticals, 3), 3.0f},
      {"level", turned(horizon, 0), 0.0f},
      {"past the largest angle", turned(horizon, 20), {}},
      {"flat grey", "-size 512x340 xc:'#808080'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = draw(c.args, 512, 340);
    auto tilt = crop_math::find_tilt(d.rgba, d.width, d.height, 12);
    ASSERT_EQ(tilt.has_value(), c.tilt.has_value()) << (tilt ? *tilt : 0);
    if (tilt) {
      EXPECT_NEAR(*tilt, *c.tilt, 0.1);
    }
  }
  // Two families: long edges at 2 degrees outweigh one short edge at -6.
  auto two = draw(turned("-size 800x600 xc:'#d0d8e0' -fill '#303030' "
                         "-draw 'rectangle 0,300 800,600' -draw 'rectangle 0,120 800,180'",
                         2) +
                      " -fill '#909090' -draw 'polygon 200,60 330,46 330,70 200,84'",
                  512, 340);
  // The short edge falls 14 px over 130, about -6 degrees, so it is within the limit and really
  // competes. With a tolerance of 0.1, an average of the two families would fail.
  auto tilt = crop_math::find_tilt(two.rgba, two.width, two.height, 12);
  ASSERT_TRUE(tilt);
  EXPECT_NEAR(*tilt, 2.0f, 0.1);
}

TEST(SuggestCrops, FlatGivesNothing) {
  auto flat = draw("-size 512x340 xc:'#808080'", 512, 340);
  EXPECT_TRUE(
      crop_math::suggest_crops(flat.rgba, flat.width, flat.height, Geometry{}, 6000, 4000).empty());
}

TEST(SuggestCrops, SubjectOnAThirdStaysInsideEveryCrop) {
  // A red disc at one third of a grey landscape.
  auto d =
      draw("-size 512x340 xc:'#707070' -fill '#d02020' -draw 'circle 170,113 170,143'", 512, 340);
  // The second pass tilts the geometry by 9 degrees, so suggestions must also fit inside the
  // turned photo and not just the frame.
  for (float angle : {0.0f, 9.0f}) {
    Geometry g;
    g.angle = angle;
    auto list = crop_math::suggest_crops(d.rgba, d.width, d.height, g, 6000, 4000);
    ASSERT_FALSE(list.empty());
    EXPECT_LE(list.size(), 3u);
    for (const auto& s : list) {
      SCOPED_TRACE(s.ratio);
      EXPECT_TRUE(s.ratio == "original" || s.ratio == "16:9" || s.ratio == "1:1" ||
                  s.ratio == "4:5");
      EXPECT_TRUE(geometry::inside(g, 6000, 4000, s.crop));
      // The disc's centre, at 170 / 512 and 113 / 340, or about 0.332 both ways, has to lie
      // between the crop's edges. These four checks cover the centre, not the whole disc.
      EXPECT_LE(s.crop[0], 170.0f / 512);
      EXPECT_GE(s.crop[0] + s.crop[2], 170.0f / 512);
      EXPECT_LE(s.crop[1], 113.0f / 340);
      EXPECT_GE(s.crop[1] + s.crop[3], 113.0f / 340);
      // A crop in the original ratio that keeps more than 0.97 of the width would be almost the
      // whole photo again, so it must not be offered.
      EXPECT_FALSE(s.ratio == "original" && s.crop[2] > 0.97f);
    }
  }
  // A square photo uses the portrait list.
  auto sq_list = crop_math::suggest_crops(d.rgba, d.width, d.height, Geometry{}, 4000, 4000);
  for (const auto& s : sq_list) EXPECT_NE(s.ratio, "16:9");
}

}  // namespace
}  // namespace quenlory
