// "Auto": the statistics of the base, the values made from them, their
// writing into the edits, and the button's one undo step on a real catalog.
#include <cmath>

#include "ui/screens/develop/auto_tone.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using auto_tone::Values;

// `n` pixels of grey `v`, then `m` of grey `w`.
std::vector<uint8_t> greys(size_t n, uint8_t v, size_t m = 0, uint8_t w = 0) {
  // Grows the buffer one opaque RGBA pixel at a time, so the result holds 4 * (n + m) bytes. With
  // the default m of 0 the second grey is not used.
  std::vector<uint8_t> px;
  for (size_t i = 0; i < n + m; ++i) {
    const uint8_t g = i < n ? v : w;
    px.insert(px.end(), {g, g, g, 255});
  }
  return px;
}

// Looks a name up by linear search. A missing name records a failure without stopping the test and
// returns NAN, which compares unequal to any number, so the caller's own expectation fails as
// well.
double value(const Values& values, const std::string& name) {
  for (const auto& [k, v] : values)
    if (k == name) return v;
  ADD_FAILURE() << name;
  return NAN;
}

TEST(AutoTone, FactsAndValuesOnTheCases) {
  EXPECT_FALSE(auto_tone::facts({}, false));
  std::vector<uint8_t> hidden = greys(4, 200);
  // Starts at index 3 and steps by 4, which touches the alpha bytes alone. The grey stays at 200,
  // so it is the alpha that makes the facts empty.
  for (size_t i = 3; i < hidden.size(); i += 4) hidden[i] = 0;
  EXPECT_FALSE(auto_tone::facts(hidden, false));  // alpha 0 is not measured

  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
    double exposure;
  };
  // The exposures are expected results in steps of 0.05. Two of the dark cases differ only in
  // their greys and bright tops: 100 pixels of 20 reach the cap of 3.0, while 90 of 30 with 10 of
  // 235 stop at 2.0.
  const Case cases[] = {
      {"middle already right", greys(100, 118), 0.0},
      {"dark: the +3 cap", greys(100, 20), 3.0},
      {"dark with bright tops: the headroom rule", greys(90, 30, 10, 235), 2.0},
      {"all clipped: 1.15 times the darkening", greys(100, 255), -2.35},
  };
  for (const Case& c : cases) {
    auto f = auto_tone::facts(c.pixels, false);
    ASSERT_TRUE(f) << c.what;
    const auto [light, color] = auto_tone::auto_values(*f);
    const double ev = value(light, "exposure");
    EXPECT_NEAR(ev, c.exposure, 1e-9) << c.what;
    // std::remainder measures the signed distance to the nearest multiple, so a value a hair under
    // a step still gives nearly 0, where fmod would give nearly 0.05. For example, -2.35 is 47
    // steps down.
    EXPECT_NEAR(std::remainder(ev, 0.05), 0.0, 1e-9) << c.what;
    EXPECT_EQ(value(color, "saturation"), 0.0);
  }
  auto grey = auto_tone::facts(greys(100, 118), false);
  EXPECT_EQ(grey->clipped, 0.0);
  // With a single grey in the picture the percentiles fall on the same value, which is also why
  // the contrast below gets its figure for no spread.
  EXPECT_EQ(grey->p50, grey->p5);
  EXPECT_EQ(value(auto_tone::auto_values(*grey).second, "vibrance"), 24.0);  // dull: up to +24
  EXPECT_EQ(value(auto_tone::auto_values(*grey).first, "contrast"), 40.0);   // no spread at all

  std::vector<uint8_t> red;
  // Pure red is the opposite of the grey case: a strong chroma turns the vibrance negative instead
  // of raising it.
  for (int i = 0; i < 64; ++i) red.insert(red.end(), {255, 0, 0, 255});
  auto colourful = auto_tone::facts(red, false);
  EXPECT_GT(colourful->chroma, 0.13);
  EXPECT_EQ(value(auto_tone::auto_values(*colourful).second, "vibrance"), -12.0);
}

TEST(AutoTone, BalanceFromTheCast) {
  struct Case {
    std::optional<std::pair<double, double>> cast;
    double temp, tint;
  };
  // In the last two cases both halves of the pair are scaled and then rounded to whole numbers: 10
  // * 0.9 is 9, -10 * 0.85 is -8.5 and becomes -9, and 4 * 0.85 is 3.4 and becomes 3.
  const Case cases[] = {
      {std::nullopt, 0, 0},
      {std::pair{2.0, 2.0}, 0, 0},     // under 3: no cast
      {std::pair{10.0, -5.0}, 9, -5},  // 0.9; -4.5 rounds away from zero
      {std::pair{-10.0, 4.0}, -9, 3},  // 0.85 for both when the temperature is negative
  };
  for (const Case& c : cases) {
    const Values v = auto_tone::balance_values(c.cast);
    EXPECT_EQ(value(v, "temp"), c.temp);
    EXPECT_EQ(value(v, "tint"), c.tint);
  }
}

