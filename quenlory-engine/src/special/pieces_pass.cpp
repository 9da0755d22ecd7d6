// Pieces of one pass in one render pass: one bind group, a pipeline and a
// scissor rectangle a piece.
#include "special/pieces_pass.h"

#include <string>
#include <vector>

namespace quenlory::special {

void draw_pieces(Engine& e, gpu::CommandEncoder& enc, const GpuTex& target, const GpuTex& source,
                 const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                 const PassUniforms& uniforms, std::span<const Piece> pieces,
                 std::optional<std::array<float, 4>> clear) {
  const std::string label(pieces.empty() ? std::string_view("pieces") : pieces[0].name);
  gpu::BindGroup group = pass_group(e, label, source, aux1, aux2, aux3, uniforms, nullptr);
  gpu::RenderPass pass = enc.begin_render_pass(
      {label, &target.view, clear.value_or(std::array<float, 4>{}), !clear, std::nullopt});
  pass.set_bind_group(0, group);
  draw_each_piece(e, pass, pieces, target.format);
  pass.end();
}

}  // namespace quenlory::special
