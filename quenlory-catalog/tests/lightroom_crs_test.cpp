// The develop-settings text reader and its conversion into a recipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "catalog/lightroom/crs.h"
#include "recipe_probe.h"

namespace quenlory::lightroom::crs {
namespace {

// The map as sorted "name=value" entries: N number, T text, B boolean, L list.
std::string describe(const CrsSettings& s) {
  // Sorting by name makes the text independent of the order in which the settings map is walked.
  std::map<std::string, std::string> sorted;
  for (const auto& [k, v] : s) {
    // A value holds exactly one of the four types, so just one of the tests below writes to the
    // stream. The letter in front keeps the number 1 apart from the text "1".
    std::ostringstream o;
    if (auto d = std::get_if<double>(&v)) o << "N" << *d;
    if (auto t = std::get_if<std::string>(&v)) o << "T" << *t;
    if (auto b = std::get_if<bool>(&v)) o << "B" << (*b ? "true" : "false");
    if (auto l = std::get_if<std::vector<double>>(&v)) {
      o << "L";
      for (size_t i = 0; i < l->size(); ++i) o << (i ? "," : "") << (*l)[i];
    }
    sorted[k] = o.str();
  }
  std::string out;
  for (const auto& [k, v] : sorted) out += (out.empty() ? "" : " ") + k + "=" + v;
  return out;
}

TEST(CrsFromLua, ReadsTheShapesItKnowsAndStopsQuietly) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A value that is missing altogether, as in b = , ends the reading, and the entries before it
  // stay. Values that are complete but unusable, such as nil, 0x10, 1e400 or inf, are skipped and
  // the reading goes on. For a repeated name the last value wins. Tables holding anything but
  // plain numbers become the text {…}, while an empty one is an empty list. A long bracket closes
  // only at the same number of = signs, and nothing after the first table is read.
  const Case cases[] = {
      {"s = { Exposure2012 = 0.35, WhiteBalance = \"As Shot\", ToneCurvePV2012 = { 0, 0, 255, "
       "255, }, ConvertToGrayscale = false, }",
       "ConvertToGrayscale=Bfalse Exposure2012=N0.35 ToneCurvePV2012=L0,0,255,255 "
       "WhiteBalance=TAs Shot"},
      {"no table here", ""},
      {"s = {}", ""},
      {"{ a = 1; a = 2; b = 3 }", "a=N2 b=N3"},
      {"{ a = nil, b = 0x10, c = 1e400, d = \"x\", e = true, f = {1,2} }", "d=Tx e=Btrue f=L1,2"},
      {"{ a = 1, b = , c = 3 }", "a=N1"},
      {"{ a = 1, b = }", "a=N1"},
      {"{ m = { { 1 } }, e = {}, n = { x = 1 }, q = { \"s\" } }",
       "e=L m=T{\xE2\x80\xA6} n=T{\xE2\x80\xA6} q=T{\xE2\x80\xA6}"},
      {R"({ q = "a\"b\\c\n" })", "q=Ta\"b\\cn"},
      {"{ s = [==[ x ]] y ]==], t = 1 }", "s=T x ]] y  t=N1"},
      {"{ a = 1, s = [==[ never closed", "a=N1"},
      {"{ a = 1,\n-- a comment = 5\n b = -- here\n 2 }", "a=N1 b=N2"},
      {"{ a = 1 } b = 2 { c = 3 }", "a=N1"},
      {"{ 1, 2, \"x\", a = 4 }", "a=N4"},
      {"{ a = 'single' , b = 1e2 }", "a=Tsingle b=N100"},
      {"{ x = -, y = .5, z = +1, w = 1. }", "w=N1 y=N0.5 z=N1"},
      {"{ i = inf, n = nan, j = -infinity }", ""},
  };
  // The input is printed on failure, as the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(describe(crs_from_lua(c.text)), c.want) << c.text;
}

// ---- conversion ----

using test::find_edit;
using test::param;

// Runs both steps, text to settings and settings to recipe, as the tests below check only the
// final result.
Converted convert(const std::string& lua, bool crop = true) {
  return crs_to_recipe(crs_from_lua(lua), crop);
}

