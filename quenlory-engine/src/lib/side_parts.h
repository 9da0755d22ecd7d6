// Passes drawn side by side into one target in one render pass, each as it
// would draw a target of its own: llvmpipe spreads a pass over its threads
// by tiles, so a small pass alone leaves most of them idle and costs a
// pass's fixed time besides.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "engine/shaders.h"

namespace quenlory {

// The most parts one draw takes: one source texture slot each.
inline constexpr size_t kMostSideParts = 4;

// A pass with a single colour target that reads nothing but its source
// (t_src, through texelFetch and textureSize when `from` is given), drawn at
// `at` (its own target's size) with its uniforms u. With `from` it reads
// that rectangle of its source as if it were the whole texture. With
// `rects` (in its own target's texels) it draws only those.
struct SidePart {
  shaders::Variant pass;
  PassUniforms u;
  gpu::PixelRect at;
  const GpuTex* source = nullptr;
  std::optional<gpu::PixelRect> from;
  std::vector<gpu::PixelRect> rects;
};

// Whether the parts (at most kMostSideParts) compile for targets of this
// format; the sources need not be given yet.
bool side_parts_compile(Engine& e, std::span<const SidePart> parts, gpu::TextureFormat format);

// Draws the parts into target: what each draws is what it would draw alone.
// False, drawing nothing, when they do not compile.
bool draw_side_parts(Engine& e, gpu::CommandEncoder& encoder, std::span<const SidePart> parts,
                     const GpuTex& target);

}  // namespace quenlory
