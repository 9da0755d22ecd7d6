// The bright parts' wide blur, its mode a constant of the shrink's shader.
#include "special/bright_blur.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/bright_gauss.h"
#include "lib/reduced_blur.h"

namespace quenlory::special {

GpuTex bright_blur(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode, float value,
                   float radius) {
  static constexpr std::string_view kModes[] = {"BRIGHT_DOWN_MODE 0", "BRIGHT_DOWN_MODE 1",
                                                "BRIGHT_DOWN_MODE 2", "BRIGHT_DOWN_MODE 3"};
  mode = std::clamp(mode, 0, 3);
  BlurStep step{"c_bright", "c_bright_down", shaders::body("c_bright"), kModes[mode]};
  step.u.p0 = {float(mode), value, 0, 0};
  return step_wide_blur(e, enc, source, step, radius);
}

namespace {
// The rows pass of box_shrink_bright ("box_down" across, of the bright
// parts) with the mode a constant: its call of bright_of, which reads the
// mode from p1.x, is turned by a macro into one of a constant mode.
shaders::Variant bright_rows(int mode) {
  const std::string name = "box_down_bright+BRIGHT_MODE " + std::to_string(mode);
  return shaders::made_pass(name, [&] {
    return "vec4 bright_of_mode(vec4 s, float value) { return bright_of(s, " +
           std::to_string(mode) +
           ".0, value); }\n"
           "#define BOX_ACROSS 1\n#define BOX_BRIGHT 1\n"
           "#define bright_of(s, mode, value) bright_of_mode(s, value)\n" +
           std::string(shaders::body("box_down"));
  });
}
}  // namespace

GpuTex bright_gauss_of(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode,
                       float value, float sigma) {
  mode = std::clamp(mode, 0, 3);
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  const ReducedRoad r = reduced_road(source, sigma, f);
  const uint32_t w = r.w + 2 * r.margin, h = r.h + 2 * r.margin;
  if (f == 1 || !box_shrink_apart(w, h, f))
    return bright_gauss(e, enc, source, float(mode), value, sigma);
  // As box_shrink_bright: the rows' means in 32-bit floats, then the columns'.
  const float m = float(r.margin);
  PassUniforms u;
  u.p0 = {float(f), float(source.width) / float(r.w), m, 0};
  u.p1 = {float(mode), value, 0, 0};
  GpuTex rows = e.acquire_target(w, source.height, gpu::TextureFormat::Rgba32Float);
  const shaders::Variant across = bright_rows(mode);
  e.run_pass(enc, across.pass, across.text, rows, source, nullptr, nullptr, nullptr, u);
  u.p0 = {float(f), float(source.height) / float(r.h), m, 0};
  u.p1 = {};
  GpuTex small = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
  e.run_pass(enc, "box_down", shaders::body("box_down"), small, rows, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(rows));
  return blur_reduced_copy(e, enc, std::move(small), r);
}

}  // namespace quenlory::special
