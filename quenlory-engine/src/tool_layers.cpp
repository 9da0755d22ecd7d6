// Placing, editing and blending picture layers.
#include "engine/tool_layers.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "engine/shaders.h"
#include "lib/joined_pass.h"

namespace quenlory::layers {

namespace {
// Null for a layer that is not an image, names no asset, or names one the inputs do not hold. The
// pointer leads into inputs.pictures, so it must not outlive that map's entry.
const GpuTex* layer_picture(const Layer& layer, const RenderInputs& inputs) {
  if (layer.kind != LayerKind::Image || !layer.asset) return nullptr;
  auto it = inputs.pictures.find(*layer.asset);
  return it == inputs.pictures.end() ? nullptr : &it->second;
}
}  // namespace

PassUniforms place_uniforms(const Layer& layer, uint32_t tw, uint32_t th, uint32_t w, uint32_t h) {
  const float aw = float(std::max(tw, 1u)), ah = float(std::max(th, 1u));
  // The smaller ratio fits the whole picture inside the frame: 2000 x 1000 in 1000 x 1000 gives
  // 0.5, so at scale 1 it is drawn 1000 x 500. The floor on scale keeps the size above zero for
  // zero or negative scales.
  const float k = std::min(float(w) / aw, float(h) / ah) * std::max(layer.scale, 0.001f);
  PassUniforms u;
  u.p0 = {layer.x, layer.y, layer.rotate * 0.017453292f, layer.flipX ? 1.0f : 0.0f};
  u.p1 = {aw * k, ah * k, float(w), float(h)};
  return u;
}

PassUniforms blend_uniforms(const Layer& layer) {
  PassUniforms u;
  u.p0 = {float(uint8_t(layer.blend)), std::clamp(layer.opacity / 100.0f, 0.0f, 1.0f), 0, 0};
  return u;
}

// A code past the table gives an empty name, which apply takes as a blend pass built without a
// switch.
std::string_view blend_switch(Blend blend) {
  static constexpr std::string_view kCodes[] = {"BLEND_CODE_0", "BLEND_CODE_1", "BLEND_CODE_2",
                                                "BLEND_CODE_3", "BLEND_CODE_4", "BLEND_CODE_5",
                                                "BLEND_CODE_6", "BLEND_CODE_7", "BLEND_CODE_8",
                                                "BLEND_CODE_9", "BLEND_CODE_10"};
  const size_t code = uint8_t(blend);
  return code < std::size(kCodes) ? kCodes[code] : std::string_view();
}

bool takes_part(const Layer& layer, const RenderInputs& inputs) {
  // Written as a negated test so that a NaN opacity is left out as well.
  if (!layer.enabled || !(layer.opacity > 0)) return false;
  return layer.kind == LayerKind::Photo || layer_picture(layer, inputs) != nullptr;
}

// Takes over the working target and hands back the one to go on with: a new target after a blend,
// or the same one when the layer's picture is not there. The targets it no longer needs go back to
// the engine on both paths.
GpuTex apply(Engine& e, gpu::CommandEncoder& enc, GpuTex working, const Layer& layer,
             const RenderInputs& inputs) {
  const auto f16 = gpu::TextureFormat::Rgba16Float;
  const uint32_t w = working.width, h = working.height;
  GpuTex l = e.acquire_target(w, h, f16);
  if (layer.kind == LayerKind::Photo) {
    e.run_pass(enc, "copy", shaders::body("copy"), l, working, nullptr, nullptr, nullptr, {});
  } else {
    const GpuTex* pic = layer_picture(layer, inputs);
    if (!pic) {
      e.release_target(std::move(l));
      return working;
    }
    e.run_pass(enc, "place_layer", shaders::body("place_layer"), l, working, pic, nullptr, nullptr,
               place_uniforms(layer, pic->width, pic->height, w, h));
  }
  // The layer's own edits run before the blend, so they change its picture and not what lies
  // below.
  l = run_edits(e, enc, std::move(l), layer.edits, inputs);
  std::optional<GpuTex> mask;
  // The mask is rendered from the working picture, not from the edited layer. Without nodes the
  // blend pass gets a null mask.
  if (layer.mask && !layer.mask->nodes.empty())
    mask = e.render_mask(enc, working, *layer.mask, inputs);
  GpuTex b = e.acquire_target(w, h, f16);
  const std::string_view code = blend_switch(layer.blend);
  const shaders::Variant v =
      code.empty() ? shaders::variant("blend_layer", shaders::body("blend_layer"), {})
                   : shaders::variant("blend_layer", shaders::body("blend_layer"), {code});
  e.run_pass(enc, v.pass, v.text, b, working, &l, mask ? &*mask : nullptr, nullptr,
             blend_uniforms(layer));
  // The blend pass reads all three targets, so they are released only once it has been recorded.
  if (mask) e.release_target(std::move(*mask));
  e.release_target(std::move(l));
  e.release_target(std::move(working));
  return b;
}

}  // namespace quenlory::layers
