// The tools panel's search and groups over the real tool table, and the
// edits a tool card writes.
#include "ui/screens/develop/tool_cards.h"

#include <gtest/gtest.h>

namespace quenlory {
namespace {

// Checks which tools a search text and a group number leave visible, and how card actions change a
// recipe. The helper joins the matching ids in table order, each followed by a space, so one
// string comparison covers both the selection and its order. The card test runs one recipe through
// storing, switching, resetting and masking, so each step depends on the edits the previous ones
// left.
std::string shown(std::string_view typed, std::uint8_t group = 0) {
  std::string out;
  auto key = edit_panels::search_key(typed);
  for (const auto& t : tools::tool_table())
    if (edit_panels::tool_shown(t, key, group)) out += t.id + " ";
  if (edit_panels::enlarge_shown(key, group)) out += "+enlarge";
  return out;
}

TEST(ToolSearch, ByIdLabelAndCode) {
  EXPECT_EQ(shown("DEV-02"), "balance ");
  EXPECT_EQ(shown("dev-02"), "balance ");
  EXPECT_EQ(shown(" White "), "balance bw ");
  // `exposure` is a parameter of the light tool, yet finds nothing: parameter names are not
  // searched.
  EXPECT_EQ(shown("Exposure"), "");
  // The text may sit inside a word, as in rawdetail and grain.
  EXPECT_EQ(shown("ai"), "rawdetail grain aidenoise aisharpen restore +enlarge");
  EXPECT_EQ(shown("   ", 1), shown("", 1));
  EXPECT_EQ(shown("", 4), "rawdetail aidenoise aisharpen restore +enlarge");
  size_t all = 0;
  for (std::uint8_t g = 0; g < 5; ++g)
    for (const auto& t : tools::tool_table()) all += edit_panels::tool_shown(t, "", g);
  // The sum over groups 0 to 4 equals the table size, so a tool added without a matching group
  // upsets the count.
  EXPECT_EQ(all, 51u);
  EXPECT_EQ(tools::tool_table().size(), 51u);
}

TEST(ToolCard, StoreSwitchResetMask) {
  const ToolDef& light = *tools::find_tool("light");
  Recipe r;
  r.edits.push_back(Edit::make("color", tools::defaults("color")));
  auto params = tools::defaults("light");
  params.set("exposure", 0.5);
  EXPECT_EQ(edit_panels::store_params(r, light, params), "Light");
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_EQ(r.edits[1].tool, "light");
  EXPECT_EQ(*r.edits[1].params.find("exposure"), JsonValue(0.5));
  // Starts as true so that the call has to write false itself.
  bool created = true;
  edit_panels::switch_tool(r, light, false, created);
  EXPECT_FALSE(created);
  EXPECT_FALSE(r.edits[1].enabled);
  params.set("contrast", 10.0);
  edit_panels::store_params(r, light, params);  // a slider on a switched-off tool
  EXPECT_TRUE(r.edits[1].enabled);
  EXPECT_EQ(edit_panels::reset_tool(r, light), "Reset Light");
  EXPECT_EQ(r.edits.size(), 1u);
  EXPECT_EQ(edit_panels::reset_tool(r, light), std::nullopt);
  const ToolDef& bw = *tools::find_tool("bw");
  edit_panels::switch_tool(r, bw, false, created);
  EXPECT_EQ(r.edits.size(), 1u);  // switching off a missing edit adds none
  edit_panels::switch_tool(r, bw, true, created);
  EXPECT_TRUE(created);
  EXPECT_EQ(edit_panels::mask_edit(r, bw), 1u);
  // Reset removed the light edit, so masking appends a new one after color and bw, at index 2 and
  // with neutral parameters.
  EXPECT_EQ(edit_panels::mask_edit(r, light), 2u);
  EXPECT_TRUE(tools::is_neutral("light", r.edits[2].params));
}

TEST(ToolCard, CameraNote) {
  // Rounds to the nearest ten, halves up: 517.5 tens become 518.
  EXPECT_EQ(edit_panels::camera_note(5175), "Camera: 5180 K");
  EXPECT_EQ(edit_panels::camera_note(5174.9), "Camera: 5170 K");
}

}  // namespace
}  // namespace quenlory
