// Headless screenshot: a GUI context and its OpenGL renderer on a headless
// engine, frames until the screen settles, one draw into an off-screen target
// and its read-back.
#include "ui/headless/headless.h"

#include <chrono>
#include <thread>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "offscreen.h"
#include "ui/app/app.h"
#include "ui/headless/picture_file.h"

namespace quenlory::headless {

// Runs the application on a headless engine and saves one picture of it. The simple entry wraps
// the frame-by-frame one and calls its preparation on frame 0 alone. Each pass drains the workers
// and renders both before and after the UI is built, and the loop ends once the screen has been
// ready often enough or a limit is reached. The last ImGui frame is then drawn off-screen, read
// back and written to the path.
uint32_t padded_row_bytes(uint32_t width) {
  const uint32_t a = gpu::kCopyBytesPerRowAlignment;
  // Rounds up to a multiple of the alignment. Were it 256, a width of 100 would give 400 bytes,
  // (400 + 255) / 256 = 2, so 512.
  return (width * 4 + a - 1) / a * a;
}

Result<void, std::string> capture_screenshot(LaunchOptions options, const std::string& path,
                                             uint32_t width, uint32_t height,
                                             const std::function<void(QuenloryApp&)>& prepare) {
  return capture_frames(std::move(options), path, width, height, [&](QuenloryApp& app, int frame) {
    if (frame == 0 && prepare) prepare(app);
  });
}

Result<void, std::string> capture_frames(
    LaunchOptions options, const std::string& path, uint32_t width, uint32_t height,
    const std::function<void(QuenloryApp&, int frame)>& each_frame) {
  auto made = Engine::new_headless();
  if (!made) return err("headless GPU initialisation failed: " + made.error().text());
  // Taken before the engine is moved into the app, because the off-screen draw at the end needs
  // both.
  gpu::Device device = made->device;
  gpu::Queue queue = made->queue;

  // Declared before the app, so it is destroyed after it and the context outlives the app that was
  // given it.
  GuiSession gui;
  if (auto started = gui.start(width, height); !started) return started;
  ImGuiIO& io = ImGui::GetIO();
  // A screenshot keeps an empty catalog on the library screen.
  if (!options.screenshot) options.screenshot = path;
  auto built = QuenloryApp::new_with_engine(gui.ctx, std::move(*made), std::move(options));
  if (!built) return err(std::move(built).error());
  QuenloryApp app = std::move(*built);

  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  bool rendered = false;
  int ready = 0;
  double last = 0.0;
  for (int i = 0; i < 400; ++i) {
    if (each_frame) each_frame(app, i);
    app.drain_workers(gui.ctx);
    app.render_gpu_with();
    const double now = seconds();
    io.DeltaTime = float(std::max(now - last, 0.001));
    last = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app.draw_ui(gui.ctx);
    ImGui::Render();
    rendered = true;
    app.drain_workers(gui.ctx);
    app.render_gpu_with();
    // Frames 0 to 2 don't count, and a frame that is not ready doesn't reset the count, so the
    // earliest end is frame 5.
    if (i >= 3 && app.screen_ready()) ++ready;
    // Reaching 20 seconds or 400 passes is no error: the picture then shows the last frame drawn.
    if (ready >= 3 || seconds() > 20.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  if (!rendered) return err(std::string("no UI frame rendered"));

  app.texture_ids.resolve(ImGui::GetDrawData());
  auto pixels = draw_offscreen(device, queue, width, height);
  if (!pixels) return err(std::move(pixels).error());

  const std::filesystem::path out(path);
  std::error_code ec;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  if (auto w = write_rgba8_picture(out, width, height, *pixels); !w)
    return err("save PNG: " + w.error());
  return {};
}

}  // namespace quenlory::headless
