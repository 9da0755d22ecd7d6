// Reading stored recipes with repair, version migration, is_edited and the
// id counter.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "contract/recipe.h"
#include "contract/tools.h"
#include "damage.h"

namespace quenlory {
namespace {

// Builds an edit by hand instead of through Edit::make, so the parameters stay exactly as given,
// uncleaned, and no id is taken from the counter.
Edit edit_of(std::string tool, ParamMap params = {}) {
  Edit e;
  e.id = "x";
  e.tool = std::move(tool);
  e.params = std::move(params);
  return e;
}

// Calls the migration directly first, then through Recipe::sanitize, where the stored version
// decides whether it runs.
TEST(Recipe, MigratesOldBalanceTemperature) {
  struct Case {
    JsonValue temp;
    double expect;
  };
  // Integer and floating input give the same result, and the curve is not linear: 10 becomes 13.97
  // but 100 only 61.52. 1000 stops at the upper limit of 100.
  const Case cases[] = {{10, 13.97},   {100, 61.52}, {-50, -43.57}, {1, 1.5},
                        {1000, 100.0}, {0, 0.0},     {10.0, 13.97}};
  for (const auto& c : cases) {
    Edit e = edit_of("balance", ParamMap{{"temp", c.temp}});
    recipe::migrate_balance_temp(e);
    EXPECT_EQ(*e.params.find("temp"), JsonValue(c.expect)) << write_json(c.temp);
  }
  // A temperature stored as text is left as it is rather than parsed, and the tool name must match
  // exactly, so "Balance" keeps its integer 10.
  Edit text = edit_of("balance", ParamMap{{"temp", "10"}});
  recipe::migrate_balance_temp(text);
  EXPECT_EQ(*text.params.find("temp"), JsonValue("10"));
  Edit other = edit_of("Balance", ParamMap{{"temp", 10}});
  recipe::migrate_balance_temp(other);
  EXPECT_EQ(*other.params.find("temp"), JsonValue(10));

  // Through sanitize: version 1 migrates recipe and layer edits, version 2 does not.
  Recipe old;
  old.version = 1;
  old.edits.push_back(edit_of("balance", ParamMap{{"temp", 10}}));
  old.layers.emplace_back().edits.push_back(old.edits[0]);
  Recipe fixed = Recipe::sanitize(old);
  EXPECT_EQ(fixed.version, 2u);
  EXPECT_EQ(*fixed.edits[0].params.find("temp"), JsonValue(13.97));
  EXPECT_EQ(*fixed.layers[0].edits[0].params.find("temp"), JsonValue(13.97));
  // An unknown higher version is not migrated either, yet comes out as version 2. The 10 only
  // turns into a floating 10.0 through the ordinary cleaning.
  old.version = 7;
  fixed = Recipe::sanitize(old);
  EXPECT_EQ(fixed.version, 2u);
  EXPECT_EQ(*fixed.edits[0].params.find("temp"), JsonValue(10.0));
}

TEST(Recipe, SanitizeDropsUnknownToolsAndBoundsNumbers) {
  Recipe r;
  r.edits = {edit_of("light", ParamMap{{"exposure", 7}, {"foo", 1}}), edit_of("sparkle"),
             edit_of("balance")};
  Layer layer;
  layer.edits = {edit_of("sparkle")};
  layer.opacity = -5;
  layer.scale = 0;
  layer.rotate = 400;
  layer.x = 7;
  // Both layers start as copies; the second then gets values beyond the opposite limits, so
  // opacity and scale are tried at both ends.
  r.layers = {layer, layer};
  r.layers[1].opacity = 250;
  r.layers[1].scale = 1e9f;
  r.geometry.crop = {0.5f, 0.5f, 0.75f, 0.75f};
  r.geometry.quarter = 6;
  r.geometry.angle = -90;
  r.geometry.vertical = 1e30f;
  Recipe s = Recipe::sanitize(r);
  ASSERT_EQ(s.edits.size(), 2u);
  EXPECT_EQ(s.edits[0].tool, "light");
  EXPECT_EQ(s.edits[1].tool, "balance");
  EXPECT_EQ(s.edits[0].params, tools::clean_params("light", r.edits[0].params));
  EXPECT_EQ(*s.edits[0].params.find("exposure"), JsonValue(5.0));
  EXPECT_EQ(s.layers.size(), 2u);
  // Only the unknown edit goes; the layer that held it stays, now with no edits.
  EXPECT_TRUE(s.layers[0].edits.empty());
  EXPECT_EQ(s.layers[0].opacity, 0);
  EXPECT_EQ(s.layers[1].opacity, 100);
  EXPECT_EQ(s.layers[0].scale, 0.01f);
  EXPECT_EQ(s.layers[1].scale, 20);
  // Rotation is clamped, not wrapped: 400 gives 180, where wrapping would give 40. The position x
  // has no such limit at 7.
  EXPECT_EQ(s.layers[0].rotate, 180);
  EXPECT_EQ(s.layers[0].x, 7);
  // The crop is x, y, width, height. The size is kept and the origin moved back to fit: 0.5 + 0.75
  // passes 1, so x becomes 1 - 0.75 = 0.25.
  EXPECT_EQ(s.geometry.crop, (std::array<float, 4>{0.25f, 0.25f, 0.75f, 0.75f}));
  // Quarter turns wrap instead of clamping: 6 is one full turn of 4 plus 2.
  EXPECT_EQ(s.geometry.quarter, 2);
  EXPECT_EQ(s.geometry.angle, -45);
  EXPECT_EQ(s.geometry.vertical, 100);
  r.geometry.crop = {2, -1, 0, 3};
  // Width 0 is raised to 0.01 and height 3 cut to 1; the origin must then fit, so x is at most 1 -
  // 0.01 = 0.99 and y is 0.
  EXPECT_EQ(Recipe::sanitize(r).geometry.crop, (std::array<float, 4>{0.99f, 0, 0.01f, 1}));
  r.geometry.crop = {0.2f, 0.3f, NAN, NAN};
  // Sizes that are not numbers end as the full 1, which leaves no room for an offset, so the valid
  // 0.2 and 0.3 become 0 too.
  EXPECT_EQ(Recipe::sanitize(r).geometry.crop, (std::array<float, 4>{0, 0, 1, 1}));
  // Sanitizing a clean recipe changes nothing.
  EXPECT_EQ(Recipe::sanitize(s), s);
}

TEST(Recipe, FromJsonStrRepairsWhatItReads) {
  std::string text =
      R"({"version":1,"profile":"standard","edits":[{"id":"n1","tool":"balance","enabled":true,)"
      R"("params":{"temp":10}},{"id":"n1","tool":"sparkle","enabled":false,"params":{}}],)"
      R"("layers":[],"geometry":{"crop":[0,0,1,1],"aspect":"original","angle":0,"quarter":5,)"
      R"("flipX":false,"flipY":false,"vertical":0,"horizontal":0,"scaleX":0}})";
  Recipe r = Recipe::from_json_str(text);
  ASSERT_EQ(r.edits.size(), 1u);
  // The version 1 temperature is migrated and the absent tint is filled in with its default.
  EXPECT_EQ(r.edits[0].params, (ParamMap{{"temp", 13.97}, {"tint", 0.0}}));
  EXPECT_EQ(r.geometry.quarter, 1);
  // The second read must not migrate again. It does not because the repaired recipe is written as
  // version 2; at version 1 the 13.97 would be moved once more.
  EXPECT_EQ(Recipe::from_json_str(Recipe::to_json_string(r)), r);
}

TEST(Recipe, IsEdited) {
  // Applies one change to a fresh recipe, so each line below tests a single field on its own.
  auto edited = [](auto change) {
    Recipe r;
    change(r);
    return Recipe::is_edited(r);
  };
  EXPECT_FALSE(edited([](Recipe&) {}));
  EXPECT_FALSE(edited([](Recipe& r) { r.profileName = "Camera"; }));
  // Negative zero compares equal to zero, so it is no edit.
  EXPECT_FALSE(edited([](Recipe& r) { r.geometry.angle = -0.0f; }));
  // An edit counts even when it is switched off.
  EXPECT_TRUE(edited([](Recipe& r) {
    r.edits.push_back(edit_of("light"));
    r.edits[0].enabled = false;
  }));
  EXPECT_TRUE(edited([](Recipe& r) { r.layers.emplace_back(); }));
  EXPECT_TRUE(edited([](Recipe& r) { r.geometry.aspect = "free"; }));
  EXPECT_TRUE(edited([](Recipe& r) { r.profileAsset = ""; }));
  EXPECT_TRUE(edited([](Recipe& r) { r.profile = Profile::Linear; }));
  EXPECT_TRUE(edited([](Recipe& r) { r.geometry.quarter = 1; }));
  EXPECT_TRUE(edited([](Recipe& r) { r.geometry.flipY = true; }));
  EXPECT_TRUE(edited([](Recipe& r) { r.geometry.crop[2] = 0.999f; }));
  EXPECT_TRUE(edited([](Recipe& r) { r.geometry.scaleX = NAN; }));
}

// The number in an id: the leading letter is skipped and the rest read as hexadecimal. std::stoull
// throws if no hexadecimal digit follows.
std::uint64_t id_value(const std::string& id) { return std::stoull(id.substr(1), nullptr, 16); }

TEST(Recipe, NewIdsAreUniqueAndFollowTheCounter) {
  std::string first = new_id();
  EXPECT_EQ(first.size(), 7u);
  EXPECT_EQ(first[0], 'n');
  Edit e = Edit::make("light", ParamMap{{"exposure", 1}});
  // Edit::make draws exactly one id from the same counter as new_id. This holds only while no
  // other thread is taking ids.
  EXPECT_EQ(id_value(e.id), id_value(first) + 1);
  EXPECT_TRUE(e.enabled);
  EXPECT_FALSE(e.mask);
  EXPECT_EQ(e.params, tools::clean_params("light", ParamMap{{"exposure", 1}}));
  EXPECT_TRUE(Edit::make("sparkle", ParamMap{{"a", 1}}).params.empty());

  std::vector<std::string> a, b;
  auto make = [](std::vector<std::string>& out) {
    for (int i = 0; i < 1000; ++i) out.push_back(Edit::make("light", {}).id);
  };
  // std::thread copies its arguments, so std::ref is needed for the lambda to fill these vectors.
  std::thread ta(make, std::ref(a)), tb(make, std::ref(b));
  ta.join();
  tb.join();
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  // A set drops duplicates, so the full 2000 shows that no id was given out twice across the
  // threads.
  EXPECT_EQ(all.size(), 2000u);
  // Within one thread the ids only rise; gaps are fine, since the other thread takes ids in
  // between.
  for (std::size_t i = 1; i < a.size(); ++i) EXPECT_LT(id_value(a[i - 1]), id_value(a[i]));
}

TEST(Recipe, ReadingMovesTheCounterPastStoredIds) {
  // Reading the counter uses up an id, so every expectation below is relative to this one.
  std::uint64_t now = id_value(new_id());
  char stored[32];
  std::snprintf(stored, sizeof stored, "n%06llx", static_cast<unsigned long long>(now + 500));
  // One more hexadecimal digit makes the value 16 times larger plus 15. If now is 16, the layer id
  // is 516, or n000204, and the mask id n000204f is 8271, so the next new id must be 8272.
  std::string mask_id = "n" + std::string(stored + 1) + "f";  // a larger id, in a mask part
  std::string text =
      std::string(R"({"version":2,"profile":"standard","edits":[],"layers":[{"id":")") + stored +
      R"(","name":"L","kind":"photo","enabled":true,"opacity":100,"blend":"normal","x":0.5,)"
      R"("y":0.5,"scale":1,"rotate":0,"flipX":false,"edits":[{"id":"nZZ","tool":"light",)"
      R"("enabled":true,"params":{},"mask":{"nodes":[{"id":")" +
      mask_id +
      R"(","name":"p","op":"add","invert":false,"enabled":true,"opacity":100,)"
      R"("shape":["ai","sky"]}],"invert":false,"feather":0,"shift":0,"density":100}}]}],)"
      R"("geometry":{"crop":[0,0,1,1],"aspect":"original","angle":0,"quarter":0,"flipX":false,)"
      R"("flipY":false,"vertical":0,"horizontal":0,"scaleX":0}})";
  Recipe r = Recipe::from_json_str(text);
  ASSERT_EQ(r.layers.size(), 1u);
  EXPECT_EQ(id_value(new_id()), id_value(mask_id) + 1);
  // An id that is not counter-shaped moves nothing.
  reserve_id("nffffffffffffffffff");
  reserve_id("N00ffff0");
  std::uint64_t after = id_value(new_id());
  // Just one more than the id taken above, so neither reserve_id call moved the counter.
  EXPECT_EQ(after, id_value(mask_id) + 2);
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// Damaged stored text never crashes the reader, and whatever it gives back
// writes a text that reads back to the same recipe.
TEST(Recipe, DamagedTextStillReadsBack) {
  // The recipe has edits, a brush mask and a layer with its own edit, so damage can strike nested
  // parts of the text as well.
  Recipe r;
  r.profileAsset = "p";
  r.edits.push_back(Edit::make("light", ParamMap{{"exposure", 0.5}}));
  r.edits.push_back(Edit::make("curves", {}));
  Mask m;
  m.nodes.push_back(
      MaskNode{"n1", "a", MaskOp::Add, false, true, 50,
               MaskShape{MaskShape::Brush{{Stroke{{{0.1f, 0.2f}}, 0.1f, 0.5f, 1, true}}}}});
  r.edits[0].mask = m;
  r.layers.emplace_back().edits.push_back(Edit::make("grain", {}));
  const std::string text = Recipe::to_json_string(r);
  testing_damage::Damage damage(12345);
  int readable = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string t = damage(text);
    Recipe read = Recipe::from_json_str(t);
    // Text that gives back only the default recipe does not count as readable.
    if (!(read == Recipe{})) ++readable;
    std::string again = Recipe::to_json_string(read);
    // read_json reports failure instead of repairing, so the written text itself has to be well
    // formed.
    auto back = Recipe::read_json(again);
    ASSERT_TRUE(back.ok()) << t << "\n" << again << "\n" << back.error();
    ASSERT_EQ(Recipe::sanitize(*back), read) << t;
  }
  // Without this, a reader that always returned the default recipe would pass the whole loop.
  EXPECT_GT(readable, 100);
}

}  // namespace
}  // namespace quenlory
