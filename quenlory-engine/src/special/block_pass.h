// A pass that reads a second uniform block beside its pass uniforms: values
// every pixel reads alike (point lists, tables) come from it at the cost of
// one load each, not of a texture read per pixel.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engine/engine.h"

namespace quenlory::special {

// The block's bytes as a uniform buffer, for the passes that read it.
gpu::Buffer uniform_block(const Engine& e, std::span<const float> values);

// Records the pass as Engine::run_pass_in does, with `block` at uniform
// block binding 1, drawn inside `area` when given.
void record_block_pass(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                       std::string_view body, const GpuTex& target, const GpuTex& source,
                       const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                       const PassUniforms& uniforms, const gpu::Buffer& block,
                       std::optional<gpu::PixelRect> area);

}  // namespace quenlory::special
