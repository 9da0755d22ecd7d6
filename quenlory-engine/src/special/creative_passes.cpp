// The creative chains: mystical glow, light stars, glow looks and neon light.
#include <algorithm>
#include <cmath>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/tool_uniforms.h"
#include "lib/bright_gauss.h"
#include "special/chain_kit.h"
#include "special/star_rays.h"

namespace quenlory::special {

std::optional<GpuTex> run_mystical(Chain& c) {
  GpuTex b1 = wide_blur(c.e, c.enc, c.src, c.L * 0.012f);
  GpuTex b2 = wide_blur(c.e, c.enc, c.src, c.L * 0.035f);
  PassUniforms u = c.base;
  const ParamMap& p = c.params();
  u.p0 = {c.a, params::pct(p, "shadows", 50), params::pct(p, "warmth"),
          params::pct(p, "saturation", 20)};
  GpuTex out = c.last("c_mystical", c.src, &b1, &b2, nullptr, u);
  c.give(std::move(b1));
  c.give(std::move(b2));
  return out;
}

namespace {
// The stars' soft copy. Where its blur would run at full size, the copy and
// its rays are made at half size instead (the rays are long and smooth along
// themselves) and read back up bicubically. The spread the halving adds, the
// shrink's box and part of the rays' reads between texels twice as far
// apart, is taken off the soft copy's own blur: the share that fits sharp
// points best.
GpuTex star_soft(Chain& c, const GpuTex& stars, float sigma) {
  constexpr float kHalvingSpread = 0.55f;
  const float rest = sigma * sigma - kHalvingSpread;
  if (c.e.full_size_blurs || c.e.blur_factor(sigma) > 1 || rest < 1.0f || c.w < 8 || c.h < 8)
    return c.e.gauss(c.enc, stars, sigma);
  const uint32_t hw = (c.w + 1) / 2, hh = (c.h + 1) / 2;
  PassUniforms u = sized(hw, hh);
  u.p0 = {2, 0, float(c.w) / float(hw), float(c.h) / float(hh)};
  GpuTex half = c.draw("blur_down", hw, hh, stars, nullptr, nullptr, nullptr, u);
  GpuTex soft = c.e.gauss(c.enc, half, std::sqrt(rest) / 2);
  c.give(std::move(half));
  return soft;
}
}  // namespace

std::optional<GpuTex> run_starlight(Chain& c) {
  const ParamMap& p = c.params();
  // The bright parts are picked again where the stars are found: no
  // full-size picture of them is kept.
  const float threshold = params::pct(p, "threshold", 80);
  GpuTex bb = bright_gauss(c.e, c.enc, c.src, 0, threshold, c.L * 0.04f);

  // The people mask keeps stars off people.
  const GpuTex* skin = map_of(c.in, Aux::Skin);
  const GpuTex* person = map_of(c.in, Aux::Person);
  std::optional<GpuTex> S, M;
  if (skin) S = blur_any(c.e, c.enc, *skin, c.L * 0.02f * float(skin->width) / float(c.w));
  if (S && person)
    M = c.draw("c_maxmap", person->width, person->height, *person, &*S, nullptr, nullptr,
               sized(person->width, person->height));
  const GpuTex* mask = M ? &*M : S ? &*S : person;

  PassUniforms u = c.base;
  u.p0[1] = c.L * 0.03f;
  u.p0[2] = threshold;
  u.flags[1] = mask ? 1.0f : 0.0f;
  GpuTex stars = c.draw("c_star_small", c.src, &bb, nullptr, mask, u);
  c.give(std::move(bb));
  c.give(S);
  c.give(M);

  // The halo first: then no more than two full-size helpers live at once.
  const float size = params::num(p, "size", 40);
  GpuTex halo = blur_any(c.e, c.enc, stars, c.L * 0.012f * (size / 100 + 0.5f));
  GpuTex soft = star_soft(c, stars, std::max(c.L * 0.0012f, 0.5f));
  c.give(std::move(stars));
  // The ray length is in the soft copy's texels, which may be fewer than the picture's.
  PassUniforms ru = sized(soft.width, soft.height);
  ru.p0 = {params::num(p, "rotate") * kDeg, params::num(p, "beams", 8),
           c.L * (0.01f + 0.08f * size / 100) * float(soft.width) / float(c.w), 0};
  GpuTex rays = star_rays(c, soft, ru);
  c.give(std::move(soft));

  PassUniforms fu = c.base;
  fu.p0 = {c.a, params::pct(p, "glow", 30), 0, 0};
  fu.flags[1] = rays.width < c.w ? 1.0f : 0.0f;
  GpuTex out = c.last("c_star_final", c.src, &rays, &halo, nullptr, fu);
  c.give(std::move(rays));
  c.give(std::move(halo));
  return out;
}

std::optional<GpuTex> run_glow(Chain& c) {
  const ParamMap& p = c.params();
  const float type = params::choice(p, "type", {"", "soft focus", "orton", "halation"}, 0);
  const float r = c.L * (params::num(p, "radius", 40) * 0.037f / 100 + 0.003f);
  GpuTex G = type == 0   ? bright_wide_blur(c.e, c.enc, c.src, 1, 0, r)
             : type == 3 ? bright_wide_blur(c.e, c.enc, c.src, 2, 0, r)
                         : wide_blur(c.e, c.enc, c.src, r);
  PassUniforms u = c.base;
  u.p0 = {c.a, params::pct(p, "brightness"), params::pct(p, "warmth"), type};
  GpuTex out = c.last("c_glow", c.src, &G, nullptr, nullptr, u);
  c.give(std::move(G));
  return out;
}

namespace {
// A colour of some light scaled to luma 0.35; a colour without light stays.
Vec4 lamp(const Vec4& c) {
  const float l = 0.2627f * c[0] + 0.678f * c[1] + 0.0593f * c[2];
  if (l <= 1e-5f) return {c[0], c[1], c[2], 0};
  const float k = 0.35f / l;
  return {c[0] * k, c[1] * k, c[2] * k, 0};
}
}  // namespace

std::optional<GpuTex> run_neon(Chain& c) {
  const ParamMap& p = c.params();
  GpuTex gm = bright_wide_blur(c.e, c.enc, c.src, 3, 0, c.L * 0.012f);
  const float th = params::num(p, "angle") * kDeg;
  const PassUniforms packed = uniforms::pack_tool_uniforms("neon", p, c.w, c.h);
  const GpuTex* subject = map_of(c.in, Aux::Subject);
  PassUniforms u = c.base;
  u.p0 = {c.a, std::cos(th), std::sin(th), params::pct(p, "spill", 50)};
  u.p1 = lamp(packed.p1);
  u.p2 = lamp(packed.p2);
  u.flags[2] = subject ? 1.0f : 0.0f;
  GpuTex out = c.last("c_neon", c.src, subject, &gm, nullptr, u);
  c.give(std::move(gm));
  return out;
}

}  // namespace quenlory::special
