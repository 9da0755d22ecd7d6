// A pass reading a second uniform block: the engine's pass layout with one
// more uniform buffer after its textures.
#include "special/block_pass.h"

#include <cstring>
#include <string>
#include <vector>

namespace quenlory::special {

namespace {
// Built on the first call and kept for the program's life, so the pointer pass_group hands out
// stays valid. The binding numbers must match the entries listed there.
const gpu::BindGroupLayout& block_layout() {
  static const gpu::BindGroupLayout layout = [] {
    gpu::BindGroupLayout l;
    l.label = "quenlory-block-bgl";
    l.entries = {{0, gpu::BindingType::UniformBuffer},  {1, gpu::BindingType::FilteringSampler},
                 {2, gpu::BindingType::FloatTexture2D}, {3, gpu::BindingType::FloatTexture2D},
                 {4, gpu::BindingType::FloatTexture2D}, {5, gpu::BindingType::FloatTexture2D},
                 {6, gpu::BindingType::UniformBuffer}};
    return l;
  }();
  return layout;
}
}  // namespace

// The buffer is exactly as long as the values, 4 bytes a float: 8 floats make 32 bytes. Nothing is
// padded, so the caller lays the values out as the shader's block expects.
gpu::Buffer uniform_block(const Engine& e, std::span<const float> values) {
  std::vector<uint8_t> bytes(values.size_bytes());
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return e.device.create_buffer_init("quenlory-block", bytes, gpu::buffer_usage::kUniform);
}

gpu::BindGroup pass_group(Engine& e, std::string_view name, const GpuTex& source,
                          const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                          const PassUniforms& uniforms, const gpu::Buffer* block) {
  uint8_t bytes[sizeof(PassUniforms)];
  // A plain byte copy, so PassUniforms must stay trivially copyable and laid out as the shader
  // reads it.
  std::memcpy(bytes, &uniforms, sizeof bytes);
  gpu::Buffer ub = e.device.create_buffer_init("quenlory-u", bytes, gpu::buffer_usage::kUniform);
  // The layouts name a texture at each aux binding, so an absent one still needs a view.
  const auto view = [&](const GpuTex* t) { return t ? &t->view : &e.white.view; };
  std::vector<gpu::BindGroupEntry> entries = {
      {0, &ub, nullptr, nullptr},          {1, nullptr, &e.sampler, nullptr},
      {2, nullptr, nullptr, &source.view}, {3, nullptr, nullptr, view(aux1)},
      {4, nullptr, nullptr, view(aux2)},   {5, nullptr, nullptr, view(aux3)}};
  // Binding 6 exists only in block_layout, so this entry and the layout below must hang on the
  // same test.
  if (block) entries.push_back({6, block, nullptr, nullptr});
  return e.device.create_bind_group(
      {std::string(name), block ? &block_layout() : &e.pass_layout, entries});
}

void record_block_pieces(Engine& e, gpu::CommandEncoder& encoder,
                         std::span<const BlockPiece> pieces, const GpuTex& target,
                         const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                         const GpuTex* aux3, const PassUniforms& uniforms, const gpu::Buffer& block,
                         const gpu::PixelRect& area) {
  // The first piece names the group and the pass below; with no pieces no pass begins and the
  // target is left untouched.
  if (pieces.empty()) return;
  gpu::BindGroup group = pass_group(e, pieces[0].name, source, aux1, aux2, aux3, uniforms, &block);
  gpu::RenderPass pass = encoder.begin_render_pass(
      {std::string(pieces[0].name), &target.view, {0, 0, 0, 0}, true, area});
  pass.set_bind_group(0, group);
  draw_each_piece(e, pass, pieces, target.format);
  pass.end();
}

// Binds no group itself: the caller sets group 0 first, and it serves all the pieces.
void draw_each_piece(Engine& e, gpu::RenderPass& pass, std::span<const BlockPiece> pieces,
                     gpu::TextureFormat format) {
  for (const BlockPiece& piece : pieces) {
    // Tested before the pipeline is asked for, so an empty piece costs none.
    if (piece.area.width == 0 || piece.area.height == 0) continue;
    auto p = e.pipeline(piece.name, piece.body, format);
    if (!p.ok()) continue;
    pass.set_pipeline(**p);
    pass.set_scissor_rect(piece.area);
    // Three vertices whatever the piece's size: the scissor rectangle alone limits the pixels
    // drawn.
    pass.draw(3, 1);
  }
}

}  // namespace quenlory::special
