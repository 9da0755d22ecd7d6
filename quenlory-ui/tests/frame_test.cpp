// The frame over real GUI frames: keys reach the shortcuts, but not while a
// text field has the keyboard.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

#include "ui/app/app.h"
#include "ui/app/key_feed.h"
#include "ui/kit/theme.h"
#include "ui/kit/topbar.h"

namespace quenlory {
namespace {

// Where the search box of the library's top bar lies on a 1440 px window.
float search_box_left() {
  const float name = theme::text_size(theme::Family::Semibold, 13.0f, "Quenlory Vesmire").x;
  const float origin = 12 + 16 + 6 + name + 10 + 4 * 54 + 16;
  const float centre = topbar::centre_width(1440 - 12 - origin);
  return origin + (centre - topbar::search_box_width(centre)) * 0.5f;
}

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

  // Click into the search field.
  const float box = search_box_left();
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

TEST_F(Frame, CtrlPOpensThePrintWindow) {
  frame();
  press(GLFW_KEY_P);
  EXPECT_FALSE(app.print.print_open);  // P alone picks
  ImGui::GetIO().KeyCtrl = true;
  press(GLFW_KEY_P);
  ImGui::GetIO().KeyCtrl = false;
  EXPECT_TRUE(app.print.print_open);
  EXPECT_TRUE(app.print.entries.empty());
}

TEST_F(Frame, DescriptionSearchWaitsForAPauseInTyping) {
  frame();
  ImGuiIO& io = ImGui::GetIO();
  const auto click = [&](float x) {
    io.MousePos = ImVec2(x, 19);
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  };
  const float box = search_box_left();
  click(box + 60);
  for (char c : std::string("dog")) io.AddInputCharacter(c);
  frame();
  EXPECT_EQ(app.search_text, "dog");
  EXPECT_FALSE(app.semantic_pending);  // the library's own text search runs at once

  click(box + 472 - 60);  // "By description", with text already in the box
  EXPECT_TRUE(app.describe_search);
  EXPECT_TRUE(app.semantic_pending);
  const double first_due = app.semantic_due;
  EXPECT_NEAR(first_due - ImGui::GetTime(), 0.5, 0.05);

  click(box + 60);
  io.AddInputCharacter('s');
  frame();
  EXPECT_EQ(app.search_text, "dogs");
  EXPECT_GT(app.semantic_due, first_due);  // each keystroke moves the start

  click(box + 472 - 60);  // turning it off clears the pending search
  EXPECT_FALSE(app.describe_search);
  EXPECT_FALSE(app.semantic_pending);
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

TEST_F(Frame, QuickTapsBetweenTwoFramesStillCount) {
  // The toolkit's own key state, as the window layer sets it.
  KeyFeed feed([](int key, int, int action, int) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = action != 0;
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  });
  const auto tap = [&](std::initializer_list<int> keys) {
    for (int k : keys) feed.event(k, 0, 1, 0);
    for (int k : keys) feed.event(k, 0, 0, 0);
    frame();
    ASSERT_TRUE(feed.frame_done());
    frame();  // the frame that sees the releases
  };
  frame();
  tap({GLFW_KEY_D});
  EXPECT_EQ(app.screen, kEdit);
  tap({GLFW_KEY_LEFT_CONTROL, GLFW_KEY_C});  // Ctrl held with it: not the crop key
  EXPECT_FALSE(app.crop_mode);
  tap({GLFW_KEY_C});
  EXPECT_TRUE(app.crop_mode);
  EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_C]);
  tap({GLFW_KEY_C});  // each tap is one press
  EXPECT_FALSE(app.crop_mode);
}

TEST_F(Frame, ADragIsOneStepOnReleaseAndCtrlZUndoesIt) {
  ImGuiIO& io = ImGui::GetIO();
  app.screen = kEdit;
  io.MouseDown[0] = true;
  for (int i = 1; i <= 30; ++i) {
    frame();
    app.recipe.geometry.angle = float(i);
    app.mark_recipe_changed(i < 30 ? "Straighten: drag" : "Straighten");
  }
  frame();
  EXPECT_TRUE(app.undo_trail.steps.empty());
  io.MouseDown[0] = false;
  frame();
  ASSERT_EQ(app.undo_trail.steps.size(), 1u);
  EXPECT_EQ(app.undo_trail.steps[0].label, "Straighten");
  io.KeyCtrl = true;
  press(GLFW_KEY_Z);
  EXPECT_EQ(app.recipe.geometry.angle, 0.0f);
  io.KeyShift = true;
  press(GLFW_KEY_Z);
  io.KeyCtrl = io.KeyShift = false;
  EXPECT_EQ(app.recipe.geometry.angle, 30.0f);

  // Escape in crop mode puts the geometry of its start back as one step.
  press(GLFW_KEY_C);
  ASSERT_TRUE(app.crop_mode);
  app.recipe.geometry.angle = 5;
  press(GLFW_KEY_ESCAPE);
  EXPECT_FALSE(app.crop_mode);
  EXPECT_EQ(app.recipe.geometry.angle, 30.0f);
}

}  // namespace
}  // namespace quenlory
