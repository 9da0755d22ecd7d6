// The toast's kind from the wording and its clock over real GUI frames.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace quenlory {
namespace {

// Checks how the status toast classes and times its messages. The wording alone decides whether a
// text counts as an error, in any letter case. The clock tests put a text into `app.status` and
// run ImGui frames of a chosen length, so seconds pass without waiting; the toast itself empties
// `app.status` once an informational text has had its time. Hovering holds that clock, and a
// different text starts it anew.
TEST(ToastKind, ErrorsByWordingInAnyCase) {
  EXPECT_TRUE(toast::kind_of("Export failed: disk full"));
  EXPECT_TRUE(toast::kind_of("The setting WAS NOT saved"));
  EXPECT_TRUE(toast::kind_of("Sky map unavailable: no model"));
  EXPECT_TRUE(toast::kind_of("This needs an internet connection"));
  EXPECT_FALSE(toast::kind_of("Saved back to the file"));
  EXPECT_FALSE(toast::kind_of("3 photos moved to Trash in the library. Ctrl+Z to undo"));
}

class ToastClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    // A null name keeps ImGui from loading or saving window state, so runs cannot influence each
    // other.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(1440, 900);
    theme::install_fonts(ctx);
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }
  // One frame `dt` seconds after the previous one.
  void frame(double dt) {
    // NewFrame adds DeltaTime to ImGui's clock, so it has to be set first.
    ImGui::GetIO().DeltaTime = float(dt);
    ImGui::NewFrame();
    toast::show_toast(ctx, app, theme::dark_palette());
    ImGui::EndFrame();
  }
  ImGuiContext* ctx = nullptr;
  QuenloryApp app;
};

TEST_F(ToastClock, InformationGoesAfterFourSecondsErrorsStay) {
  app.status = "Saved back to the file";
  frame(0.1);
  frame(3.0);
  EXPECT_EQ(app.status, "Saved back to the file");
  ASSERT_TRUE(app.repaint_at);  // asks for the frame that hides it
  // The clock began in the 0.1 s frame that first showed the text, so 3.0 + 1.0 reaches four
  // seconds.
  frame(1.0);
  EXPECT_TRUE(app.status.empty());

  app.status = "Export failed: disk full";
  for (int i = 0; i < 20; ++i) frame(10.0);
  EXPECT_EQ(app.status, "Export failed: disk full");
}

TEST_F(ToastClock, SameTextKeepsTheClockAnotherRestartsIt) {
  app.status = "First note";
  frame(0.1);
  frame(3.0);
  app.status = "First note";
  frame(1.0);
  EXPECT_TRUE(app.status.empty());

  app.status = "First note";
  frame(0.1);
  frame(3.0);
  app.status = "Second note";
  frame(1.0);
  frame(2.0);
  // The second text is 2 s old here; on the first one's clock it would be at 3 + 1 + 2 = 6 s and
  // gone.
  EXPECT_EQ(app.status, "Second note");
}

TEST_F(ToastClock, PointerOverTheToastStopsTheClock) {
  app.status = "Hold me";
  // Centred in x and 38 px above the bottom edge; the point has to fall on the toast.
  ImGui::GetIO().MousePos = ImVec2(720, 900 - 28 - 10);
  frame(0.1);
  for (int i = 0; i < 10; ++i) frame(1.0);
  EXPECT_EQ(app.status, "Hold me");
  // The clock restarts from the last frame with the pointer over it.
  ImGui::GetIO().MousePos = ImVec2(10, 10);
  frame(1.0);
  frame(2.5);
  EXPECT_EQ(app.status, "Hold me");
  // 1.0 + 2.5 left it at 3.5 s; this frame makes 4.5 s.
  frame(1.0);
  EXPECT_TRUE(app.status.empty());
}

TEST_F(ToastClock, EveryToastHasTheSameWidth) {
  // The row is 560 wide inside 14 px of margin on either side.
  for (const char* text : {"Saved", "Export failed: the folder is gone",
                           "A note long enough to wrap onto a second line, because it tells the "
                           "user quite a lot about what happened to the photos just now"}) {
    app.status = text;
    frame(0.01);
    frame(0.01);
    const ImGuiWindow* w = ImGui::FindWindowByName("quenlory-status-toast");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 560.0f + 28.0f) << text;
  }
}

}  // namespace
}  // namespace quenlory
