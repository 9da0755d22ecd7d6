// A pass that reads a second uniform block beside its pass uniforms: values
// every pixel reads alike (point lists, tables) come from it at the cost of
// one load each, not of a texture read per pixel.
#pragma once

#include <span>
#include <string_view>

#include "engine/engine.h"

namespace quenlory::special {

// The block's bytes as a uniform buffer, for the passes that read it.
gpu::Buffer uniform_block(const Engine& e, std::span<const float> values);

// The bindings of a pass: its uniforms, the sampler, the source and three
// aux textures (white when absent), and `block` when given.
gpu::BindGroup pass_group(Engine& e, std::string_view name, const GpuTex& source,
                          const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                          const PassUniforms& uniforms, const gpu::Buffer* block);

// A pass drawn piece by piece in one render pass, with `block` at uniform
// block binding 1 and each piece with a body of its own (one name per
// body), inside `area`: the pieces are rendered together, not one after
// another.
struct BlockPiece {
  std::string_view name, body;
  gpu::PixelRect area;
};
void record_block_pieces(Engine& e, gpu::CommandEncoder& encoder,
                         std::span<const BlockPiece> pieces, const GpuTex& target,
                         const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                         const GpuTex* aux3, const PassUniforms& uniforms, const gpu::Buffer& block,
                         const gpu::PixelRect& area);
// Each piece's pipeline drawn inside its rectangle into an open pass.
void draw_each_piece(Engine& e, gpu::RenderPass& pass, std::span<const BlockPiece> pieces,
                     gpu::TextureFormat format);

}  // namespace quenlory::special
