// Motion's streaks along the rows: the first pass reads each texel once for
// 8 pixels side by side and packs their colours into six targets an eighth
// as wide, which the last pass unpacks.
#include "special/blur_rows.h"

#include <cmath>
#include <span>
#include <vector>

#include "engine/half_float.h"
#include "engine/shaders.h"
#include "lib/joined_pass.h"
#include "lib/many_pass.h"
#include "lib/two_target_pass.h"
#include "special/blur_motion.h"
#include "special/special_lists.h"

namespace quenlory::special {

namespace {
// The packed first pass into `targets`, inside `areas` in pixels when given
// (their columns a multiple of 8 apart but at the picture's right edge).
void draw_packed(Chain& c, std::span<const GpuTex* const> targets, const GpuTex& base,
                 const PassUniforms& u, const std::optional<std::vector<gpu::PixelRect>>& areas) {
  if (!areas) {
    run_pass_targets(c.e, c.enc, "c_blur_rows", shaders::body("c_blur_rows"), targets, base,
                     nullptr, nullptr, nullptr, u);
    return;
  }
  const auto packed = [](uint32_t x) { return (x + 7) / 8; };
  const GpuTex* none[] = {nullptr};
  gpu::BindGroup group = pass_group(c.e, "c_blur_rows", base, none, u);
  const gpu::RenderPipeline* p = many_target_pipeline(
      c.e, "c_blur_rows", shaders::body("c_blur_rows"), kF16, uint32_t(targets.size()));
  gpu::RenderPassDescriptor d{"c_blur_rows", &targets[0]->view, {0, 0, 0, 0}, true, std::nullopt};
  for (size_t i = 1; i < targets.size(); ++i) d.more_targets.push_back(&targets[i]->view);
  gpu::RenderPass pass = c.enc.begin_render_pass(d);
  if (p) {
    pass.set_pipeline(*p);
    pass.set_bind_group(0, group);
    for (const gpu::PixelRect& r : *areas) {
      if (r.width == 0 || r.height == 0) continue;
      const uint32_t x0 = r.x / 8;
      pass.set_scissor_rect({x0, r.y, packed(r.x + r.width) - x0, r.height});
      pass.draw(3, 1);
    }
  }
  pass.end();
}
}  // namespace

std::optional<GpuTex> row_streaks(Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                                  const GpuTex& subject, float dx, float dy, float length,
                                  bool everywhere) {
  if (dy != 0 || std::abs(dx) != 1) return std::nullopt;
  const auto texels = streak_texels(dx, dy, length / 31);
  if (texels.size() > 8) return std::nullopt;
  for (const auto& t : texels)
    if (t[1] != 0 || std::abs(t[0]) > 2) return std::nullopt;

  // The first streak's taps lie at length * (i / 31 - 0.5), each reading
  // the texel at or before it and the next.
  const uint32_t pw = (c.w + 7) / 8;
  GpuTex packed[6];
  const GpuTex* targets[6];
  for (size_t i = 0; i < 6; ++i) {
    packed[i] = c.e.acquire_target(pw, c.h, kF16);
    targets[i] = &packed[i];
  }
  const int r0 = int(std::floor(-0.5f * length)), r1 = int(std::floor(0.5f * length)) + 8;
  PassUniforms u = c.base;
  u.p0 = {length, float(r1 - r0 + 1), float(r0), 0};
  // Each pixel the last pass does not keep reads the 8 around its group of
  // 4, 5 to either side at most.
  std::optional<std::vector<gpu::PixelRect>> areas;
  if (!everywhere) areas = unkept_reach(c, subject, 6);
  draw_packed(c, targets, base, u, areas);
  c.give(spent);

  // The last streak's weights by offset -2 ... 2, rounded as the short
  // streak's list holds them, and their sum in the order it adds them.
  PassUniforms s = c.base;
  float* dense[] = {&s.p5[0], &s.p5[1], &s.p5[2], &s.p5[3], &s.p6[0]};
  float sum = 0;
  for (const auto& t : texels) {
    const float w = half_float::to_f32(half_float::from_f32(t[2]));
    *dense[int(t[0]) + 2] = w;
    sum += w;
  }
  s.p6[3] = sum;
  const shaders::Variant v{"c_blur_rows_keep", shaders::body("c_blur_rows_keep")};
  const GpuTex* aux[] = {&packed[1], &c.src,     &subject,  &packed[2],
                         &packed[3], &packed[4], &packed[5]};
  GpuTex out;
  if (!draw_closing(c.e, c.enc, c.closing, v.pass, v.text, packed[0], aux, s)) {
    out = c.e.acquire_target(c.w, c.h, kF16);
    run_pass_many(c.e, c.enc, v.pass, v.text, out, packed[0], aux, s);
  }
  for (GpuTex& p : packed) c.give(std::move(p));
  return out;
}

}  // namespace quenlory::special
