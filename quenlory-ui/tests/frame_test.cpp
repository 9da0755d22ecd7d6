// The frame over real GUI frames: keys reach the shortcuts, but not while a
// text field has the keyboard.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "ui/app.h"
#include "ui/theme.h"
#include "ui/topbar.h"

namespace quenlory {
namespace {

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(1440, 900);
    theme::install_fonts(ctx);
    app.screen = kLibrary;
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }
  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app.ui(ctx);
    ImGui::EndFrame();
  }
  void press(int key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    frame();
  }
  ImGuiContext* ctx = nullptr;
  QuenloryApp app;
};

TEST_F(Frame, KeysSwitchScreensUnlessATextFieldHasTheKeyboard) {
  frame();
  press(GLFW_KEY_D);
  EXPECT_EQ(app.screen, kEdit);
  press(GLFW_KEY_G);
  EXPECT_EQ(app.screen, kLibrary);
  press(GLFW_KEY_J);
  EXPECT_FALSE(app.show_clipping);  // J acts on the edit screen only

  // Click into the search field: logo, name and tabs come before the centre area.
  const float name = theme::text_size(theme::Family::Semibold, 13.0f, "Quenlory Vesmire").x;
  const float origin = 12 + 16 + 6 + name + 10 + 4 * 54 + 16;
  const float centre = topbar::centre_width(1440 - 12 - origin);
  const float box = origin + (centre - topbar::search_box_width(centre)) * 0.5f;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(box + 60, 19);
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  ASSERT_TRUE(io.WantTextInput);
  press(GLFW_KEY_D);
  EXPECT_EQ(app.screen, kLibrary);
}

TEST_F(Frame, WindowedScreenshotIsDueAfterEightSettledFrames) {
  app.screenshot.path = "/tmp/never-written.png";
  for (int i = 0; i < 7; ++i) frame();
  EXPECT_FALSE(app.screenshot_due);
  frame();
  EXPECT_TRUE(app.screenshot_due);
  app.screenshot_due = false;
  for (int i = 0; i < 200; ++i) frame();
  EXPECT_FALSE(app.screenshot_due);  // asked for once only

  // A screen that never settles is taken after 120 frames.
  QuenloryApp waiting;
  waiting.screen = kLibrary;
  waiting.thumb_pending = {1};
  waiting.screenshot.path = "/tmp/never-written.png";
  int frames = 0;
  while (!waiting.screenshot_due && frames < 500) {
    ImGui::NewFrame();
    waiting.ui(ctx);
    ImGui::EndFrame();
    ++frames;
  }
  EXPECT_EQ(frames, 120);
}

}  // namespace
}  // namespace quenlory