TEST(CrsToRecipe, ValuesOfTheTable) {
  struct Case {
    std::string lua;
    std::string tool;
    std::string name;
    double want;  // NaN: no such edit
  };
  // Temperatures are compared as a million divided by kelvin, against 5500 K: 4000 K is 250, so
  // (181.8 - 250) * 0.5 gives about -34. 2000 K would give about -159 and is held at -100. Newer
  // names win over older ones, as with Exposure2012 over Exposure. Values at their neutral
  // setting, such as Contrast = 25 or ColorNoiseReduction = 25, make no edit, and a split-toning
  // hue without saturation makes none either. In black and white the color mixer is left out.
  const Case cases[] = {
      {"{ Exposure2012 = 0.5, Exposure = 1 }", "light", "exposure", 0.5},
      {"{ Brightness = 75 }", "light", "exposure", 0.25},
      {"{ Contrast = 25 }", "light", "contrast", NAN},
      {"{ Exposure = 0, Shadows = 25 }", "light", "blacks", -30},
      {"{ Temperature = 4000 }", "balance", "temp", (181.8181818181818 - 250) * 0.5},
      {"{ Temperature = 10000 }", "balance", "temp", (181.8181818181818 - 100) * 0.5},
      {"{ Temperature = 2000 }", "balance", "temp", -100},
      {"{ Temperature = 5500, Tint = 30 }", "balance", "tint", 20.1},
      {"{ WhiteBalance = \"As Shot\", Temperature = 3000 }", "balance", "temp", NAN},
      {"{ IncrementalTemperature = 12, Temperature = 3000 }", "balance", "temp", 12},
      {"{ Sharpness = 25 }", "sharpen", "amount", 17},
      {"{ Sharpness = 0.75 }", "sharpen", "amount", 1},
      {"{ Sharpness = 40, SharpenRadius = 1, SharpenDetail = 25, SharpenEdgeMasking = 0 }",
       "sharpen", "amount", NAN},
      {"{ ColorNoiseReduction = 25 }", "denoise", "chroma", NAN},
      {"{ ColorNoiseReduction = 30 }", "denoise", "chroma", 30},
      {"{ ColorNoiseReduction = 30 }", "denoise", "luma", 0},
      {"{ SplitToningShadowHue = 200 }", "grade", "shadowHue", NAN},
      {"{ SplitToningShadowHue = 200, SplitToningShadowSaturation = 20 }", "grade", "shadowHue",
       200},
      {"{ Clarity = 30 }", "structure", "clarity", 30},
      {"{ Exposure2012 = \" +0.50 \" }", "light", "exposure", 0.5},
      {"{ Exposure2012 = \"x\" }", "light", "exposure", NAN},
      {"{ HueAdjustmentRed = 10 }", "hsl", "redH", 10},
      {"{ ConvertToGrayscale = true, HueAdjustmentRed = 10 }", "hsl", "redH", NAN},
      {"{ Treatment = \"Black & White\", GrayMixerBlue = -20 }", "bw", "blue", -20},
  };
  for (const Case& c : cases) {
    const double got = param(convert(c.lua).recipe, c.tool, c.name);
    // NaN compares unequal to everything, itself included, so the rows without an edit need their
    // own check.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.lua << " gave " << got;
    } else {
      EXPECT_NEAR(got, c.want, 1e-9) << c.lua;
    }
  }
}

TEST(CrsToRecipe, EmptySettingsAndNotes) {
  const auto empty = crs_to_recipe({}, true);
  EXPECT_EQ(empty.recipe, Recipe::make_default());
  EXPECT_TRUE(empty.notes.empty());

  struct Case {
    std::string lua;
    std::vector<std::string> notes;
  };
  // Notes appear only for settings with content: the empty list of PaintBasedCorrections and the
  // blank Look add none. Automatic white balance replaces the approximate note, even when a
  // temperature is given.
  const Case cases[] = {
      {"{ Temperature = 5500 }", {"white balance is approximate"}},
      {"{ Temperature = 1400, WhiteBalance = \"Auto\" }", {"automatic white balance"}},
      {"{ MaskGroupBasedCorrections = { { a = 1 } }, RetouchInfo = \"x\", Look = \" \" }",
       {"masks", "spot removal"}},
      {"{ PaintBasedCorrections = {}, RGBTable = \"abc\", LensProfileEnable = 1 }",
       {"look profile", "lens profile"}},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.lua).notes, c.notes) << c.lua;
  // The approximate note stays even when the edit is dropped as neutral.
  const auto neutral = convert("{ Temperature = 5500 }").recipe;
  // 5500 K is the reference itself, so its shift is zero and no balance edit remains.
  EXPECT_EQ(find_edit(neutral, "balance"), nullptr);
  const auto bw = convert("{ ConvertToGrayscale = true }").recipe;
  ASSERT_NE(find_edit(bw, "bw"), nullptr);
  // The switch alone is enough for a black-and-white edit, without any mixer value.
  EXPECT_EQ(*find_edit(bw, "bw")->params.find("enabled"), JsonValue(true));
}

