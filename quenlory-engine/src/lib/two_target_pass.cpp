// Passes of two colour targets, their pipelines kept with the engine's own.
#include "lib/two_target_pass.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/shaders.h"
#include "lib/many_pass.h"

namespace quenlory {

// Looks the pipeline up by name, target count and format, and builds it on the first request: "x"
// with two targets is kept as "x#two", with three as "x#3". The body is not part of the key, so
// one name must always come with the same body, or the first one built is used for both.
const gpu::RenderPipeline* many_target_pipeline(Engine& e, std::string_view name,
                                                std::string_view body, gpu::TextureFormat format,
                                                uint32_t targets) {
  // Kept beside the one-target pipelines under a name of their own.
  Engine::PipelineKey key{
      std::string(name) + (targets == 2 ? "#two" : "#" + std::to_string(targets)), format};
  auto it = e.pipelines.find(key);
  if (it == e.pipelines.end()) {
    gpu::ShaderModule module{key.first, std::string(shaders::prelude()) + "\n" + std::string(body)};
    gpu::RenderPipelineDescriptor d{key.first, &e.pipeline_layout, &module,
                                    "vs_main", "fs_main",          format};
    d.colour_targets = targets;
    auto made = e.device.create_render_pipeline(d);
    if (!made.ok()) spdlog::error("engine: pass {}: {}", name, made.error().message);
    // A failed build is stored too, as an empty pipeline: the error is logged once and later calls
    // return null without compiling again.
    it = e.pipelines.emplace(key, made.ok() ? std::move(*made) : gpu::RenderPipeline{}).first;
  }
  return it->second ? &it->second : nullptr;
}

void run_pass_two(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                  std::string_view body, const GpuTex& first, const GpuTex& second,
                  const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                  const PassUniforms& uniforms) {
  const GpuTex* targets[] = {&first, &second};
  run_pass_targets(e, encoder, name, body, targets, source, aux1, aux2, aux3, uniforms);
}

void run_pass_targets(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                      std::string_view body, std::span<const GpuTex* const> targets,
                      const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                      const GpuTex* aux3, const PassUniforms& uniforms) {
  // Nulls keep their place in the array, so aux3 stays third even when aux1 and aux2 are absent.
  const GpuTex* aux[] = {aux1, aux2, aux3};
  run_pass_targets(e, encoder, name, body, targets, source, aux, uniforms);
}

void run_pass_targets(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                      std::string_view body, std::span<const GpuTex* const> targets,
                      const GpuTex& source, std::span<const GpuTex* const> aux,
                      const PassUniforms& uniforms) {
  const std::string label(name);
  gpu::BindGroup group = pass_group(e, label, source, aux, uniforms);
  // The first target's format stands for all of them, and the list must hold at least one target,
  // since it is read unchecked.
  const gpu::RenderPipeline* p =
      many_target_pipeline(e, name, body, targets[0]->format, uint32_t(targets.size()));
  // Drawing every texel, it needs no clear first.
  const bool keep = p && body.find("discard") == body.npos;
  // Without a pipeline the pass still runs, with nothing drawn, and keep is false so the targets
  // are cleared to zero. A body that discards needs the same clear, as the texels it drops would
  // otherwise hold old contents.
  gpu::RenderPassDescriptor d{label, &targets[0]->view, {0, 0, 0, 0}, keep, std::nullopt};
  // Starts at 1 because target 0 is already in the descriptor.
  for (size_t i = 1; i < targets.size(); ++i) d.more_targets.push_back(&targets[i]->view);
  gpu::RenderPass pass = encoder.begin_render_pass(d);
  if (p) {
    pass.set_pipeline(*p);
    pass.set_bind_group(0, group);
    pass.draw(3, 1);
  }
  pass.end();
}

}  // namespace quenlory
