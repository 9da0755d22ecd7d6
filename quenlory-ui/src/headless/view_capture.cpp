// A single view in a themed GUI context on a headless engine.
#include "ui/headless/view_capture.h"

#include <backends/imgui_impl_opengl3.h>

#include "engine/engine.h"
#include "offscreen.h"
#include "ui/headless/picture_file.h"
#include "ui/kit/theme.h"

namespace quenlory::headless {

// Draws one view for a given number of frames, on an engine and GUI context of its own, and saves
// the last frame. Fonts are installed once before the first frame; the theme is applied inside
// each frame and yields the palette passed to the view. A failing step returns its error at once.
Result<void, std::string> capture_view(uint32_t width, uint32_t height, bool dark, int frames,
                                       const std::function<void(const Palette&)>& draw,
                                       const std::string& path) {
  auto engine = Engine::new_headless();
  if (!engine) return err("headless GPU initialisation failed: " + engine.error().text());
  GuiSession gui;
  if (auto started = gui.start(width, height); !started) return started;
  theme::install_fonts(gui.ctx);
  // Zero or negative counts still draw one frame, since the off-screen draw needs a rendered one.
  for (int i = 0; i < std::max(frames, 1); ++i) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    const Palette p = theme::apply_theme(gui.ctx, dark);
    draw(p);
    ImGui::Render();
  }
  auto pixels = draw_offscreen(engine->device, engine->queue, width, height);
  if (!pixels) return err(std::move(pixels).error());
  if (auto w = write_rgba8_picture(path, width, height, *pixels); !w)
    return err("save PNG: " + w.error());
  return {};
}

}  // namespace quenlory::headless