TEST(CrsToRecipe, Curves) {
  // Prints the points of the rgb curve with five decimals, or "none" when there is no curves edit.
  // It takes for granted that each point is an array of two numbers.
  auto rgb = [](const std::string& lua) -> std::string {
    const Converted c = convert(lua);
    const Edit* e = find_edit(c.recipe, "curves");
    if (!e) return "none";
    const JsonValue* v = e->params.find("rgb");
    std::string out;
    for (const JsonValue& p : *v->as_array()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "[%.5f,%.5f]", *(*p.as_array())[0].as_f64(),
                    *(*p.as_array())[1].as_f64());
      out += buf;
    }
    return out;
  };
  // A straight line from corner to corner changes nothing and is dropped.
  EXPECT_EQ(rgb("{ ToneCurvePV2012 = { 0, 0, 255, 255 } }"), "none");
  // Points are divided by 255: 128 becomes 0.50196 and 140 becomes 0.54902.
  EXPECT_EQ(rgb("{ ToneCurvePV2012 = { 0, 0, 128, 140, 255, 255 } }"),
            "[0.00000,0.00000][0.50196,0.54902][1.00000,1.00000]");
  // Five numbers do not form pairs, so the whole curve is refused and not just its last point.
  EXPECT_EQ(rgb("{ ToneCurvePV2012 = { 0, 0, 128, 140, 255 } }"), "none");
  // Points are sorted by input. The one at 0.01 lies almost on the one at 0 and is dropped, which
  // leaves 20 / 255 and 200 / 255.
  EXPECT_EQ(rgb("{ ToneCurve = { 255, 200, 0, 20, 0.01, 90 } }"),
            "[0.00000,0.07843][1.00000,0.78431]");
}

TEST(CrsToRecipe, CropAndGeometry) {
  struct Case {
    std::string lua;
    bool with_crop;
    // Left, top, width and height, unlike the four edges in the settings.
    std::array<float, 4> crop;
    std::string aspect;
    float angle;
  };
  // A width of 0.52 - 0.5 = 0.02 is widened to the minimum of 0.05. The two angles add up to 50
  // and are held at 45; a rotation makes the aspect free even with a full frame. HasCrop = false
  // and a caller that wants no crop both leave the geometry at its defaults.
  const Case cases[] = {
      {"{ CropLeft = 0, CropTop = 0, CropRight = 1, CropBottom = 1, CropAngle = 0 }",
       true,
       {0, 0, 1, 1},
       "original",
       0},
      {"{ CropLeft = 0.5, CropTop = 0.1, CropRight = 0.52, CropBottom = 0.9 }",
       true,
       {0.5f, 0.1f, 0.05f, 0.8f},
       "free",
       0},
      {"{ CropLeft = 0, CropTop = 0, CropRight = 1, CropBottom = 1, CropAngle = 40, "
       "PerspectiveRotate = 10 }",
       true,
       {0, 0, 1, 1},
       "free",
       45},
      {"{ HasCrop = false, CropLeft = 0.2, CropTop = 0, CropRight = 1, CropBottom = 1 }",
       true,
       {0, 0, 1, 1},
       "original",
       0},
      {"{ CropLeft = 0.2, CropTop = 0, CropRight = 1, CropBottom = 1 }",
       false,
       {0, 0, 1, 1},
       "original",
       0},
  };
  for (const Case& c : cases) {
    const Geometry g = convert(c.lua, c.with_crop).recipe.geometry;
    // The edges are subtracted and stored as floats, so they match only within a tolerance.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.crop[i], c.crop[i], 1e-6) << c.lua;
    EXPECT_EQ(g.aspect, c.aspect) << c.lua;
    EXPECT_EQ(g.angle, c.angle) << c.lua;
  }
}

}  // namespace
}  // namespace quenlory::lightroom::crs
