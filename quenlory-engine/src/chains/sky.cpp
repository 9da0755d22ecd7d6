// The sky chain: the sky map refined into a matte that follows fine
// structure, colour estimates of the old sky and the foreground, the new sky
// placed above the old horizon, the old sky's colour taken out of the edges,
// the foreground relit, the sky mirrored into water, and the blend.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chains/chain_kit.h"
#include "chains/sky_kept.h"
#include "chains/sky_narrow.h"
#include "chains/sky_water.h"
#include "engine/params.h"
#include "engine/place.h"
#include "lib/many_pass.h"
#include "special/scissor_pieces.h"

namespace quenlory {

namespace {

// A sky estimate's local and wide weighted sums, before they are divided out.
struct SkySums {
  GpuTex near, wide;
};

// previous_wide set: the previous estimate is given as its sums (previous,
// previous_wide). seen: the picture is already in display encoding (sky_seen).
// weighed: the pixels outside which every weight is 0, when known.
SkySums sky_sums(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture, const GpuTex& mask,
                 const GpuTex* previous, const GpuTex* previous_wide, std::array<float, 2> mode,
                 const PassUniforms& us, float radius, bool seen,
                 std::optional<gpu::PixelRect> weighed = std::nullopt) {
  PassUniforms ut = us;
  ut.p4 = {mode[0], mode[1], 0, 0};
  const std::string fixed = "SKY_MODE " + std::to_string(mode[0] > 0.5f   ? 2
                                                         : mode[1] > 0.5f ? 1
                                                                          : 0);
  const float R = float(std::max(picture.width, picture.height));
  // The local blur's shrink: wide_blur's, else Engine::gauss's reduced road's.
  const uint32_t wide_f = wide_shrink(radius);
  const uint32_t f = wide_f ? wide_f : e.blur_factor(radius);
  if (seen && f > 1 && !e.full_size_blurs) {
    // The weights are taken while shrinking for the local blur, and the wide
    // blur starts from that shrunk copy: no full-size take is written.
    const std::string box = "SKY_BOX " + std::to_string(f);
    const shaders::Variant down = shaders::variant("sky_take", shaders::body("sky_take"),
                                                   {"SKY_SEEN", fixed, "SKY_TAKE_DOWN", box});
    const uint32_t sw = std::max(picture.width / f, 1u), sh = std::max(picture.height / f, 1u);
    ut.p1 = {float(f), float(picture.width) / float(sw), float(picture.height) / float(sh), 0};
    GpuTex copy = e.acquire_target(sw, sh, gpu::TextureFormat::Rgba16Float);
    if (weighed) {
      // The copy's texels that read the pixels, a texel to spare; 0 elsewhere.
      const auto span = [&](uint32_t a, uint32_t n, float step, uint32_t size) {
        const uint32_t lo = uint32_t(std::max(std::floor(float(a) / step) - 1, 0.0f));
        const uint32_t hi = std::min(uint32_t(std::ceil(float(a + n) / step)) + 1, size);
        return std::pair{lo, hi > lo ? hi - lo : 0};
      };
      const auto [x, w] = span(weighed->x, weighed->width, ut.p1[1], sw);
      const auto [y, h] = span(weighed->y, weighed->height, ut.p1[2], sh);
      const special::ScissorPiece piece{down.pass, down.text, {x, y, w, h}};
      special::draw_pieces(e, encoder, {&piece, 1}, copy, picture, &mask, previous, previous_wide,
                           ut, std::array<float, 4>{0, 0, 0, 0});
    } else {
      e.run_pass(encoder, down.pass, down.text, copy, picture, &mask, previous, previous_wide, ut);
    }
    // Less the copy's own spread, as Engine::gauss's reduced road counts it.
    const float ff = float(f * f);
    GpuTex near =
        wide_f ? wide_blur_of_copy(e, encoder, copy, f, radius)
               : e.gauss(encoder, copy,
                         std::sqrt(std::max(radius * radius - 0.25f * ff, 0.25f * ff)) / float(f));
    GpuTex wide = wide_blur(e, encoder, copy, 0.1f * R / float(f));
    e.release_target(std::move(copy));
    return {std::move(near), std::move(wide)};
  }
  const shaders::Variant v =
      seen ? shaders::variant("sky_take", shaders::body("sky_take"), {"SKY_SEEN", fixed})
           : shaders::Variant{"sky_take", shaders::body("sky_take")};
  GpuTex take = e.acquire_target(picture.width, picture.height, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, v.pass, v.text, take, picture, &mask, previous, previous_wide, ut);
  GpuTex near = wide_blur(e, encoder, take, radius);
  GpuTex wide = wide_blur(e, encoder, take, 0.1f * R);
  e.release_target(std::move(take));
  return {std::move(near), std::move(wide)};
}

GpuTex sky_mean(Engine& e, gpu::CommandEncoder& encoder, SkySums sums, const PassUniforms& us) {
  GpuTex out = e.acquire_target(sums.near.width, sums.near.height, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, "sky_norm", shaders::body("sky_norm"), out, sums.near, &sums.wide, nullptr,
             nullptr, us);
  e.release_target(std::move(sums.near));
  e.release_target(std::move(sums.wide));
  return out;
}

}  // namespace

GpuTex Engine::sky_estimate(gpu::CommandEncoder& encoder, const GpuTex& picture, const GpuTex& mask,
                            const GpuTex& previous, std::array<float, 2> mode,
                            const PassUniforms& us, float radius) {
  return sky_mean(
      *this, encoder,
      sky_sums(*this, encoder, picture, mask, &previous, nullptr, mode, us, radius, false), us);
}

namespace chains {

std::optional<GpuTex> sky(EditContext& c, GpuTex out) {
  Engine& e = c.engine;
  auto& enc = c.encoder;
  const GpuTex& src = c.source;
  auto found = c.inputs.skies.find(std::string(params::text(c.params(), "asset")));
  const GpuTex* P = found == c.inputs.skies.end() ? nullptr : &found->second;
  const GpuTex* S = map_of(c, Aux::Sky);
  PassUniforms us = c.u;
  if (P) place::place_sky(us, c.params(), P->width, P->height);
  if (!P || !S || !(us.p0[0] > 0)) return pass_through(c, std::move(out));
  const float R = c.R;
  const GpuTex* depth = map_of(c, Aux::Depth);
  const GpuTex* water = map_of(c, Aux::Water);
  // Each intermediate goes back to the pool after its last pass.
  // The water map snapped to the picture; on the reduced road only its
  // coefficients, which the matte applies itself.
  std::optional<GpuTex> wg;
  std::optional<gpu::PixelRect> wet_crop;
  if (water) {
    if (auto fit = chains::wet_fit(e, enc, *water, src, R * 0.006f, 0.001f)) {
      wg = std::move(fit->coef);
      wet_crop = fit->crop;
    } else {
      wg = e.guided_map(enc, *water, src, R * 0.006f, 0.001f);
    }
  }
  const bool wet_fit = wet_crop.has_value();
  us.flags[2] = depth ? 1.0f : 0.0f;
  us.flags[3] = wg ? 1.0f : 0.0f;
  // The main placement is never mirrored; only the matte reads how close it
  // follows the map.
  us.p4 = {0, 0, 0, 0};

  // A map smaller than the picture, of its shape, is blurred at its own size
  // and read back bilinear: the blur of the map resampled to the picture is
  // the resampled blur of the map. Otherwise it is resampled first.
  const float k = float(S->width) / float(src.width);
  const bool small_map = !e.full_size_blurs && k < 1 &&
                         std::fabs(float(S->height) / float(src.height) - k) <= 0.01f * k;
  std::optional<GpuTex> copied;
  if (!small_map)
    copied = pass_to(c, "copy", src.width, src.height, *S, nullptr, nullptr, nullptr, us);
  const GpuTex& sm = copied ? *copied : *S;
  const float mk = small_map ? k : 1.0f;
  // The small map's blurs follow from the map alone.
  const auto map_blur = [&](float radius) {
    return small_map ? kept_map_blur(e, enc, sm, radius) : wide_blur(e, enc, sm, radius);
  };
  const auto give = [&](GpuTex t) {
    if (!small_map) e.release_target(std::move(t));
  };
  const float sb_sigma = R * 0.009f * mk;
  GpuTex sb = map_blur(sb_sigma);
  // The estimates take the seen colours. The first is only read by the
  // second's weights, which divide its sums out themselves.
  GpuTex se = pass_of(c, "sky_seen", src, depth, nullptr, nullptr, us);
  // The sky's weights need the map's blur above 0.75, the narrow blur's a half.
  const std::optional<gpu::PixelRect> sky_reach =
      small_map ? map_blur_reach(e, enc, *S, src, sb_sigma) : std::nullopt;
  SkySums e1 = sky_sums(e, enc, se, sb, nullptr, nullptr, {0, 0}, us, R * 0.012f, true, sky_reach);
  GpuTex e2 = sky_mean(
      e, enc, sky_sums(e, enc, se, sb, &e1.near, &e1.wide, {0, 1}, us, R * 0.012f, true, sky_reach),
      us);
  e.release_target(std::move(e1.near));
  e.release_target(std::move(e1.wide));
  GpuTex e3 =
      sky_mean(e, enc, sky_sums(e, enc, se, sb, &e2, nullptr, {1, 0}, us, R * 0.0045f, true), us);

  GpuTex cb = map_blur(R * 0.08f * mk);
  GpuTex se1 = wide_blur(e, enc, se, R * 0.006f);
  NarrowBlur se2 = narrow_blur(e, enc, se, R * 0.0015f, sky_reach);
  PassUniforms um = us;
  um.p4 = {us.p2[0], 0, 0, 0};
  GpuTex matte = e.acquire_target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
  const GpuTex* matte_in[] = {&e2, &e3, &sm, &sb, &cb, wg ? &*wg : nullptr, &se1, &se2.tex};
  std::vector<std::string_view> matte_switches;
  if (wet_fit) matte_switches.push_back("SKY_WET_FIT");
  if (wet_crop && (wet_crop->width != src.width || wet_crop->height != src.height)) {
    matte_switches.push_back("SKY_WET_CROP");
    um.p5 = {float(wet_crop->x), float(wet_crop->y), float(wet_crop->width),
             float(wet_crop->height)};
  }
  if (se2.pairs) matte_switches.push_back("SKY_NARROW_PAIRS");
  const shaders::Variant mv =
      shaders::variant("sky_matte", shaders::body("sky_matte"), matte_switches);
  run_pass_many(e, enc, mv.pass, mv.text, matte, se, matte_in, um);
  const GpuTex& mf = c.keep(std::move(matte));
  give(std::move(cb));
  if (wg) e.release_target(std::move(*wg));
  e.release_target(std::move(se));
  e.release_target(std::move(se1));
  e.release_target(std::move(se2.tex));

  PassUniforms ust = us;
  ust.flags[3] = water ? 1.0f : 0.0f;
  GpuTex st = pass_to(c, "sky_stats", 4, 1, src, &sm, P, water, ust);
  // The sky mirrored into the water, when there is water to tint.
  us.flags[1] = us.flags[3] > 0.5f && us.p2[1] > 0 ? 1.0f : 0.0f;
  PlacedSky sky = placed_sky(e, enc, src, *P, *S, water, st, sb, us, us.flags[1] > 0.5f);
  if (copied) e.release_target(std::move(*copied));
  const GpuTex* final_in[] = {&mf,      &e2, &e3, &st, sky.reflection ? &*sky.reflection : nullptr,
                              &sky.calm};
  finish_many(c, {"t_sky", shaders::body("t_sky")}, out, src, final_in, us);
  give(std::move(sb));
  e.release_target(std::move(e2));
  e.release_target(std::move(e3));
  e.release_target(std::move(st));
  return out;
}

}  // namespace chains
}  // namespace quenlory
