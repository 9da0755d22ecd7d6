// Motion's streaks along the rows: the first pass reads each texel once for
// 8 pixels side by side and packs their colours into six targets an eighth
// as wide, which the last pass unpacks.
#include "special/blur_rows.h"

#include <cmath>
#include <vector>

#include "engine/half_float.h"
#include "engine/shaders.h"
#include "lib/joined_pass.h"
#include "lib/many_pass.h"
#include "lib/two_target_pass.h"
#include "special/special_lists.h"

namespace quenlory::special {

std::optional<GpuTex> row_streaks(Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                                  const GpuTex& subject, float dx, float dy, float length) {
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
  run_pass_targets(c.e, c.enc, "c_blur_rows", shaders::body("c_blur_rows"), targets, base, nullptr,
                   nullptr, nullptr, u);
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
