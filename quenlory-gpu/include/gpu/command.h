// Command recording: an encoder collects render passes and copies, finish()
// turns them into a command buffer, and Queue::submit runs it on the GPU.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/resources.h"

namespace quenlory::gpu {

namespace detail {
struct Context;
using Commands = std::vector<std::function<void(Context&)>>;
}  // namespace detail

class CommandBuffer {
 public:
  CommandBuffer() = default;
  CommandBuffer(CommandBuffer&&) noexcept = default;
  CommandBuffer& operator=(CommandBuffer&&) noexcept = default;
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;

 private:
  friend class CommandEncoder;
  friend class Queue;
  std::string label_;
  detail::Commands commands_;
};

struct RenderPassDescriptor {
  std::string label;
  const TextureView* target = nullptr;
  std::array<float, 4> clear{0, 0, 0, 0};
  // Keep the target's texels instead of clearing them.
  bool keep = false;
  // Draw only inside this rectangle (clipped to the target); the rest of the
  // target is left as it was, or cleared when keep is false.
  std::optional<PixelRect> area;
  // Further colour targets of the target's size, outputs 1, 2, ... of a
  // pipeline made with as many colour targets; cleared or kept alike.
  std::vector<const TextureView*> more_targets{};
};

class CommandEncoder;

// Records into its encoder; end() closes it.
class RenderPass {
 public:
  RenderPass(RenderPass&&) noexcept = default;
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group);
  void draw(uint32_t vertex_count, uint32_t instance_count);
  // Later draws change only this rectangle (clipped to the target): several
  // areas drawn in one pass are rendered together, not one after another.
  void set_scissor_rect(const PixelRect& area);
  void end();

 private:
  friend class CommandEncoder;
  RenderPass(detail::Commands* commands, uint32_t width, uint32_t height)
      : commands_(commands), width_(width), height_(height) {}
  detail::Commands* commands_;
  uint32_t width_ = 0, height_ = 0;
};

class CommandEncoder {
 public:
  CommandEncoder(CommandEncoder&&) noexcept = default;
  CommandEncoder& operator=(CommandEncoder&&) noexcept = default;
  CommandEncoder(const CommandEncoder&) = delete;
  CommandEncoder& operator=(const CommandEncoder&) = delete;

  RenderPass begin_render_pass(const RenderPassDescriptor& desc);
  // Copies the whole of mip level 0 into the buffer at offset 0, rows
  // bytes_per_row apart (a multiple of kCopyBytesPerRowAlignment).
  void copy_texture_to_buffer(const Texture& texture, const Buffer& buffer, uint32_t bytes_per_row,
                              uint32_t rows_per_image);
  // The same for `rows` rows from `first_row` of the texture.
  void copy_texture_rows_to_buffer(const Texture& texture, const Buffer& buffer,
                                   uint32_t bytes_per_row, uint32_t first_row, uint32_t rows);
  // Copies a rectangle of mip level 0 between two textures of one format, to
  // the same place; the rectangle is clipped to both.
  void copy_texture_to_texture(const Texture& source, const Texture& destination,
                               const PixelRect& area);
  CommandBuffer finish();

 private:
  friend class Device;
  CommandEncoder(std::shared_ptr<detail::Context> ctx, std::string label)
      : ctx_(std::move(ctx)), label_(std::move(label)) {}
  std::shared_ptr<detail::Context> ctx_;
  std::string label_;
  detail::Commands commands_;
};

}  // namespace quenlory::gpu
