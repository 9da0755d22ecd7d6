// A pass drawn as pieces in one render pass: every piece reads the same
// textures and uniforms, each with a body of its own inside its rectangle.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "engine/engine.h"
#include "special/block_pass.h"

namespace quenlory::special {

using Piece = BlockPiece;

// Texels outside every piece are cleared to `clear` when given, else kept.
void draw_pieces(Engine& e, gpu::CommandEncoder& enc, const GpuTex& target, const GpuTex& source,
                 const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                 const PassUniforms& uniforms, std::span<const Piece> pieces,
                 std::optional<std::array<float, 4>> clear);

}  // namespace quenlory::special
