// The creative chains: mystical glow, light stars, glow looks and neon light.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "engine/tool_uniforms.h"
#include "special/bright_blur.h"
#include "special/chain_kit.h"
#include "special/kept_from_maps.h"
#include "special/star_lumas.h"
#include "special/star_rays.h"

namespace quenlory::special {

namespace {
// The spread wide_blur adds to a radius on top of it, in pixels squared:
// the pre-blur of its copy's shrink f, half of f up to 10, and for even f
// the half-pixel step of its bilinear copy.
float copy_spread(uint32_t f) {
  const float pre = std::min(float(f) / 2, 10.0f);
  return pre * pre + (f % 2 == 0 ? 0.25f : 0.0f);
}

// wide_blur of the source by two radii. Where the wider one would shrink
// further, it is blurred from the narrower one's copy instead, by the
// radius that gives it the same spread: one read of the whole picture.
std::pair<GpuTex, GpuTex> two_wide_blurs(const Chain& c, float narrow, float wide) {
  const uint32_t f = wide_shrink(narrow), g = wide_shrink(wide);
  if (c.e.full_size_blurs || !f || g <= f)
    return {wide_blur(c.e, c.enc, c.src, narrow), wide_blur(c.e, c.enc, c.src, wide)};
  GpuTex copy = wide_copy(c.e, c.enc, c.src, f);
  const float same = std::sqrt(wide * wide + copy_spread(g) - copy_spread(f));
  std::pair<GpuTex, GpuTex> out = {wide_blur_of_copy(c.e, c.enc, copy, f, narrow),
                                   wide_blur_of_copy(c.e, c.enc, copy, f, same)};
  c.give(std::move(copy));
  return out;
}
}  // namespace

std::optional<GpuTex> run_mystical(Chain& c) {
  auto [b1, b2] = two_wide_blurs(c, c.L * 0.012f, c.L * 0.035f);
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
// Where the stars' soft blur would run at full size, the stars, their soft
// copy and its rays are made at half size instead (the rays are long and
// smooth along themselves) and read back up bicubically; the stars are then
// worked out in their halving itself, four pixels a texel, with no
// full-size picture of them. The spread the halving adds, the shrink's box
// and part of the rays' reads between texels twice as far apart, is taken
// off the soft copy's own blur: the share that fits sharp points best.
constexpr float kHalvingSpread = 0.55f;
// The spread of the halving's 2 x 2 mean alone, in pixels squared.
constexpr float kHalvingBox = 0.25f;

// A halo narrower than a few pixels (a size far below its range) keeps the
// stars at full size.
bool stars_at_half(const Chain& c, float sigma, float halo_r) {
  return !c.e.full_size_blurs && c.e.blur_factor(sigma) == 1 &&
         sigma * sigma - kHalvingSpread >= 1.0f && halo_r >= 2.0f && c.w >= 8 && c.h >= 8;
}

// The stars' halo, blurred by halo_r pixels, and their soft copy.
struct Stars {
  GpuTex halo, soft;
};

// lumas: ring_lumas of the chain's ring where already made.
Stars make_stars(Chain& c, const PassUniforms& u, const GpuTex& bb, const GpuTex* mask,
                 float halo_r, float sigma, std::optional<GpuTex> lumas) {
  if (!stars_at_half(c, sigma, halo_r)) {
    GpuTex stars = c.draw("c_star_small", c.src, &bb, nullptr, mask, u);
    // The halo first: then no more than two full-size helpers live at once.
    Stars out{blur_any(c.e, c.enc, stars, halo_r), c.e.gauss(c.enc, stars, sigma)};
    c.give(std::move(stars));
    return out;
  }
  const uint32_t hw = (c.w + 1) / 2, hh = (c.h + 1) / 2;
  if (!lumas) lumas = ring_lumas(c, u.p0[1]);
  PassUniforms hu = u;
  hu.p1 = {float(c.w) / float(hw), float(c.h) / float(hh), float(lumas_margin(u.p0[1])), 0};
  const shaders::Variant v = mask ? shaders::variant("c_star_small", shaders::body("c_star_small"),
                                                     {"STAR_HALF", "STAR_LUMAS"})
                                  : shaders::variant("c_star_small", shaders::body("c_star_small"),
                                                     {"STAR_HALF", "STAR_LUMAS", "STAR_NO_PEOPLE"});
  GpuTex half = c.e.acquire_target(hw, hh, kF16);
  c.e.run_pass(c.enc, v.pass, v.text, half, c.src, &bb, &*lumas, mask, hu);
  c.give(std::move(*lumas));
  const float scale = float(hw) / float(c.w);
  Stars out{blur_any(c.e, c.enc, half, std::sqrt(halo_r * halo_r - kHalvingBox) * scale),
            soft_stars(c, half, std::sqrt(sigma * sigma - kHalvingSpread) / 2)};
  c.give(std::move(half));
  return out;
}

// The people mask from the skin map, its blur or, with a person map too,
// the larger of the person map and four times that blur. It follows from
// the maps, the size and the road alone: kept on the engine for the next
// render with those maps (a slider drag). None without a skin map.
std::optional<GpuTex> people_mask(Chain& c, const GpuTex* person) {
  const GpuTex* skin = map_of(c.in, Aux::Skin);
  if (!skin) return std::nullopt;
  std::vector<uint8_t> key = {'s', 't', 'a', 'r', uint8_t(c.e.full_size_blurs)};
  for (uint32_t v : {c.w, c.h})
    for (int i = 0; i < 32; i += 8) key.push_back(uint8_t(v >> i));
  if (std::optional<GpuTex> kept = kept_from_maps(c.e, {skin, person}, key)) return kept;
  GpuTex S = blur_any(c.e, c.enc, *skin, c.L * 0.02f * float(skin->width) / float(c.w));
  if (person) {
    GpuTex M = c.draw("c_maxmap", person->width, person->height, *person, &S, nullptr, nullptr,
                      sized(person->width, person->height));
    c.give(std::move(S));
    S = std::move(M);
  }
  keep_from_maps(c.e, {skin, person}, std::move(key), S.share());
  return S;
}
}  // namespace

std::optional<GpuTex> run_starlight(Chain& c) {
  const ParamMap& p = c.params();
  // The bright parts are picked again where the stars are found: no
  // full-size picture of them is kept.
  const float threshold = params::pct(p, "threshold", 80);
  const float size = params::num(p, "size", 40);
  const float halo_r = c.L * 0.012f * (size / 100 + 0.5f), sigma = std::max(c.L * 0.0012f, 0.5f);
  const float ring = c.L * 0.03f;
  // The ring's lumas, where the stars take them, are drawn beside the rows
  // of the bright parts' shrink: both read the whole picture.
  std::optional<GpuTex> lumas;
  GpuTex bb = [&] {
    if (!stars_at_half(c, sigma, halo_r))
      return bright_gauss_of(c.e, c.enc, c.src, 0, threshold, c.L * 0.04f);
    auto [blur, beside] =
        bright_gauss_beside(c.e, c.enc, c.src, 0, threshold, c.L * 0.04f, ring_lumas_part(c, ring));
    lumas = std::move(beside);
    return std::move(blur);
  }();

  // The people mask keeps stars off people.
  const GpuTex* person = map_of(c.in, Aux::Person);
  std::optional<GpuTex> people = people_mask(c, person);
  const GpuTex* mask = people ? &*people : person;

  PassUniforms u = c.base;
  u.p0[1] = ring;
  u.p0[2] = threshold;
  u.flags[1] = mask ? 1.0f : 0.0f;
  Stars stars = make_stars(c, u, bb, mask, halo_r, sigma, std::move(lumas));
  c.give(std::move(bb));
  people.reset();  // kept on the engine

  // The ray length is in the soft copy's texels, which may be fewer than the picture's.
  PassUniforms ru = sized(stars.soft.width, stars.soft.height);
  ru.p0 = {params::num(p, "rotate") * kDeg, params::num(p, "beams", 8),
           c.L * (0.01f + 0.08f * size / 100) * float(stars.soft.width) / float(c.w), 0};
  GpuTex rays = star_rays(c, stars.soft, ru);
  c.give(std::move(stars.soft));
  GpuTex halo = std::move(stars.halo);

  PassUniforms fu = c.base;
  fu.p0 = {c.a, params::pct(p, "glow", 30), 0, 0};
  const shaders::Variant v =
      rays.width < c.w
          ? shaders::variant("c_star_final", shaders::body("c_star_final"), {"STAR_RAYS_UP"})
          : shaders::Variant{"c_star_final", shaders::body("c_star_final")};
  GpuTex out = c.last_of(v, c.src, &rays, &halo, nullptr, fu);
  c.give(std::move(rays));
  c.give(std::move(halo));
  return out;
}

std::optional<GpuTex> run_glow(Chain& c) {
  const ParamMap& p = c.params();
  const float type = params::choice(p, "type", {"", "soft focus", "orton", "halation"}, 0);
  const float r = c.L * (params::num(p, "radius", 40) * 0.037f / 100 + 0.003f);
  GpuTex G = type == 0   ? bright_blur(c.e, c.enc, c.src, 1, 0, r)
             : type == 3 ? bright_blur(c.e, c.enc, c.src, 2, 0, r)
                         : wide_blur(c.e, c.enc, c.src, r);
  PassUniforms u = c.base;
  u.p0 = {c.a, params::pct(p, "brightness"), params::pct(p, "warmth"), type};
  static constexpr std::string_view kTypes[] = {"GLOW_TYPE 0", "GLOW_TYPE 1", "GLOW_TYPE 2",
                                                "GLOW_TYPE 3"};
  const shaders::Variant v =
      shaders::variant("c_glow", shaders::body("c_glow"), {kTypes[std::clamp(int(type), 0, 3)]});
  GpuTex out = c.last_of(v, c.src, &G, nullptr, nullptr, u);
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
  GpuTex gm = bright_blur(c.e, c.enc, c.src, 3, 0, c.L * 0.012f);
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