TEST(AutoTone, WritesIntoUnmaskedEditsAndSkipsZeroGroups) {
  std::vector<Edit> edits;
  // The masked edit uses the same tool as a group below and comes first, so a search by tool name
  // alone would wrongly pick it.
  Edit masked = Edit::make("light", {});
  masked.mask = Mask{};
  edits.push_back(masked);
  // A group is skipped only when its values are zero throughout. The light group keeps its
  // contrast of 0.0 because its exposure is 0.5.
  const std::vector<auto_tone::Group> groups = {
      {"balance", {{"temp", 0.0}, {"tint", 0.0}}},
      {"light", {{"exposure", 0.5}, {"contrast", 0.0}}},
      {"color", {{"vibrance", 0.0}, {"saturation", 0.0}}}};
  EXPECT_TRUE(auto_tone::auto_tone(edits, groups));
  ASSERT_EQ(edits.size(), 2u);  // the masked light edit left alone, no balance or colour
  EXPECT_EQ(edits[0], masked);
  EXPECT_EQ(edits[1].tool, "light");
  EXPECT_EQ(edits[1].params.find("exposure")->as_f64(), 0.5);
  // The return value tells whether the edits changed. Repeating the same groups has to give false,
  // or a second press would count as a new step.
  EXPECT_FALSE(auto_tone::auto_tone(edits, groups));  // the same values again
  EXPECT_EQ(auto_tone::collect_params(edits).as_array()->size(), 2u);
}

TEST(AutoTone, BaseSizes) {
  // The long side is brought down to 256 and the short one follows: 4000 * 256 / 6000 is 170.67,
  // rounded to 171. Sizes already below 256 are not enlarged, but a side under 16 is raised to 16,
  // as with 10 * 256 / 4000 = 0.64.
  EXPECT_EQ(auto_tone::base_size(6000, 4000), (std::pair<uint32_t, uint32_t>{256, 171}));
  EXPECT_EQ(auto_tone::base_size(100, 50), (std::pair<uint32_t, uint32_t>{100, 50}));
  EXPECT_EQ(auto_tone::base_size(4000, 10), (std::pair<uint32_t, uint32_t>{256, 16}));
  EXPECT_EQ(auto_tone::base_size(1, 1), (std::pair<uint32_t, uint32_t>{16, 16}));
}

class AutoButton : public test_ui::AppOnCatalog {};

TEST_F(AutoButton, NothingBeforeTheBaseThenOneStepForTwoPresses) {
  picture("dark.jpg", "-size 96x64 gradient:'#101010-#303060'");
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  build();
  // Waits for the source texture first, so that the refusal below comes from the missing base and
  // not from a picture that is still loading.
  ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  const std::string id = std::to_string(*app->active_photo);
  // Runs the query again on each call, so the same lambda gives the count before and after the
  // presses.
  const auto rows = [&] { return sql("SELECT count(*) FROM history WHERE photo=" + id); };
  const std::string before = rows();
  const std::string stored = sql("SELECT json FROM recipe WHERE photo=" + id);
  app->apply_auto_adjust();  // no base yet
  EXPECT_TRUE(app->recipe.edits.empty());
  EXPECT_EQ(rows(), before);

  // Rendering is what fills the base. Its width of 96 is the picture's own, since 96 is under the
  // limit of 256.
  app->render_gpu_with();
  ASSERT_TRUE(app->develop.auto_base.valid);
  EXPECT_EQ(app->develop.auto_base.photo, app->active_photo);
  EXPECT_EQ(app->develop.auto_base.width, 96u);
  app->apply_auto_adjust();
  // The second press computes the values already in the recipe, so it must add no second history
  // row.
  app->apply_auto_adjust();
  ASSERT_FALSE(app->recipe.edits.empty());
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo=" + id + " ORDER BY id DESC LIMIT 1"),
            "Auto adjust");
  EXPECT_NE(sql("SELECT json FROM recipe WHERE photo=" + id), stored);
  // A later light edit overwrites the flag, and a missing or non-numeric exposure counts as 0.
  bool light = false;
  for (const Edit& e : app->recipe.edits)
    if (e.tool == "light") light = e.params.find("exposure")->as_f64().value_or(0) > 0;
  EXPECT_TRUE(light);  // a dark photo is brightened
}

}  // namespace
}  // namespace quenlory
