// Headless screenshot: a GUI context and its OpenGL renderer on a headless
// engine, frames until the screen settles, one draw into an off-screen target
// and its read-back.
#include "ui/headless/headless.h"

#include <epoxy/gl.h>

#include <chrono>
#include <thread>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/headless/picture_file.h"

namespace quenlory::headless {
namespace {

// The GUI context and its renderer for the length of one capture.
struct GuiSession {
  ImGuiContext* ctx = ImGui::CreateContext();
  bool renderer = false;
  ~GuiSession() {
    ImGui::SetCurrentContext(ctx);
    if (renderer) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(ctx);
  }
};

// A framebuffer object drawing into the target's texture.
struct TargetFramebuffer {
  GLuint fbo = 0;
  explicit TargetFramebuffer(GLuint texture) {
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  }
  ~TargetFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
  }
};

}  // namespace

uint32_t padded_row_bytes(uint32_t width) {
  const uint32_t a = gpu::kCopyBytesPerRowAlignment;
  return (width * 4 + a - 1) / a * a;
}

Result<void, std::string> capture_screenshot(LaunchOptions options, const std::string& path,
                                             uint32_t width, uint32_t height,
                                             const std::function<void(QuenloryApp&)>& prepare) {
  auto made = Engine::new_headless();
  if (!made) return err("headless GPU initialisation failed: " + made.error().text());
  gpu::Device device = made->device;
  gpu::Queue queue = made->queue;

  GuiSession gui;
  ImGui::SetCurrentContext(gui.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(float(width), float(height));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  if (!ImGui_ImplOpenGL3_Init("#version 430")) return err(std::string("no UI renderer"));
  gui.renderer = true;
  // A screenshot keeps an empty catalog on the library screen.
  if (!options.screenshot) options.screenshot = path;
  auto built = QuenloryApp::new_with_engine(gui.ctx, std::move(*made), std::move(options));
  if (!built) return err(std::move(built).error());
  QuenloryApp app = std::move(*built);
  if (prepare) prepare(app);

  gpu::TextureDescriptor desc;
  desc.label = "quenlory-headless-ui";
  desc.width = width;
  desc.height = height;
  desc.format = gpu::TextureFormat::Rgba8Unorm;
  desc.usage = gpu::texture_usage::kRenderAttachment | gpu::texture_usage::kCopySrc;
  gpu::Texture target = device.create_texture(desc);

  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  bool rendered = false;
  int ready = 0;
  double last = 0.0;
  for (int i = 0; i < 400; ++i) {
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
    if (i >= 3 && app.screen_ready()) ++ready;
    if (ready >= 3 || seconds() > 20.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  if (!rendered) return err(std::string("no UI frame rendered"));

  {
    TargetFramebuffer fb(target.gl_name());
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.08f, 0.08f, 0.08f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    app.texture_ids.resolve(ImGui::GetDrawData());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
  }

  const uint32_t row = padded_row_bytes(width);
  gpu::BufferDescriptor bd;
  bd.label = "quenlory-headless-ui-readback";
  bd.size = uint64_t(row) * height;
  bd.usage = gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst;
  gpu::Buffer buffer = device.create_buffer(bd);
  gpu::CommandEncoder encoder = device.create_command_encoder("quenlory-headless-ui-pass");
  encoder.copy_texture_to_buffer(target, buffer, row, height);
  queue.submit(encoder.finish());
  std::optional<gpu::MapStatus> mapped;
  buffer.map_async([&](gpu::MapStatus s) { mapped = s; });
  device.poll(true);
  if (!mapped) return err(std::string("readback channel closed"));
  if (*mapped != gpu::MapStatus::Success)
    return err(std::string("buffer map failed: buffer map error"));
  std::span<const uint8_t> bytes = buffer.mapped_range();
  if (bytes.size() < bd.size) return err(std::string("mapped range unavailable: too few bytes"));
  // The renderer draws with GL's bottom-up rows; the picture is top-down.
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(bytes.data() + size_t(height - 1 - y) * row, size_t(width) * 4,
                pixels.data() + size_t(y) * width * 4);
  buffer.unmap();

  const std::filesystem::path out(path);
  std::error_code ec;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  if (auto w = write_rgba8_picture(out, width, height, pixels); !w)
    return err("save PNG: " + w.error());
  return {};
}

}  // namespace quenlory::headless
