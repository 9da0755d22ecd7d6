// Pieces of one pass in one render pass: one bind group, a pipeline and a
// scissor rectangle a piece.
#include "special/pieces_pass.h"

#include <cstring>
#include <string>
#include <vector>

namespace quenlory::special {

void draw_pieces(Engine& e, gpu::CommandEncoder& enc, const GpuTex& target, const GpuTex& source,
                 const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                 const PassUniforms& uniforms, std::span<const Piece> pieces,
                 std::optional<std::array<float, 4>> clear) {
  const std::string label(pieces.empty() ? std::string_view("pieces") : pieces[0].name);
  uint8_t bytes[sizeof(PassUniforms)];
  std::memcpy(bytes, &uniforms, sizeof bytes);
  gpu::Buffer ub = e.device.create_buffer_init("quenlory-u", bytes, gpu::buffer_usage::kUniform);
  const auto view = [&](const GpuTex* t) { return t ? &t->view : &e.white.view; };
  const std::vector<gpu::BindGroupEntry> entries = {
      {0, &ub, nullptr, nullptr},          {1, nullptr, &e.sampler, nullptr},
      {2, nullptr, nullptr, &source.view}, {3, nullptr, nullptr, view(aux1)},
      {4, nullptr, nullptr, view(aux2)},   {5, nullptr, nullptr, view(aux3)}};
  gpu::BindGroup group = e.device.create_bind_group({label, &e.pass_layout, entries});
  gpu::RenderPass pass = enc.begin_render_pass(
      {label, &target.view, clear.value_or(std::array<float, 4>{}), !clear, std::nullopt});
  pass.set_bind_group(0, group);
  for (const Piece& piece : pieces) {
    if (piece.area.width == 0 || piece.area.height == 0) continue;
    auto p = e.pipeline(piece.name, piece.body, target.format);
    if (!p.ok()) continue;
    pass.set_pipeline(**p);
    pass.set_scissor_rect(piece.area);
    pass.draw(3, 1);
  }
  pass.end();
}

}  // namespace quenlory::special
