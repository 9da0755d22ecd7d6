// WindowApp: the logic step (menu actions, handed-over files, raising) and
// the ui step around QuenloryApp, inside a GLFW event loop that sleeps until
// input, a repaint request or the next timed frame.
#include "app/window_app.h"

#include <epoxy/gl.h>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <spdlog/spdlog.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <vector>

#include "app/app_menu.h"
#include "app/instance.h"
#include "ui/app/app.h"
#include "ui/app/key_feed.h"
#include "ui/dialogs/import/import_sheet.h"
#include "ui/headless/picture_file.h"

namespace quenlory {
namespace {

std::atomic<bool> stop_requested{false};

extern "C" void on_stop_signal(int) { stop_requested = true; }

struct GlfwSession {
  bool ok = glfwInit() == GLFW_TRUE;
  ~GlfwSession() {
    if (ok) glfwTerminate();
  }
};

struct WindowApp {
  GLFWwindow* window = nullptr;
  ImGuiContext* ctx = nullptr;
  QuenloryApp app;
  std::optional<std::string> screenshot_error;
  KeyFeed keys{[w = window](int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
  }};

  void logic() {
    const ImGuiIO& io = ImGui::GetIO();
    // The menu's keyboard equivalent; not while a text field has the keyboard.
    if (io.KeyCtrl && !io.WantTextInput && ImGui::IsKeyPressed(GLFW_KEY_COMMA, false))
      app_menu::menu_action(1);
    for (uint8_t action : app_menu::take_actions())
      if (action == 0) app.settings_open = true;
    if (auto paths = instance::take_paths(); !paths.empty()) app.hand_over(paths);
    if (instance::take_raise()) {
      glfwRestoreWindow(window);
      glfwFocusWindow(window);
    }
  }

  // Reads the frame just drawn, writes it as PNG and closes the window.
  void take_screenshot() {
    app.screenshot_due = false;
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    std::vector<uint8_t> rows(size_t(w) * h * 4), pixels(rows.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < h; ++y)
      std::copy_n(rows.data() + size_t(h - 1 - y) * w * 4, size_t(w) * 4,
                  pixels.data() + size_t(y) * w * 4);
    const std::filesystem::path out(*app.screenshot.path);
    std::error_code ec;
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
    if (auto r = write_rgba8_png(out, uint32_t(w), uint32_t(h), pixels); !r)
      screenshot_error = "save PNG: " + r.error();
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  }

  void frame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    logic();
    app.ui(ctx);
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    app.texture_ids.resolve(ImGui::GetDrawData());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (app.screenshot_due) take_screenshot();
    glfwSwapBuffers(window);
    if (keys.frame_done()) app.request_repaint(0.0);
  }

  // Seconds to sleep before the next frame when nothing happens.
  double idle_timeout() {
    // A text field's cursor blinks; otherwise a slow tick notices a stop request.
    double t = ImGui::GetIO().WantTextInput ? 0.25 : 1.0;
    if (app.repaint_at) {
      t = std::clamp(*app.repaint_at - ImGui::GetTime(), 0.0, t);
      app.repaint_at.reset();
    }
    if (ImGui::IsAnyMouseDown()) t = 0.0;
    return t;
  }
};

}  // namespace

Result<void, std::string> run_window(LaunchOptions options) {
  GlfwSession glfw;
  if (!glfw.ok) return err(std::string("the window system could not be started"));
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "quenlory-solvane");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "quenlory-solvane");
  GLFWwindow* window = glfwCreateWindow(1440, 900, kWindowTitle, nullptr, nullptr);
  if (!window) {
    const char* why = nullptr;
    glfwGetError(&why);
    return err(std::string("the window could not be opened: ") + (why ? why : "unknown reason"));
  }
  glfwSetWindowSizeLimits(window, 1024, 680, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  prctl(PR_SET_NAME, "Quenlory Vesmir");  // the kernel keeps 15 bytes

  std::optional<Engine> engine;
  if (auto device = gpu::Device::wrap_current("quenlory-window"); device) {
    gpu::Queue queue = device->queue();
    engine = Engine::from_device(std::move(*device), std::move(queue));
  } else {
    spdlog::warn("no GPU device on the window: photos are not rendered");
  }

  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 430");
  std::optional<std::string> failure;
  auto built = QuenloryApp::new_with_engine(ctx, std::move(engine), std::move(options));
  if (!built) {
    failure = built.error();
  } else {
    WindowApp wa{window, ctx, std::move(*built), {}};
    // Key events pass through the feed; the toolkit's own handler follows it.
    glfwSetWindowUserPointer(window, &wa);
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
      static_cast<WindowApp*>(glfwGetWindowUserPointer(w))->keys.event(key, scancode, action, mods);
    });
    // Files dropped anywhere on the window open the import sheet.
    glfwSetDropCallback(window, [](GLFWwindow*, int count, const char** paths) {
      std::vector<std::filesystem::path> dropped;
      for (int i = 0; i < count; ++i)
        if (paths[i] && *paths[i]) dropped.emplace_back(paths[i]);
      import_ui::drop_paths(std::move(dropped));
      glfwPostEmptyEvent();
    });
    wa.app.on_menu = app_menu::menu_action;
    instance::set_repaint_hook([] { glfwPostEmptyEvent(); });
    app_menu::set_repaint_hook([] { glfwPostEmptyEvent(); });
    wa.app.downloads.set_repaint([] { glfwPostEmptyEvent(); });
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);
    wa.frame();
    while (!glfwWindowShouldClose(window) && !stop_requested) {
      glfwWaitEventsTimeout(wa.idle_timeout());
      // A second frame lets hover and layout settle after input.
      wa.frame();
      glfwPollEvents();
      if (!glfwWindowShouldClose(window)) wa.frame();
    }
    failure = wa.screenshot_error;
    // The engine and the textures go while the context is still current.
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(ctx);
  glfwDestroyWindow(window);
  if (failure) return err(*failure);
  return {};
}

}  // namespace quenlory
