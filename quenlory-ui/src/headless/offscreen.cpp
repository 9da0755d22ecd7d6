// Off-screen drawing of the GUI's frame and its read-back, shared by the
// whole-window screenshot and the captures of single views.
#include "offscreen.h"

#include <epoxy/gl.h>

#include <backends/imgui_impl_opengl3.h>

#include "ui/headless/headless.h"

namespace quenlory::headless {
namespace {

// A framebuffer object drawing into the target's texture.
struct TargetFramebuffer {
  GLuint fbo = 0;
  // Leaves the new framebuffer bound, so GL drawing goes into the texture until the destructor
  // binds the default one again.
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

// The backend shuts down through the current context, so this one is made current first and
// destroyed last. After a failed start the flag is still false and there is no backend to shut
// down.
GuiSession::~GuiSession() {
  ImGui::SetCurrentContext(ctx);
  if (renderer) ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(ctx);
}

Result<void, std::string> GuiSession::start(uint32_t width, uint32_t height) {
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves window layouts, so a capture doesn't depend
  // on earlier runs.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(float(width), float(height));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  if (!ImGui_ImplOpenGL3_Init("#version 430")) return err(std::string("no UI renderer"));
  renderer = true;
  return {};
}

Result<std::vector<uint8_t>, std::string> draw_offscreen(gpu::Device& device, gpu::Queue& queue,
                                                         uint32_t width, uint32_t height) {
  gpu::TextureDescriptor desc;
  desc.label = "quenlory-headless-ui";
  desc.width = width;
  desc.height = height;
  desc.format = gpu::TextureFormat::Rgba8Unorm;
  desc.usage = gpu::texture_usage::kRenderAttachment | gpu::texture_usage::kCopySrc;
  gpu::Texture target = device.create_texture(desc);
  {
    // The block ends this object, and with it the binding, before the texture is copied.
    TargetFramebuffer fb(target.gl_name());
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // glClear obeys the scissor box; a test left enabled could leave part of the target uncleared.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.08f, 0.08f, 0.08f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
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
  // The callback fills a local that is read right after the poll. If it hasn't run by then, the
  // local is still empty and the read-back fails.
  buffer.map_async([&](gpu::MapStatus s) { mapped = s; });
  device.poll(true);
  if (!mapped) return err(std::string("readback channel closed"));
  if (*mapped != gpu::MapStatus::Success)
    return err(std::string("buffer map failed: buffer map error"));
  std::span<const uint8_t> bytes = buffer.mapped_range();
  if (bytes.size() < bd.size) return err(std::string("mapped range unavailable: too few bytes"));
  // The renderer draws with GL's bottom-up rows; the picture is top-down.
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  // Flips the rows and drops their padding: with a height of 3, picture row 0 comes from buffer
  // row 2, and only width * 4 bytes of it are taken.
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(bytes.data() + size_t(height - 1 - y) * row, size_t(width) * 4,
                pixels.data() + size_t(y) * width * 4);
  // The span points into the mapped memory, so unmapping waits until the pixels are copied out.
  buffer.unmap();

  return pixels;
}

}  // namespace quenlory::headless
