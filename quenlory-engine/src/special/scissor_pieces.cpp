// Pieces in one render pass: one bind group per set of uniforms, a scissor
// rectangle and pipeline per piece.
#include "special/scissor_pieces.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lib/many_pass.h"
#include "special/block_pass.h"

namespace quenlory::special {

// Draws many scissored rectangles, each with its own shader, inside a single render pass. This
// form only gathers three aux pointers into an array for the span form, which finds the pieces'
// common box, opens the pass as a clear or a load, then draws the pieces in order, rebinding only
// when the uniforms change.
void draw_pieces(Engine& e, gpu::CommandEncoder& enc, std::span<const ScissorPiece> pieces,
                 const GpuTex& target, const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                 const GpuTex* aux3, const PassUniforms& u,
                 std::optional<std::array<float, 4>> clear) {
  const GpuTex* aux[] = {aux1, aux2, aux3};
  draw_pieces(e, enc, pieces, target, source, aux, u, clear);
}

void draw_pieces(Engine& e, gpu::CommandEncoder& enc, std::span<const ScissorPiece> pieces,
                 const GpuTex& target, const GpuTex& source, std::span<const GpuTex* const> aux,
                 const PassUniforms& u, std::optional<std::array<float, 4>> clear) {
  const auto at = [&](size_t i) { return i < aux.size() ? aux[i] : nullptr; };
  const auto group = [&](std::string_view name, const PassUniforms& want) {
    return aux.size() > 3 ? many_group(e, name, source, aux, want)
                          : pass_group(e, name, source, at(0), at(1), at(2), want, nullptr);
  };
  // The box starts inverted and stays so if every piece is empty. Pieces at 10,10 sized 20x20 and
  // at 50,40 sized 10x10 give 10,10 sized 50x40.
  uint32_t x0 = target.width, y0 = target.height, x1 = 0, y1 = 0;
  for (const ScissorPiece& p : pieces) {
    if (p.area.width == 0 || p.area.height == 0) continue;
    x0 = std::min(x0, p.area.x), y0 = std::min(y0, p.area.y);
    x1 = std::max(x1, p.area.x + p.area.width), y1 = std::max(y1, p.area.y + p.area.height);
  }
  const bool none = x1 <= x0 || y1 <= y0;
  // With a clear colour the pass must still run without pieces, since opening it does the
  // clearing.
  if (none && !clear) return;
  const std::string label(pieces.empty() ? std::string_view("pieces") : pieces[0].name);
  // A clear covers the whole target; kept texels need only the pieces' box.
  gpu::RenderPass pass =
      clear ? enc.begin_render_pass({label, &target.view, *clear, false, std::nullopt})
            : enc.begin_render_pass({label,
                                     &target.view,
                                     {0, 0, 0, 0},
                                     true,
                                     gpu::PixelRect{x0, y0, x1 - x0, y1 - y0}});
  std::optional<gpu::BindGroup> shared;
  const PassUniforms* bound = nullptr;
  for (const ScissorPiece& p : pieces) {
    if (p.area.width == 0 || p.area.height == 0) continue;
    auto pipeline = e.pipeline(p.name, p.body, target.format);
    // A piece without a pipeline is skipped; its rectangle keeps the cleared or loaded texels.
    if (!pipeline.ok()) continue;
    const PassUniforms* want = p.u ? p.u : &u;
    // Uniforms are compared by address, not by value.
    if (want != bound) {
      if (want == &u && shared) {
        pass.set_bind_group(0, *shared);
      } else {
        gpu::BindGroup g = group(p.name, *want);
        pass.set_bind_group(0, g);
        // Kept so that default pieces after one with its own uniforms reuse this group. It is made
        // under the first such piece's name, so the other pieces' pipelines must accept the same
        // layout.
        if (want == &u) shared = std::move(g);
      }
      bound = want;
    }
    pass.set_pipeline(**pipeline);
    pass.set_scissor_rect(p.area);
    pass.draw(3, 1);
  }
  pass.end();
}

}  // namespace quenlory::special
