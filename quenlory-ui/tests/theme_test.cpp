// Shortcut texts, the installed faces and the style the look installs.
#include <gtest/gtest.h>

#include "ui/kit/theme.h"

namespace quenlory {
namespace {

// Checks the look in three steps: shortcut texts are rewritten with this keyboard's key names,
// fonts are looked up by family and size, and palette colours are handed to ImGui. The font tests
// each run in an ImGui context of their own with the faces already installed, since both the
// lookup and the style need one. The other tests need no context.
TEST(ShortcutText, KeyNamesBecomeThisKeyboardsNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Redo (Cmd+Shift+Z)", "Redo (Ctrl+Shift+Z)"},
      {"Shift+Cmd+G", "Shift+Ctrl+G"},
      {"Cmd+Del", "Ctrl+\xE2\x8C\xAB"},
      {"Delete",
       "\xE2\x8C\xAB"
       "ete"},             // callers pass only shortcut texts
      {"cmd+z", "cmd+z"},  // case-sensitive
      {"No keys here", "No keys here"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(theme::shortcut_text(c.in), c.out) << c.in;
}

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    theme::install_fonts(ctx);
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }
  ImGuiContext* ctx = nullptr;
};

TEST_F(Fonts, FamiliesHoldPlexWithTheSymbolsBehind) {
  ImFont* body = theme::font(theme::Family::Proportional, 12.0f);
  ImFont* bold = theme::font(theme::Family::Semibold, 15.0f);
  ASSERT_NE(body, bold);
  // The name holds face and size, which shows that each family was given its own font.
  EXPECT_STREQ(body->ConfigData->Name, "ibm_plex_regular 12.0");
  EXPECT_STREQ(bold->ConfigData->Name, "ibm_plex_semibold 15.0");
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], body);  // the toolkit's default
  // A letter, the euro sign and four symbols such as U+2318, the Command sign. The lookup without
  // fallback returns null for a missing glyph instead of a replacement box.
  for (ImWchar c : {ImWchar('A'), ImWchar(0x20AC), ImWchar(0x2318), ImWchar(0x21E7),
                    ImWchar(0x2605), ImWchar(0x26A0)}) {
    EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << c;
    EXPECT_NE(bold->FindGlyphNoFallback(c), nullptr) << c;
  }
  // Plex and the fallback face draw different shapes: the subset holds Latin only.
  EXPECT_EQ(body->FindGlyphNoFallback(0x0416), nullptr);
}

TEST_F(Fonts, NearestBakedSizeIsChosen) {
  // 11.5 is the closest size to 11.4. Asking for 40 gives 13, so sizes beyond the largest one
  // baked for a family end at that one.
  EXPECT_FLOAT_EQ(theme::font(theme::Family::Proportional, 11.4f)->FontSize, 11.5f);
  EXPECT_FLOAT_EQ(theme::font(theme::Family::Medium, 40.0f)->FontSize, 13.0f);
}

TEST_F(Fonts, EmptyTextMeasuresAndPaintsNothing) {
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(64, 64);
  ImGui::NewFrame();
  // The first view has a null data pointer, the second a valid one; both have length 0.
  for (std::string_view empty : {std::string_view(), std::string_view("")}) {
    EXPECT_EQ(theme::text_size(theme::Family::Semibold, 12.0f, empty).x, 0.0f);
    theme::paint_text(ImGui::GetForegroundDrawList(), ImVec2(0, 0), theme::Family::Proportional,
                      12.0f, IM_COL32_WHITE, empty);
  }
  ImGui::EndFrame();
}

TEST_F(Fonts, SwitchingTheVariantChangesTheToolkitColours) {
  theme::apply_theme(ctx, true);
  // Copied by value, because the next call overwrites the style in place.
  const ImVec4 dark = ImGui::GetStyle().Colors[ImGuiCol_FrameBg];
  const Palette light = theme::apply_theme(ctx, false);
  const ImVec4 now = ImGui::GetStyle().Colors[ImGuiCol_FrameBg];
  EXPECT_NE(dark.x, now.x);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(now), theme::col(light.bg_field));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_TextSelectedBg]),
            theme::col(light.accent_tint));
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 6.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.y, 4.0f);
}

TEST(PaletteColour, TranslucentEntriesAreUnmultipliedForTheToolkit) {
  const Palette& d = theme::dark_palette();
  // The palette stores colours multiplied by alpha, ImGui expects them plain. Red is 0x08, so 8 *
  // 255 / 36 is about 57, within 2 of 0x3A, which is 58.
  const ImU32 tint = theme::col(d.accent_tint);  // 081918 at alpha 36
  EXPECT_EQ((tint >> IM_COL32_A_SHIFT) & 0xFF, 36u);
  EXPECT_NEAR(int((tint >> IM_COL32_R_SHIFT) & 0xFF), 0x3A, 2);  // the accent's red
  // At full alpha the division changes nothing.
  EXPECT_EQ(theme::col(d.accent), IM_COL32(0x3A, 0xB5, 0xA8, 255));
}

}  // namespace
}  // namespace quenlory
