// Recording a full-screen pass with any number of aux textures, up to eight:
// Engine::run_pass's road, and the road of passes that read more than three.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engine/engine.h"

namespace quenlory {

// The most aux textures a pass reads; a body reading more than three
// declares t_aux4 ... at bindings 4 ... itself.
inline constexpr size_t kMostAux = 8;

// Records the pass: the source at binding 0, aux[i] at binding i + 1 (white
// when null), drawn inside `area` when given.
void record_pass_of(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                    std::string_view body, const GpuTex& target, const GpuTex& source,
                    std::span<const GpuTex* const> aux, const PassUniforms& uniforms,
                    std::optional<gpu::PixelRect> area);

// The bindings of a pass of the source and these aux textures (up to
// kMostAux, white where null), as record_pass_of binds them.
gpu::BindGroup pass_group(Engine& e, std::string_view name, const GpuTex& source,
                          std::span<const GpuTex* const> aux, const PassUniforms& uniforms);

// The bindings of such a pass reading kMostAux aux textures (white where
// `aux` ends or is null), with `block` at uniform block binding 1.
gpu::BindGroup many_group(Engine& e, std::string_view name, const GpuTex& source,
                          std::span<const GpuTex* const> aux, const PassUniforms& uniforms,
                          const gpu::Buffer& block);

// The bindings of a pass reading up to kMostAux aux textures (white where
// `aux` ends or is null).
gpu::BindGroup many_group(Engine& e, std::string_view name, const GpuTex& source,
                          std::span<const GpuTex* const> aux, const PassUniforms& uniforms);

// A pass of the source and up to kMostAux aux textures into target.
inline void run_pass_many(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                          std::string_view body, const GpuTex& target, const GpuTex& source,
                          std::span<const GpuTex* const> aux, const PassUniforms& uniforms) {
  record_pass_of(e, encoder, name, body, target, source, aux, uniforms, std::nullopt);
}

}  // namespace quenlory
