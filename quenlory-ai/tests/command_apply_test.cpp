// Commands written into recipes with existing, disabled and masked edits,
// starting over, and the one-call form the agent server uses.
#include <gtest/gtest.h>

#include "ai/coach.h"
#include "ai/command.h"

namespace quenlory::command {
namespace {

// A request that fails to parse is recorded as a test failure and yields an empty result, so the
// caller can go on without reading a value that is not there.
Understood parsed(std::string_view text, const Recipe& recipe) {
  auto result = parse_command(text, recipe);
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(result).value() : Understood{};
}

// Parsing reads the recipe's present values, so a second run continues from what the first one
// wrote.
void run(Recipe& recipe, std::string_view text) { apply_understood(recipe, parsed(text, recipe)); }

// The parameter must be present and numeric, because both lookups are dereferenced unchecked.
double number(const Edit& edit, std::string_view name) { return *edit.params.find(name)->as_f64(); }

// Builds a mask of one part with a fresh id; feather and density keep their defaults.
Mask shape_mask(MaskShape shape, bool invert = false) {
  MaskNode node;
  node.id = new_id();
  node.name = "Part";
  node.shape = std::move(shape);
  Mask mask;
  mask.nodes.push_back(std::move(node));
  mask.invert = invert;
  return mask;
}

// The stored 40 of a disabled edit does not count: the change starts at 0 and ends at 16, not 56.
// The edit is switched on and reused, so the list does not grow.
TEST(ApplyCommand, DisabledEditIsEnabledFromTheDefault) {
  Recipe r;
  r.edits.push_back(Edit::make("balance", ParamMap{{"temp", 40.0}}));
  r.edits[0].enabled = false;
  auto u = parsed("warmer", r);
  EXPECT_EQ(u.lines, std::vector<std::string>{"Temperature 0 → 16"});
  apply_understood(r, u);
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_TRUE(r.edits[0].enabled);
  EXPECT_EQ(number(r.edits[0], "temp"), 16);
}

// 0.25 plus the step of 0.4 gives 0.65 in the first edit.
TEST(ApplyCommand, FirstOfTwoPlainEditsChanges) {
  Recipe r;
  r.edits.push_back(Edit::make("light", ParamMap{{"exposure", 0.25}}));
  r.edits.push_back(Edit::make("light", ParamMap{{"exposure", 1.0}}));
  run(r, "brighter");
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_DOUBLE_EQ(number(r.edits[0], "exposure"), 0.65);
  EXPECT_EQ(number(r.edits[1], "exposure"), 1);
}

TEST(ApplyCommand, OtherMasksNeverMatch) {
  Recipe r;
  Edit brush = Edit::make("light", ParamMap{{"exposure", 1.0}});
  brush.mask = shape_mask({MaskShape::Brush{}});
  r.edits.push_back(brush);
  Edit subject = Edit::make("light", {});
  subject.mask = shape_mask({MaskShape::Ai{Aux::Subject}});
  r.edits.push_back(subject);
  Edit empty_mask = Edit::make("balance", ParamMap{{"temp", 10.0}});
  empty_mask.mask = Mask{};
  r.edits.push_back(empty_mask);

  run(r, "brighter");
  // Both light edits carry a mask with parts, so the request for the whole picture appends a plain
  // edit at index 3, starting from 0.
  ASSERT_EQ(r.edits.size(), 4u);
  EXPECT_EQ(r.edits[0], brush);
  EXPECT_FALSE(r.edits[3].mask.has_value());
  EXPECT_DOUBLE_EQ(number(r.edits[3], "exposure"), 0.4);

  // The subject mask is not inverted, so the background gets its own edit.
  run(r, "darker background");
  ASSERT_EQ(r.edits.size(), 5u);
  EXPECT_EQ(r.edits[1], subject);
  const Mask& bg = *r.edits[4].mask;
  EXPECT_TRUE(bg.invert);
  EXPECT_EQ(bg.feather, 4);
  ASSERT_EQ(bg.nodes.size(), 1u);
  EXPECT_EQ(bg.nodes[0].name, "Background");
  EXPECT_EQ(std::get<MaskShape::Ai>(bg.nodes[0].shape.v).target, Aux::Subject);

  // A mask without parts counts as no mask.
  run(r, "warmer");
  ASSERT_EQ(r.edits.size(), 5u);
  // 10 + 16 = 26, written into the existing edit at index 2.
  EXPECT_EQ(number(r.edits[2], "temp"), 26);
}

TEST(ApplyCommand, AreaEditIsCreatedOnceThenReused) {
  Recipe r;
  run(r, "brighter sky");
  ASSERT_EQ(r.edits.size(), 1u);
  // This reference and the node below point into the recipe's vectors, so they are read before the
  // next apply, which may change them.
  const Edit& sky = r.edits[0];
  EXPECT_EQ(sky.tool, "light");
  ASSERT_TRUE(sky.mask.has_value());
  EXPECT_EQ(sky.mask->feather, 6);
  EXPECT_FALSE(sky.mask->invert);
  EXPECT_EQ(sky.mask->density, 100);
  ASSERT_EQ(sky.mask->nodes.size(), 1u);
  const MaskNode& node = sky.mask->nodes[0];
  EXPECT_EQ(node.name, "Sky");
  EXPECT_EQ(node.opacity, 100);
  EXPECT_TRUE(node.enabled);
  EXPECT_NE(node.id, sky.id);
  EXPECT_EQ(node.id.size(), 7u);
  EXPECT_EQ(std::get<MaskShape::Ai>(node.shape.v).target, Aux::Sky);

  // The mask made by the first request has to be recognised as the sky's, otherwise the line would
  // start at 0 again and a second edit would appear.
  auto again = parsed("brighter sky", r);
  EXPECT_EQ(again.lines, std::vector<std::string>{"Sky: Exposure 0.40 → 0.80"});
  apply_understood(r, again);
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_DOUBLE_EQ(number(r.edits[0], "exposure"), 0.8);
}

TEST(ApplyCommand, ResetKeepsTheProfileOnly) {
  Recipe r;
  r.profile = Profile::Vivid;
  r.profileName.emplace("Vivid");
  r.edits.push_back(Edit::make("light", ParamMap{{"exposure", 1.0}}));
  r.layers.push_back(Layer{});
  r.geometry.angle = 3;
  r.geometry.quarter = 1;
  // The reset has to happen before the patch of the same request is applied, or the new balance
  // edit would be removed with the old ones.
  run(r, "reset then warmer");
  EXPECT_EQ(r.profile, Profile::Vivid);
  EXPECT_EQ(r.profileName, "Vivid");
  EXPECT_TRUE(r.layers.empty());
  EXPECT_EQ(r.geometry, Geometry::make_default());
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_EQ(r.edits[0].tool, "balance");
  EXPECT_EQ(number(r.edits[0], "temp"), 16);
}

TEST(ApplyCommand, ParamsAreCleanedAndLastValueWins) {
  Recipe r;
  // The later 9 replaces the 1 and is then limited to 5, while the unknown name is dropped.
  apply_one(r, Patch{"light", {{"exposure", 1.0}, {"exposure", 9.0}, {"bogus", 1.0}}, {}});
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_EQ(number(r.edits[0], "exposure"), 5);
  EXPECT_FALSE(r.edits[0].params.contains("bogus"));
  EXPECT_EQ(current(r, "light", "exposure", std::nullopt), 5);
  r.edits[0].enabled = false;
  // A disabled edit reads as the default, here 0. A tool without an edit does too, which is why
  // the detail below is 25 and not 0.
  EXPECT_EQ(current(r, "light", "exposure", std::nullopt), 0);
  EXPECT_EQ(current(r, "sharpen", "detail", std::nullopt), 25);
}

TEST(NaturalCommand, ChangesOrTheMessage) {
  Recipe r;
  auto warmer = coach::apply_natural_command(r, "warmer");
  ASSERT_TRUE(warmer.ok());
  EXPECT_EQ(*warmer, std::vector<std::string>{"Temperature 0 → 16"});
  ASSERT_EQ(r.edits.size(), 1u);

  // A copy from before the call shows that a refused request leaves the recipe unchanged.
  const Recipe before = r;
  auto nonsense = coach::apply_natural_command(r, "xyz");
  ASSERT_FALSE(nonsense.ok());
  EXPECT_TRUE(nonsense.error().starts_with("\"xyz\" is not something this can do."));
  EXPECT_EQ(r, before);

  // Understood, yet an untouched recipe has nothing to remove.
  Recipe untouched;
  // Parsing alone accepts a reset of an empty recipe; this form refuses it because nothing would
  // change. The message follows the language of the request.
  auto reset = coach::apply_natural_command(untouched, "重置");
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error(), "照片已经是这样了。");
  EXPECT_EQ(untouched, Recipe{});

  auto cleared = coach::apply_natural_command(r, "reset");
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(*cleared, std::vector<std::string>{"All edits removed"});
  EXPECT_TRUE(r.edits.empty());
}

}  // namespace
}  // namespace quenlory::command
