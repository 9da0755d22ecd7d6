// The engine frame: creation on a device or headless, the pass runner and
// the pipeline cache.
#include "engine/engine.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

#include "engine/block_wait.h"
#include "engine/shaders.h"
#include "lib/many_pass.h"

namespace quenlory {

std::string EngineError::text() const {
  switch (kind) {
    case Kind::NoAdapter:
      return "no compatible GPU adapter found";
    case Kind::DeviceRequest:
      return std::string(gpu::kInterfaceName) + " device request failed: " + detail;
    case Kind::BufferMap:
      return "buffer map error";
  }
  // Reached only when kind holds none of the values above; it keeps every path returning a text.
  return "buffer map error";
}

PassUniforms identity_geo() {
  PassUniforms g;
  g.size = {1, 1, 1, 1};
  g.p0 = {0, 0, 1, 1};
  g.p1 = {1, 0, 0, 1};
  g.p2 = {1, 1, 0, 0};
  g.p3 = {1, 0, 0, 0};
  return g;
}

GpuTex GpuTex::create(const gpu::Device& device, const gpu::TextureDescriptor& desc) {
  GpuTex t;
  t.descriptor = desc;
  // The clamped sizes are written into the kept descriptor, and width and height are read back
  // from it, so all of them agree with the real texture: a request for 0 x 5 is recorded as 1 x 5.
  t.descriptor.width = std::max(desc.width, 1u);  // no texture is empty
  t.descriptor.height = std::max(desc.height, 1u);
  t.texture = device.create_texture(t.descriptor);
  t.view = t.texture.create_view();
  t.format = desc.format;
  t.width = t.descriptor.width;
  t.height = t.descriptor.height;
  return t;
}

// The device and queue are moved in first because the sampler and the white texel are made through
// them. No pipeline is built here; pipeline() makes each one at its first use.
Engine Engine::from_device(gpu::Device device, gpu::Queue queue) {
  Engine e;
  e.device = std::move(device);
  e.queue = std::move(queue);
  gpu::SamplerDescriptor s;
  s.label = "quenlory-linear";
  e.sampler = e.device.create_sampler(s);
  e.pass_layout.label = "quenlory-pass-bgl";
  // One layout serves every pipeline: uniforms at 0, the sampler at 1, then four textures, as many
  // as the source and three aux inputs of a pass. The bindings that the shader text declares must
  // agree with these numbers.
  e.pass_layout.entries = {
      {0, gpu::BindingType::UniformBuffer},  {1, gpu::BindingType::FilteringSampler},
      {2, gpu::BindingType::FloatTexture2D}, {3, gpu::BindingType::FloatTexture2D},
      {4, gpu::BindingType::FloatTexture2D}, {5, gpu::BindingType::FloatTexture2D}};
  e.pipeline_layout = {"quenlory-pl", {e.pass_layout}};
  const float one[4] = {1, 1, 1, 1};
  e.white = upload_rgba16f(e.device, e.queue, 1, 1, one);
  e.geo = identity_geo();
  return e;
}

Result<Engine, EngineError> Engine::new_headless() {
  gpu::Instance instance;
  std::optional<gpu::Adapter> adapter =
      util::block_wait(instance.request_adapter({gpu::PowerPreference::HighPerformance, false}));
  if (!adapter) return err(EngineError::no_adapter());
  const gpu::Limits& have = adapter->limits();
  gpu::Limits want;
  // The adapter's own limit is taken when it is larger, with 8192 as the floor: 16384 stays 16384,
  // while an adapter that reports 4096 is still asked for 8192. If the request is refused, the
  // caller gets the device_request error below.
  want.max_texture_dimension_1d = std::max(have.max_texture_dimension_1d, 8192u);
  want.max_texture_dimension_2d = std::max(have.max_texture_dimension_2d, 8192u);
  want.max_buffer_size = std::max<uint64_t>(have.max_buffer_size, 268435456u);
  auto device = util::block_wait(adapter->request_device({"quenlory-headless", want}));
  if (!device.ok()) return err(EngineError::device_request(device.error().message));
  // The queue is fetched before the device is moved into from_device, as the moved-from device
  // could no longer be relied on to give it.
  gpu::Queue queue = device->queue();
  return from_device(std::move(*device), std::move(queue));
}

uint32_t Engine::max_texture_dimension() const {
  return std::max(device.limits().max_texture_dimension_2d, 1u);
}

// Looks the pass up by name and target format, and builds it only when missing. The body is read
// on that first call alone, so a later call with the same name and format but another body gets
// the earlier pipeline; different texts need different names.
Result<const gpu::RenderPipeline*, std::string> Engine::pipeline(std::string_view name,
                                                                 std::string_view body,
                                                                 gpu::TextureFormat format) {
  PipelineKey key{std::string(name), format};
  auto it = pipelines.find(key);
  if (it == pipelines.end()) {
    // The prelude goes ahead of each body, so a body need only define fs_main, while vs_main and
    // the shared declarations come from the prelude.
    gpu::ShaderModule module{key.first, std::string(shaders::prelude()) + "\n" + std::string(body)};
    auto made = device.create_render_pipeline(
        {key.first, &pipeline_layout, &module, "vs_main", "fs_main", format});
    if (!made.ok()) {
      spdlog::error("engine: pass {}: {}", name, made.error().message);
      // An empty pipeline is stored for the failed pass, so the compile is tried and logged once,
      // not on every render. Later calls find the entry and return the short error below in place
      // of the compiler's message.
      pipelines.emplace(key, gpu::RenderPipeline{});
      return err(made.error().message);
    }
    it = pipelines.emplace(key, std::move(*made)).first;
  }
  if (!it->second) return err(std::string(name) + ": did not compile");
  return &it->second;
}

void Engine::run_pass(gpu::CommandEncoder& encoder, std::string_view name, std::string_view body,
                      const GpuTex& target, const GpuTex& source, const GpuTex* aux1,
                      const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& uniforms) {
  record_pass(encoder, name, body, target, source, aux1, aux2, aux3, uniforms, std::nullopt);
}

void Engine::run_pass_in(gpu::CommandEncoder& encoder, std::string_view name, std::string_view body,
                         const GpuTex& target, const GpuTex& source, const GpuTex* aux1,
                         const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& uniforms,
                         const gpu::PixelRect& area) {
  record_pass(encoder, name, body, target, source, aux1, aux2, aux3, uniforms, area);
}

void Engine::record_pass(gpu::CommandEncoder& encoder, std::string_view name, std::string_view body,
                         const GpuTex& target, const GpuTex& source, const GpuTex* aux1,
                         const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& uniforms,
                         std::optional<gpu::PixelRect> area) {
  // A missing input keeps its place as a null: with only aux3 given, the array is null, null,
  // aux3, so the inputs never shift to another slot.
  const GpuTex* aux[] = {aux1, aux2, aux3};
  record_pass_of(*this, encoder, name, body, target, source, aux, uniforms, area);
}

}  // namespace quenlory
