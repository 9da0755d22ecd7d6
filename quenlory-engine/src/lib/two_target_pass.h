// A pass that writes two targets at once: what one reading of its inputs
// gives two later passes.
#pragma once

#include <span>
#include <string_view>

#include "engine/engine.h"

namespace quenlory {

// Records the pass into `first` and `second` (one size and format): the
// body's entry is void fs_main(VsOut v, out vec4 c[2]), c[0] going to the
// first; aux textures at bindings 1 to 3 (white when null).
void run_pass_two(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                  std::string_view body, const GpuTex& first, const GpuTex& second,
                  const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                  const PassUniforms& uniforms);

// The pipeline of such a pass into `targets` colour targets, kept with the
// engine's; null when it does not compile.
const gpu::RenderPipeline* many_target_pipeline(Engine& e, std::string_view name,
                                                std::string_view body, gpu::TextureFormat format,
                                                uint32_t targets);

// The same into two to four targets of one size and format: the body's
// entry is void fs_main(VsOut v, out vec4 c[N]), c[i] going to targets[i].
void run_pass_targets(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                      std::string_view body, std::span<const GpuTex* const> targets,
                      const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                      const GpuTex* aux3, const PassUniforms& uniforms);
// The same reading up to kMostAux aux textures (many_pass.h).
void run_pass_targets(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                      std::string_view body, std::span<const GpuTex* const> targets,
                      const GpuTex& source, std::span<const GpuTex* const> aux,
                      const PassUniforms& uniforms);

}  // namespace quenlory
