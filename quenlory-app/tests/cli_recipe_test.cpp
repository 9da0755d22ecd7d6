/*
 * Checks the helpers that apply tool settings and presets named on the command line to a recipe.
 * Tool settings go into an existing unmasked edit or a new one, and unknown tools are refused with
 * the recipe unchanged. Presets are looked up by id or name, and their listing is checked for its
 * JSON shape.
 */
#include "app/cli_recipe.h"

#include "contract/tools.h"

#include <gtest/gtest.h>

namespace quenlory {
namespace {

ParamMap params(std::initializer_list<JsonObject::Member> m) { return ParamMap(m); }

TEST(SetToolParams, MergesIntoTheFirstUnmaskedEditOrAppends) {
  Recipe r;
  ASSERT_TRUE(set_tool_params(r, "light", params({{"exposure", 0.5}})).ok());
  ASSERT_EQ(r.edits.size(), 1u);
  // Switched off by hand so that the next merge has to turn it on again.
  r.edits[0].enabled = false;

  // Merge: given values replace, others stay, the edit is enabled again.
  ASSERT_TRUE(set_tool_params(r, "light", params({{"contrast", 20.0}})).ok());
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_TRUE(r.edits[0].enabled);
  // The fallback of -1 differs from the expected value, so a lost parameter can't pass unnoticed.
  EXPECT_EQ(tools::param_f32(r.edits[0].params, "exposure", -1.0f), 0.5f);
  EXPECT_EQ(tools::param_f32(r.edits[0].params, "contrast", -1.0f), 20.0f);

  // Values are cleaned: clamped into the tool's range.
  ASSERT_TRUE(set_tool_params(r, "light", params({{"exposure", 99.0}})).ok());
  EXPECT_EQ(tools::param_f32(r.edits[0].params, "exposure", -1.0f), 5.0f);

  // A masked edit of the same tool is left alone and a new one is added.
  Recipe masked;
  masked.edits.push_back(Edit::make("light", {}));
  masked.edits[0].mask = Mask{};
  ASSERT_TRUE(set_tool_params(masked, "light", params({{"exposure", 1.0}})).ok());
  ASSERT_EQ(masked.edits.size(), 2u);
  // Still 0, so the new exposure of 1 didn't reach the masked edit.
  EXPECT_EQ(tools::param_f32(masked.edits[0].params, "exposure", -1.0f), 0.0f);
}

TEST(SetToolParams, RefusesUnknownTools) {
  Recipe r;
  // Tool ids are case-sensitive, unlike the preset lookup below.
  auto res = set_tool_params(r, "Light", {});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "unknown tool \"Light\"");
  EXPECT_TRUE(r.edits.empty());
}

TEST(FindPreset, MatchesIdOrNameIgnoringCase) {
  const auto& all = presets::builtin_presets();
  ASSERT_FALSE(all.empty());
  const Preset& first = all.front();
  std::string upper_id = first.id;
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : upper_id) c = char(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(find_preset(upper_id));
  EXPECT_EQ(find_preset(upper_id)->id, first.id);
  EXPECT_EQ(find_preset(first.name)->id, first.id);
  // Only case is ignored; a leading space is not trimmed.
  EXPECT_FALSE(find_preset(" " + first.id));
  EXPECT_FALSE(find_preset("no such look"));
}

TEST(ListPresets, SortedMembersWithToolIds) {
  JsonValue list = app_tools::list_presets();
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.as_array()->size(), presets::builtin_presets().size());
  const JsonObject& o = *list.as_array()->front().as_object();
  std::vector<std::string> keys;
  // Keys are collected in iteration order, so the comparison fixes their order as well as their
  // names.
  for (const auto& [k, v] : o) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"group", "id", "name", "sets"}));
  EXPECT_FALSE(o.find("sets")->as_array()->empty());
}

}  // namespace
}  // namespace quenlory
