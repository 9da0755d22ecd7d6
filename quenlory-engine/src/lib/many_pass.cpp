// The pass recorder every pass goes through: its uniform block, bind group
// and one triangle over the target.
#include "lib/many_pass.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quenlory {

namespace {
// The engine's own layout holds four textures; passes reading more bind
// through this one, its first slots the same, with a second uniform block
// after the textures when asked.
const gpu::BindGroupLayout& many_layout(bool block) {
  // Textures take bindings 2 to 10, the source and then kMostAux aux ones, which leaves 11 for the
  // second block. Both layouts are built once and kept static, so the address that bindings passes
  // on stays valid.
  static const auto make = [](bool with_block) {
    gpu::BindGroupLayout l;
    l.label = with_block ? "quenlory-many-block-bgl" : "quenlory-many-bgl";
    l.entries = {{0, gpu::BindingType::UniformBuffer}, {1, gpu::BindingType::FilteringSampler}};
    for (uint32_t i = 0; i <= kMostAux; ++i)
      l.entries.push_back({2 + i, gpu::BindingType::FloatTexture2D});
    if (with_block) l.entries.push_back({3 + kMostAux, gpu::BindingType::UniformBuffer});
    return l;
  };
  static const gpu::BindGroupLayout plain = make(false), with_block = make(true);
  return block ? with_block : plain;
}

// A block needs `many`, since the engine's four-texture layout has no entry for it. Aux textures
// past the slot count (8 with `many`, else 3) are left out without an error.
gpu::BindGroup bindings(Engine& e, const std::string& label, const GpuTex& source,
                        std::span<const GpuTex* const> aux, const PassUniforms& uniforms,
                        const gpu::Buffer* block, bool many) {
  uint8_t bytes[sizeof(PassUniforms)];
  std::memcpy(bytes, &uniforms, sizeof bytes);
  gpu::Buffer ub = e.device.create_buffer_init("quenlory-u", bytes, gpu::buffer_usage::kUniform);
  const size_t slots = many ? kMostAux : 3;
  std::vector<gpu::BindGroupEntry> entries = {{0, &ub, nullptr, nullptr},
                                              {1, nullptr, &e.sampler, nullptr},
                                              {2, nullptr, nullptr, &source.view}};
  // Each texture binding in the layout must have an entry, so slots past the end of `aux` and null
  // ones get the white texture. With two aux textures and three slots, binding 5 is white.
  for (size_t i = 0; i < slots; ++i) {
    const GpuTex* t = i < aux.size() ? aux[i] : nullptr;
    entries.push_back({uint32_t(3 + i), nullptr, nullptr, t ? &t->view : &e.white.view});
  }
  if (block) entries.push_back({uint32_t(3 + kMostAux), block, nullptr, nullptr});
  return e.device.create_bind_group(
      {label, many ? &many_layout(block != nullptr) : &e.pass_layout, entries});
}
}  // namespace

gpu::BindGroup many_group(Engine& e, std::string_view name, const GpuTex& source,
                          std::span<const GpuTex* const> aux, const PassUniforms& uniforms,
                          const gpu::Buffer& block) {
  return bindings(e, std::string(name), source, aux, uniforms, &block, true);
}

gpu::BindGroup many_group(Engine& e, std::string_view name, const GpuTex& source,
                          std::span<const GpuTex* const> aux, const PassUniforms& uniforms) {
  return bindings(e, std::string(name), source, aux, uniforms, nullptr, true);
}

// The length of `aux` picks the layout, null entries included: four entries with the last one null
// still bind through the larger layout.
gpu::BindGroup pass_group(Engine& e, std::string_view name, const GpuTex& source,
                          std::span<const GpuTex* const> aux, const PassUniforms& uniforms) {
  return bindings(e, std::string(name), source, aux, uniforms, nullptr, aux.size() > 3);
}

void record_pass_of(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                    std::string_view body, const GpuTex& target, const GpuTex& source,
                    std::span<const GpuTex* const> aux, const PassUniforms& uniforms,
                    std::optional<gpu::PixelRect> area) {
  std::string label(name);
  gpu::BindGroup group = pass_group(e, label, source, aux, uniforms);
  auto p = e.pipeline(name, body, target.format);
  // A pass that draws every texel needs no clear first, which llvmpipe
  // would write over the whole target.
  const bool keep = area.has_value() || (p.ok() && body.find("discard") == body.npos);
  gpu::RenderPass pass = encoder.begin_render_pass({label, &target.view, {0, 0, 0, 0}, keep, area});
  // Without a pipeline the pass is still begun and ended, so the encoder stays usable for the
  // passes after it.
  if (p.ok()) {
    pass.set_pipeline(**p);
    pass.set_bind_group(0, group);
    pass.draw(3, 1);
  }
  pass.end();
}

}  // namespace quenlory
