// Several pieces of one pass family drawn in one render pass, each with its
// own body inside its own rectangle: a render pass has a fixed cost on a
// software GPU, and pieces of one pass share it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "engine/engine.h"

namespace quenlory::special {

struct ScissorPiece {
  std::string_view name, body;
  gpu::PixelRect area;
  // The piece's own uniforms; null takes the ones given to the pass.
  const PassUniforms* u = nullptr;
};

// Draws the pieces into the target, all reading the same textures; texels
// outside every piece are cleared to `clear` when given, else kept. Each
// piece must write its rectangle from what the others do not write: they are
// rendered together.
void draw_pieces(Engine& e, gpu::CommandEncoder& enc, std::span<const ScissorPiece> pieces,
                 const GpuTex& target, const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                 const GpuTex* aux3, const PassUniforms& u,
                 std::optional<std::array<float, 4>> clear = std::nullopt);
// The same with up to kMostAux aux textures (many_pass.h).
void draw_pieces(Engine& e, gpu::CommandEncoder& enc, std::span<const ScissorPiece> pieces,
                 const GpuTex& target, const GpuTex& source, std::span<const GpuTex* const> aux,
                 const PassUniforms& u, std::optional<std::array<float, 4>> clear = std::nullopt);

}  // namespace quenlory::special
