// Preset blending: strengths, snapping, hues, the amount rule, merging into
// existing edits, masked preset edits and the profile.
#include <gtest/gtest.h>

#include <set>

#include "contract/preset_blend.h"
#include "contract/presets.h"
#include "contract/tools.h"

namespace quenlory {
namespace {

Edit ed(std::string tool, ParamMap params, bool enabled = true) {
  Edit e = Edit::make(tool, params);
  e.enabled = enabled;
  return e;
}

Recipe with(std::vector<Edit> edits) {
  Recipe r;
  r.edits = std::move(edits);
  return r;
}

double num(const Recipe& r, std::size_t edit, std::string_view key) {
  return *r.edits.at(edit).params.find(key)->as_f64();
}

TEST(PresetBlend, StrengthScalesAndSnapsNumbers) {
  struct Case {
    std::string tool, key;
    JsonValue current, preset;
    double strength, expect;
  };
  const Case cases[] = {
      {"light", "contrast", 0, 12, 50, 6},       {"light", "contrast", 0, 12, 100, 12},
      {"light", "contrast", 0, 12, 150, 18},     {"light", "contrast", 0, 12, 200, 18},
      {"light", "contrast", 90, 100, 150, 100},  // past the range: stops at its end
      {"balance", "temp", 0, 18.6, 100, 19},     {"balance", "temp", 0, 18.6, 50, 9},
      {"light", "exposure", 0, 0.15, 50, 0.08},  {"grade", "shadowHue", 350, 10, 50, 0},
      {"grade", "shadowHue", 90, 270, 50, 0},    {"grade", "shadowHue", 90, 270, 100, 270},
      {"grade", "shadowHue", 90, 270, 150, 270}, {"grade", "shadowHue", 0, 205, 1, 205},
      {"structure", "amount", 0, 20, 50, 10},
  };
  for (const auto& c : cases) {
    Recipe r = with({ed(c.tool, ParamMap{{c.key, c.current}})});
    Recipe p = with({ed("x", {})});
    p.edits[0].tool = c.tool;
    p.edits[0].params = ParamMap{{c.key, c.preset}};
    Recipe out = presets::blend_preset(r, p, c.strength);
    ASSERT_EQ(out.edits.size(), 1u);
    EXPECT_EQ(out.edits[0].params.find(c.key)->kind(), JsonValue::Kind::Float);
    EXPECT_DOUBLE_EQ(num(out, 0, c.key), c.expect)
        << c.tool << " " << c.key << " at " << c.strength;
    EXPECT_EQ(out.edits[0].id, r.edits[0].id);
  }
}

TEST(PresetBlend, ZeroOrNegativeStrengthAppliesNothing) {
  Recipe r = with({ed("light", ParamMap{{"contrast", 5}})});
  Recipe p = with({ed("light", ParamMap{{"contrast", 50}}), ed("grain", {})});
  p.profile = Profile::Monochrome;
  EXPECT_EQ(presets::blend_preset(r, p, 0), r);
  EXPECT_EQ(presets::blend_preset(r, p, -20), r);
}

TEST(PresetBlend, AmountRuleAndWholeValues) {
  // A new tool starts from its default amount 0: amount scaled, size taken whole.
  Recipe r = with({ed("light", {})});
  Recipe grain = with({ed("grain", {})});
  grain.edits[0].params = ParamMap{{"amount", 18}, {"size", 25}};
  Recipe out = presets::blend_preset(r, grain, 50);
  ASSERT_EQ(out.edits.size(), 2u);
  EXPECT_EQ(out.edits[1].tool, "grain");
  EXPECT_EQ(out.edits[1].params, (ParamMap{{"amount", 9.0}, {"roughness", 50.0}, {"size", 25.0}}));

  // A disabled edit's values are ignored; the same edit is enabled in place.
  Recipe vignette = with({ed("light", {}), ed("vignette", ParamMap{{"amount", -60}}, false)});
  Recipe vp = with({ed("vignette", {})});
  vp.edits[0].params = ParamMap{{"amount", -24}, {"feather", 65}};
  out = presets::blend_preset(vignette, vp, 50);
  ASSERT_EQ(out.edits.size(), 2u);
  EXPECT_TRUE(out.edits[1].enabled);
  EXPECT_EQ(out.edits[1].id, vignette.edits[1].id);
  EXPECT_EQ(num(out, 1, "amount"), -12);
  EXPECT_EQ(num(out, 1, "feather"), 65);

  // A changed look starts its amount from zero; the same look blends it.
  Recipe lut = with({ed("lut", ParamMap{{"asset", "linen"}, {"amount", 100}})});
  auto look = [](std::string_view id) {
    for (const Preset& p : presets::builtin_presets())
      if (p.id == id) return p.recipe;
    ADD_FAILURE() << id;
    return Recipe{};
  };
  out = presets::blend_preset(lut, look("film-copper"), 50);
  EXPECT_EQ(*out.edits[0].params.find("asset"), JsonValue("copper"));
  EXPECT_EQ(num(out, 0, "amount"), 40);
  out = presets::blend_preset(lut, look("film-linen"), 50);
  EXPECT_EQ(num(out, 0, "amount"), 90);

  // structure is not under the rule: all of its numbers blend.
  Recipe structure = with({ed("structure", ParamMap{{"amount", 0}})});
  Recipe sp = with({ed("structure", {})});
  sp.edits[0].params = ParamMap{{"amount", 20}, {"clarity", 30}};
  out = presets::blend_preset(structure, sp, 50);
  EXPECT_EQ(num(out, 0, "amount"), 10);
  EXPECT_EQ(num(out, 0, "clarity"), 15);

  // Choices and toggles come whole at any strength.
  Recipe fp = with({ed("fog", {}), ed("bw", {})});
  fp.edits[0].params = ParamMap{{"type", "mist"}};
  fp.edits[1].params = ParamMap{{"enabled", true}};
  out = presets::blend_preset(with({ed("bw", ParamMap{{"enabled", false}})}), fp, 1);
  EXPECT_EQ(*out.edits[1].params.find("type"), JsonValue("mist"));
  EXPECT_EQ(*out.edits[0].params.find("enabled"), JsonValue(true));
  // A value of the wrong kind ends at the default.
  Recipe wrong = with({ed("light", {})});
  wrong.edits[0].params = ParamMap{{"contrast", "high"}};
  out = presets::blend_preset(with({ed("light", ParamMap{{"contrast", 40}})}), wrong, 100);
  EXPECT_EQ(num(out, 0, "contrast"), 0);
}

TEST(PresetBlend, MergingAppendingAndMasks) {
  Mask mask;
  mask.nodes.push_back(MaskNode{"n00abcd", "sky", MaskOp::Add, false, true, 100,
                                MaskShape{MaskShape::Ai{Aux::Sky}}});
  Edit masked_light = ed("light", ParamMap{{"exposure", 1}});
  masked_light.mask = mask;
  Recipe r = with({ed("color", ParamMap{{"vibrance", 10}}), masked_light});
  r.layers.emplace_back().name = "layer";
  r.geometry.angle = 3;
  r.profileAsset = "/p.dcp";

  Edit preset_masked = ed("light", {});
  preset_masked.params = ParamMap{{"contrast", 40}};
  preset_masked.mask = mask;
  Edit first = ed("grain", {});
  first.params = ParamMap{{"amount", 20}};
  Edit second = ed("grain", {});
  second.params = ParamMap{{"size", 60}};
  Edit plain_light = ed("light", {});
  plain_light.params = ParamMap{{"contrast", 10}};
  Recipe p = with({preset_masked, first, second, plain_light, ed("dehaze", {}),
                   ed("vignette", ParamMap{{"amount", -50}}, false), ed("sparkle", {})});
  p.edits.back().tool = "sparkle";

  Recipe out = presets::blend_preset(r, p, 100);
  ASSERT_EQ(out.edits.size(), 6u);
  EXPECT_EQ(out.edits[0], r.edits[0]);
  EXPECT_EQ(out.edits[1], r.edits[1]);  // the masked edit is never merged into
  // The masked preset edit is appended with a copy of its mask, blended from defaults.
  EXPECT_EQ(out.edits[2].tool, "light");
  EXPECT_EQ(out.edits[2].mask, mask);
  EXPECT_EQ(num(out, 2, "contrast"), 40);
  EXPECT_EQ(num(out, 2, "exposure"), 0);
  // Two unmasked grain edits: the second blends into the first one appended.
  EXPECT_EQ(out.edits[3].tool, "grain");
  EXPECT_EQ(num(out, 3, "amount"), 20);
  EXPECT_EQ(num(out, 3, "size"), 60);
  // An unmasked light is appended, since the recipe's only light is masked.
  EXPECT_EQ(out.edits[4].tool, "light");
  EXPECT_FALSE(out.edits[4].mask);
  EXPECT_EQ(num(out, 4, "contrast"), 10);
  // Empty params: the tool's defaults; disabled and unknown preset edits are skipped.
  EXPECT_EQ(out.edits[5].tool, "dehaze");
  EXPECT_EQ(out.edits[5].params, tools::defaults("dehaze"));
  std::set<std::string> ids;
  for (const auto& e : out.edits) ids.insert(e.id);
  EXPECT_EQ(ids.size(), 6u);
  // Layers, geometry and the profile (standard preset without asset) stay.
  EXPECT_EQ(out.layers, r.layers);
  EXPECT_EQ(out.geometry, r.geometry);
  EXPECT_EQ(out.profileAsset, r.profileAsset);

  Recipe mono;
  mono.profile = Profile::Monochrome;
  mono.profileName = "Mono";
  out = presets::blend_preset(r, mono, 10);
  EXPECT_EQ(out.profile, Profile::Monochrome);
  EXPECT_FALSE(out.profileAsset);
  EXPECT_EQ(out.profileName, "Mono");
  EXPECT_EQ(out.edits, r.edits);
}

}  // namespace
}  // namespace quenlory
