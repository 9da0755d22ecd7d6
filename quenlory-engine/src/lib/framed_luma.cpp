// The framed luma pass: "fetch_geo"'s sampling, four rows a texel.
#include "lib/framed_luma.h"

#include "engine/shaders.h"

namespace quenlory {

GpuTex framed_luma4(Engine& e, gpu::CommandEncoder& encoder, const OpeningPass& opening) {
  const GpuTex& source = *opening.source;
  const shaders::Variant v =
      shaders::variant("framed_luma4", shaders::body("framed_luma4"), opening.pass.switches);
  GpuTex out = e.acquire_target(opening.w, (opening.h + 3) / 4, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, v.pass, v.text, out, source, nullptr, nullptr, nullptr, opening.pass.u);
  return out;
}

}  // namespace quenlory
