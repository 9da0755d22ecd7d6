// The twist blur: 32 taps on an arc, then 32 on a 31st of it to fill the
// gaps; where the subject is kept whole, and inside the still centre,
// nothing is turned, so the first pass leaves out what only those pixels
// would read.
#include "special/blur_twist.h"

#include <algorithm>
#include <cmath>

#include "engine/shaders.h"

namespace quenlory::special {

namespace {
constexpr float kSecondShare = 0.032258064f;  // 1 / 31
constexpr uint32_t kHoldBlock = 16;
}  // namespace

GpuTex twist_hold(const Chain& c, const GpuTex& subject, float reach, std::array<float, 2> centre,
                  float still) {
  PassUniforms u = sized((c.w + kHoldBlock - 1) / kHoldBlock, (c.h + kHoldBlock - 1) / kHoldBlock);
  u.p0 = {reach, float(c.w), float(c.h), 0};
  u.p1 = {centre[0] * float(c.w), centre[1] * float(c.h), still, 0};
  return c.draw("c_twist_hold", uint32_t(u.size[0]), uint32_t(u.size[1]), subject, nullptr, nullptr,
                nullptr, u);
}

GpuTex twist_blur(const Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                  const GpuTex* subject, std::array<float, 2> centre, float focus,
                  bool everywhere) {
  PassUniforms u = c.base;
  u.p0 = {centre[0], centre[1], c.a, focus};
  u.p1[0] = 1;
  std::optional<GpuTex> hold;
  if (subject && !everywhere) {
    // The last pass's taps lie within |d| a / 4 / 31 of the pixel, |d| its
    // distance from the centre; its bilinear reads a texel and a half on.
    float far = 0;
    for (float x : {0.0f, 1.0f})
      for (float y : {0.0f, 1.0f})
        far = std::max(far, std::hypot((x - centre[0]) * float(c.w), (y - centre[1]) * float(c.h)));
    const float reach = std::ceil(far * std::fabs(c.a) * 0.25f * kSecondShare + 2);
    // Within half the focus share of the long side nothing turns.
    const float still = 0.5f * focus * c.L;
    if (std::isfinite(reach) && reach < float(std::max(c.w, c.h)))
      hold = twist_hold(c, *subject, reach, centre, std::isfinite(still) ? still : 0.0f);
  }
  GpuTex first = c.e.acquire_target(c.w, c.h, kF16);
  const std::string_view body = shaders::body("c_blur_twist");
  const shaders::Variant v = hold ? shaders::variant("c_blur_twist", body, {"TWIST_HOLD"})
                                  : shaders::Variant{"c_blur_twist", body};
  c.e.run_pass(c.enc, v.pass, v.text, first, base, hold ? &*hold : nullptr, nullptr, nullptr, u);
  c.give(hold);
  u.p1[0] = kSecondShare;
  GpuTex out = c.e.acquire_target(c.w, c.h, kF16);
  if (subject) {
    const shaders::Variant keep = shaders::variant("c_blur_twist", body, {"BLUR_KEEP"});
    c.e.run_pass(c.enc, keep.pass, keep.text, out, first, &base, &c.src, subject, u);
    c.give(spent);
  } else {
    c.give(spent);
    c.e.run_pass(c.enc, v.pass, body, out, first, nullptr, nullptr, nullptr, u);
  }
  c.give(std::move(first));
  return out;
}

}  // namespace quenlory::special
