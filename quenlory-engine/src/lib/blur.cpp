// The two blurs many chains build on: a separable Gaussian and a guided
// filter in which the picture guides itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/luma_blur.h"
#include "lib/reduced_blur.h"
#include "lib/side_parts.h"

namespace quenlory {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;
// The reduced road keeps at least this many texels of sigma.
constexpr float kKeepTexels = 2.5f;
// The spread the reduced road adds besides its blur, as a variance in units
// of f^2: the shrink's box (1/12) and the bilinear sampling back up (1/6).
constexpr float kBoxShare = 0.25f;
// The reach of every kernel on the reduced road, whose sigma stays under
// 2 kKeepTexels texels: one margin for all keeps the pool's sizes few.
constexpr uint32_t kMargin = uint32_t(2.4f * 2 * kKeepTexels) + 1;
// The widest shrink of the luma four rows a texel compiled for its block:
// its unrolled loop reads up to a texel more than the plain one and loses
// past 2.
constexpr uint32_t kMostLumaShrink = 2;

// The switch that compiles a Gaussian of whole texels for this sigma's reach
// (KERNEL_RF of "gauss", "sm_down2" and "luma_down4"), so that its loop
// unrolls; the sums are the same.
std::string reach_switch(float sigma) {
  return "KERNEL_RF " + std::to_string(int(std::ceil(2.4f * std::max(sigma, 0.5f))));
}

// Reading whole texels beats one filtered sample a tap up to kernels of 32
// texels a side; past that the taps' filtered samples are fewer reads. The
// guided filter's second blur of its moments ends in its coefficients.
shaders::Variant gauss_pass(float sigma, bool coef, bool across) {
  const float rf = std::ceil(2.4f * std::max(sigma, 0.5f));
  const std::string reach = reach_switch(sigma);
  std::vector<std::string_view> switches;
  if (rf > 32) switches.push_back("GAUSS_SPREAD");
  if (rf <= 24) {
    switches.push_back("GAUSS_WHOLE");
    switches.push_back(reach);
    switches.push_back(across ? "GAUSS_ACROSS" : "GAUSS_DOWN");
  }
  if (coef) switches.push_back("GAUSS_COEF");
  return shaders::variant(coef ? "sm_coef" : "gauss", shaders::body("gauss"), switches);
}

// The guided filter keeps its moments and coefficients two pixels a texel,
// one above the other (side by side for the vertical blurs of the widest
// kernels), so that every read serves two pixels. One per-pixel step:
GpuTex sm_step(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
               std::string_view step, uint32_t w, uint32_t h, const GpuTex& source,
               const GpuTex* picture, const PassUniforms& u) {
  const shaders::Variant v = shaders::variant(name, shaders::body("sm_prep"), {step});
  GpuTex out = e.acquire_target(w, h, kF16);
  e.run_pass(encoder, v.pass, v.text, out, source, picture, nullptr, nullptr, u);
  return out;
}

// A pass of the blurs below: its variant, its uniforms and its target's size.
struct BlurStep {
  shaders::Variant v;
  PassUniforms u;
  uint32_t w, h;
};

// The step from `in` into a new target, taking it; `join` as its aux1.
GpuTex run_step(Engine& e, gpu::CommandEncoder& encoder, const BlurStep& s, GpuTex in,
                const GpuTex* join = nullptr) {
  GpuTex out = e.acquire_target(s.w, s.h, kF16);
  e.run_pass(encoder, s.v.pass, s.v.text, out, in, join, nullptr, nullptr, s.u);
  e.release_target(std::move(in));
  return out;
}

// One direction of the blur over pairs of w x h texels, ending in the
// coefficients when given eps.
BlurStep blur_step(uint32_t w, uint32_t h, bool across, float sigma, std::optional<float> eps,
                   PassUniforms u) {
  const uint32_t sw = uint32_t(u.size[0]), sh = uint32_t(u.size[1]);
  u.p0 = across ? Vec4{1.0f / float(sw), 0, sigma, eps.value_or(0)}
                : Vec4{0, 1.0f / float(sh), sigma, eps.value_or(0)};
  return {gauss_pass(sigma, eps.has_value(), across), u, w, h};
}

GpuTex sm_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& pairs, bool across,
               float sigma, std::optional<float> eps, PassUniforms u) {
  const BlurStep s = blur_step(pairs.width, pairs.height, across, sigma, eps, u);
  GpuTex out = e.acquire_target(s.w, s.h, kF16);
  e.run_pass(encoder, s.v.pass, s.v.text, out, pairs, nullptr, nullptr, nullptr, s.u);
  return out;
}

// The blur down from pairs one above the other into one pixel a texel
// ("sm_turn" plain): the reduced road's last blur. Coefficients to join,
// sampled by uv, go into zw.
BlurStep down_step(float sigma, const PassUniforms& sized, bool join) {
  // Reaches of whole texels are compiled for their reach.
  const std::string reach = reach_switch(sigma);
  std::vector<std::string_view> switches = {"SM_DOWN", "SM_PLAIN"};
  if (join) switches.push_back("SM_JOIN");
  if (std::ceil(2.4f * sigma) <= 24) switches.push_back(reach);
  const shaders::Variant v = shaders::variant("sm_turn", shaders::body("sm_turn"), switches);
  PassUniforms u;
  u.size = sized.size;
  u.p0 = {sigma, 0, 0, 0};
  return {v, u, uint32_t(sized.size[0]), uint32_t(sized.size[1])};
}

bool whole_texels(float sigma) { return std::ceil(2.4f * sigma) <= 24; }

// The full-size road. Kernels of whole texels blur the moments down from the
// luma four rows a texel (Engine::smooth_moments), then across into the
// coefficients, those across and down, all in pairs one above the other.
GpuTex full_smooth(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                   const GpuTex& luma4, float sigma, float eps) {
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma, 0, 0, 0};
  GpuTex m = e.acquire_target(source.width, (source.height + 1) / 2, kF16);
  e.run_pass(encoder, "sm_down4", shaders::body("sm_down4"), m, luma4, nullptr, nullptr, nullptr,
             u);
  GpuTex k = sm_blur(e, encoder, m, true, sigma, eps, u);
  e.release_target(std::move(m));
  GpuTex across = sm_blur(e, encoder, k, true, sigma, std::nullopt, u);
  e.release_target(std::move(k));
  GpuTex down = e.acquire_target(across.width, across.height, kF16);
  const shaders::Variant v =
      shaders::variant("sm_down2", shaders::body("sm_down2"), {reach_switch(sigma)});
  e.run_pass(encoder, v.pass, v.text, down, across, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(across));
  return down;
}

// Wider kernels on the full-size road (the reference of the reduced one)
// keep the moments of two rows a texel and turn the layout between blurs,
// ending one above the other as the road above does.
GpuTex wide_full_smooth(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma,
                        float eps) {
  const uint32_t w = source.width, h = source.height, wp = (w + 1) / 2, hp = (h + 1) / 2;
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  auto step = [&](GpuTex in, bool to_x) {
    GpuTex out = to_x ? sm_step(e, encoder, "sm_to_x", "SM_TO_X", wp, h, in, nullptr, u)
                      : sm_step(e, encoder, "sm_to_y", "SM_TO_Y", w, hp, in, nullptr, u);
    e.release_target(std::move(in));
    return out;
  };
  auto blur = [&](GpuTex in, bool across, std::optional<float> coef = std::nullopt) {
    GpuTex out = sm_blur(e, encoder, in, across, sigma, coef, u);
    e.release_target(std::move(in));
    return out;
  };
  GpuTex moments = sm_step(e, encoder, "sm_prep", "SM_PACKED", w, hp, source, nullptr, u);
  GpuTex k = blur(step(blur(std::move(moments), true), true), false, eps);
  return step(blur(step(blur(step(std::move(k), false), true), true), false), false);
}

PassUniforms sized_as(const GpuTex& t) {
  PassUniforms u;
  u.size = size_of(float(t.width), float(t.height));
  return u;
}

// Both directions of the blur at the texture's own size.
GpuTex full_gauss(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  GpuTex across = sm_blur(e, encoder, source, true, sigma, std::nullopt, sized_as(source));
  GpuTex down = sm_blur(e, encoder, across, false, sigma, std::nullopt, sized_as(source));
  e.release_target(std::move(across));
  return down;
}

// With moments, those of two rows a texel, one above the other, read from
// the source's encoded luma four rows a texel when given it
// (Engine::smooth_moments), or made from the picture (`picture`, f up to
// kMostShrink) as that luma would hold it. A step other than the source's
// pixels (a switch of "blur_down") reads aux too.
GpuTex shrink(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, const ReducedRoad& r,
              bool moments, std::string_view step = {}, const GpuTex* aux = nullptr, float eps = 0,
              const GpuTex* luma4 = nullptr, bool picture = false) {
  std::vector<std::string_view> switches;
  if (moments) switches.push_back("BLUR_PAIRS");
  if (moments && luma4) switches.push_back("BLUR_LUMA4");
  if (moments && luma4 && picture) switches.push_back("BLUR_PICTURE");
  const bool texels = luma4 && !picture;
  if (!moments && !step.empty()) switches.push_back(step);
  const shaders::Variant v =
      blur_down_pass(std::move(switches), r.f, texels ? kMostLumaShrink : kMostShrink);
  const uint32_t rows = r.h + 2 * r.margin;
  PassUniforms u;
  u.p0 = {float(r.f), float(r.margin), float(source.width) / float(r.w),
          float(source.height) / float(r.h)};
  u.p1 = {float(rows), eps, float(source.height), 0};
  GpuTex out = e.acquire_target(r.w + 2 * r.margin, moments ? (rows + 1) / 2 : rows, kF16);
  e.run_pass(encoder, v.pass, v.text, out, luma4 ? *luma4 : source, aux, nullptr, nullptr, u);
  return out;
}

// One direction of the blur of a w x h copy, dropping the margin on that
// side.
BlurStep crop_step(uint32_t w, uint32_t h, bool across, const ReducedRoad& r) {
  const float m = float(r.margin);
  PassUniforms u;
  u.p0 = across ? Vec4{1.0f / float(w), 0, r.sigma, 0} : Vec4{0, 1.0f / float(h), r.sigma, 0};
  u.p1 = across ? Vec4{m, 0, 0, 0} : Vec4{0, m, 0, 0};
  return {gauss_along(r.sigma, across, true), u, across ? r.w : w, across ? h : r.h};
}

GpuTex crop_blur(Engine& e, gpu::CommandEncoder& encoder, GpuTex in, bool across,
                 const ReducedRoad& r) {
  const BlurStep s = crop_step(in.width, in.height, across, r);
  return run_step(e, encoder, s, std::move(in));
}

// The guided filter on the reduced road: moments, coefficients and their blur
// at the reduced size, two pixels a texel until the last blur, to be sampled
// back up onto the picture. Its passes from the moments shrunk as the road
// says (a w x h copy): across, dropping the margin; down into the
// coefficients, dropping it, then across, all in pairs one above the other;
// and down into one pixel a texel, joining another's coefficients.
std::array<BlurStep, 4> road_steps(const ReducedRoad& r, uint32_t w, uint32_t h, float eps,
                                   bool join) {
  PassUniforms u;
  u.size = size_of(float(r.w), float(r.h + 2 * r.margin));
  u.p0 = {r.sigma, eps, 0, 0};
  u.p1 = {float(r.margin), 0, 0, 0};
  const std::string margin = "KERNEL_MARGIN " + std::to_string(r.margin);
  const BlurStep coef = {shaders::variant("sm_down2", shaders::body("sm_down2"),
                                          {"DOWN2_COEF", reach_switch(r.sigma), margin}),
                         u, r.w, (r.h + 1) / 2};
  PassUniforms sized;
  sized.size = size_of(float(r.w), float(r.h));
  return {crop_step(w, h, true, r), coef,
          blur_step(coef.w, coef.h, true, r.sigma, std::nullopt, sized),
          down_step(r.sigma, sized, join)};
}

// From the moments shrunk as the road says (taken).
GpuTex reduced_smooth_of(Engine& e, gpu::CommandEncoder& encoder, GpuTex shrunk,
                         const ReducedRoad& r, float eps, const GpuTex* join) {
  const std::array<BlurStep, 4> steps =
      road_steps(r, shrunk.width, shrunk.height, eps, join != nullptr);
  GpuTex t = std::move(shrunk);
  for (size_t i = 0; i < 3; ++i) t = run_step(e, encoder, steps[i], std::move(t));
  return run_step(e, encoder, steps[3], std::move(t), join);
}

// Two smoothings on the reduced road as reduced_smooth_of makes them, the
// wide one's coefficients joined into the fine one's (both shrunk copies
// taken): their first three passes side by side in one target, the fine
// one's at its left edge, so that each pass spreads over llvmpipe's threads.
GpuTex reduced_smooths_beside(Engine& e, gpu::CommandEncoder& encoder, GpuTex fine_copy,
                              const ReducedRoad& fine, float fine_eps, GpuTex wide_copy,
                              const ReducedRoad& wide, float wide_eps) {
  const std::array<BlurStep, 4> f = road_steps(fine, fine_copy.width, fine_copy.height, fine_eps,
                                               true),
                                w = road_steps(wide, wide_copy.width, wide_copy.height, wide_eps,
                                               false);
  // Each pass's parts; the sources are filled in as they are drawn.
  std::array<std::array<SidePart, 2>, 3> sides;
  for (size_t i = 0; i < 3; ++i) {
    sides[i][0] = {f[i].v, f[i].u, {0, 0, f[i].w, f[i].h}, nullptr, std::nullopt, {}};
    sides[i][1] = {w[i].v, w[i].u, {f[i].w, 0, w[i].w, w[i].h}, nullptr, std::nullopt, {}};
    if (i > 0) {
      sides[i][0].from = sides[i - 1][0].at;
      sides[i][1].from = sides[i - 1][1].at;
    }
  }
  SidePart last = {w[3].v, w[3].u, {0, 0, w[3].w, w[3].h}, nullptr, sides[2][1].at, {}};
  const bool fits = f[0].w + w[0].w <= e.max_texture_dimension();
  if (!fits || !side_parts_compile(e, sides[0], kF16) || !side_parts_compile(e, sides[1], kF16) ||
      !side_parts_compile(e, sides[2], kF16) || !side_parts_compile(e, {&last, 1}, kF16)) {
    GpuTex k = reduced_smooth_of(e, encoder, std::move(wide_copy), wide, wide_eps, nullptr);
    GpuTex both = reduced_smooth_of(e, encoder, std::move(fine_copy), fine, fine_eps, &k);
    e.release_target(std::move(k));
    return both;
  }
  std::optional<GpuTex> in;
  for (size_t i = 0; i < 3; ++i) {
    sides[i][0].source = in ? &*in : &fine_copy;
    sides[i][1].source = in ? &*in : &wide_copy;
    GpuTex out = e.acquire_target(f[i].w + w[i].w, std::max(f[i].h, w[i].h), kF16);
    draw_side_parts(e, encoder, sides[i], out);
    if (in) e.release_target(std::move(*in));
    in = std::move(out);
  }
  e.release_target(std::move(fine_copy));
  e.release_target(std::move(wide_copy));
  // The wide one's last pass alone, as the fine one's joins it; the fine one
  // reads the left edge as its own copy.
  last.source = &*in;
  GpuTex k = e.acquire_target(w[3].w, w[3].h, kF16);
  draw_side_parts(e, encoder, {&last, 1}, k);
  GpuTex both = run_step(e, encoder, f[3], std::move(*in), &k);
  e.release_target(std::move(k));
  return both;
}

GpuTex reduced_smooth(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                      const GpuTex* luma4, float sigma, float eps, uint32_t f, const GpuTex* join) {
  const ReducedRoad r = reduced_road(source, sigma, f);
  return reduced_smooth_of(e, encoder, shrink(e, encoder, source, r, true, {}, nullptr, 0, luma4),
                           r, eps, join);
}

// The coefficients applied to the source, taking them.
GpuTex apply_smooth(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                    Engine::SmoothCoefficients k) {
  const shaders::Variant v =
      k.pairs ? shaders::variant("sm_apply", shaders::body("sm_prep"), {"SM_APPLY"})
              : shaders::variant("sm_apply_uv", shaders::body("sm_prep"), {"SM_APPLY_UV"});
  GpuTex out = e.acquire_target(source.width, source.height, kF16);
  e.run_pass(encoder, v.pass, v.text, out, k.k, &source, nullptr, nullptr, sized_as(source));
  e.release_target(std::move(k.k));
  return out;
}

}  // namespace

shaders::Variant gauss_along(float sigma, bool across, bool crop) {
  const std::string_view axis = across ? "GAUSS_ACROSS" : "GAUSS_DOWN";
  const std::string reach = reach_switch(sigma);
  return crop ? shaders::variant("gauss_crop", shaders::body("gauss"),
                                 {"GAUSS_CROP", "GAUSS_WHOLE", reach, axis})
              : shaders::variant("gauss", shaders::body("gauss"), {"GAUSS_WHOLE", reach, axis});
}

shaders::Variant blur_down_pass(std::vector<std::string_view> switches, uint32_t f, uint32_t most) {
  const std::string block = "SHRINK_F " + std::to_string(f);
  if (f <= most) switches.push_back(block);
  return shaders::variant("blur_down", shaders::body("blur_down"), switches);
}

// The sigma, in reduced texels, that leaves the same spread once the shrink's
// box is counted in.
ReducedRoad reduced_road(const GpuTex& source, float sigma, uint32_t f) {
  const float ff = float(f) * float(f);
  const float s = std::sqrt(std::max(sigma * sigma - ff * kBoxShare, ff)) / float(f);
  return {f, (source.width + f - 1) / f, (source.height + f - 1) / f, kMargin, s};
}

GpuTex blur_reduced_copy(Engine& e, gpu::CommandEncoder& encoder, GpuTex small,
                         const ReducedRoad& r) {
  return crop_blur(e, encoder, crop_blur(e, encoder, std::move(small), true, r), false, r);
}

uint32_t shrink_keeping(const Engine& e, float sigma, float texels) {
  if (e.full_size_blurs) return 1;
  return uint32_t(std::max(std::floor(sigma / texels), 1.0f));
}

uint32_t Engine::blur_factor(float sigma) const {
  return shrink_keeping(*this, sigma, kKeepTexels);
}

GpuTex Engine::gauss(gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = blur_factor(sigma);
  if (f == 1) return full_gauss(*this, encoder, source, sigma);
  const ReducedRoad r = reduced_road(source, sigma, f);
  GpuTex small = box_shrink_apart(r.w + 2 * r.margin, r.h + 2 * r.margin, f)
                     ? box_shrink(*this, encoder, source, f, r.w, r.h, r.margin)
                     : shrink(*this, encoder, source, r, false);
  return blur_reduced_copy(*this, encoder, std::move(small), r);
}

// Down the columns four rows a texel, then across, each read serving four rows.
GpuTex luma_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  sigma = std::max(sigma, 0.5f);
  PassUniforms u = sized_as(source);
  u.p0 = {sigma, 0, 0, 0};
  GpuTex down = e.acquire_target(source.width, (source.height + 3) / 4, kF16);
  const shaders::Variant v =
      shaders::variant("luma_down4", shaders::body("luma_down4"), {reach_switch(sigma)});
  e.run_pass(encoder, v.pass, v.text, down, source, nullptr, nullptr, nullptr, u);
  GpuTex out = sm_blur(e, encoder, down, true, sigma, std::nullopt, sized_as(down));
  e.release_target(std::move(down));
  return out;
}

GpuTex reduced_blur_of(Engine& e, gpu::CommandEncoder& encoder, std::string_view step,
                       const GpuTex& source, const GpuTex& aux, float sigma, float eps) {
  const ReducedRoad r = reduced_road(source, sigma, e.blur_factor(sigma));
  return blur_reduced_copy(e, encoder, shrink(e, encoder, source, r, false, step, &aux, eps), r);
}

uint32_t Engine::smooth_factor(float radius) const {
  return blur_factor(std::max(radius / 2, 0.5f));
}

GpuTex Engine::smooth_moments(gpu::CommandEncoder& encoder, const GpuTex& source) {
  return sm_step(*this, encoder, "sm_luma4", "SM_LUMA4", source.width, (source.height + 3) / 4,
                 source, nullptr, sized_as(source));
}

GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source, float radius,
                             float eps) {
  return apply_smooth(*this, encoder, source,
                      smooth_coefficients(encoder, source, nullptr, radius, eps));
}

GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source,
                             const GpuTex& moments, float radius, float eps) {
  return apply_smooth(*this, encoder, source,
                      smooth_coefficients(encoder, source, &moments, radius, eps));
}

Engine::SmoothCoefficients Engine::smooth_coefficients(gpu::CommandEncoder& encoder,
                                                       const GpuTex& source, const GpuTex* moments,
                                                       float radius, float eps) {
  return smooth_coefficients_by(*this, encoder, source, moments, radius, eps,
                                smooth_factor(radius));
}

uint32_t smooth_factor_keeping(const Engine& e, float radius, float texels) {
  return shrink_keeping(e, std::max(radius / 2, 0.5f), texels);
}

Engine::SmoothCoefficients smooth_coefficients_by(Engine& e, gpu::CommandEncoder& encoder,
                                                  const GpuTex& source, const GpuTex* moments,
                                                  float radius, float eps, uint32_t f,
                                                  const GpuTex* join) {
  const float sigma = std::max(radius / 2, 0.5f);
  if (f > 1) return {reduced_smooth(e, encoder, source, moments, sigma, eps, f, join), false};
  if (!whole_texels(sigma)) return {wide_full_smooth(e, encoder, source, sigma, eps), true};
  std::optional<GpuTex> made;
  if (!moments) moments = &made.emplace(e.smooth_moments(encoder, source));
  GpuTex k = full_smooth(e, encoder, source, *moments, sigma, eps);
  if (made) e.release_target(std::move(*made));
  return {std::move(k), true};
}

Engine::SmoothCoefficients smooth_coefficients_of(Engine& e, gpu::CommandEncoder& encoder,
                                                  GpuTex shrunk, const ReducedRoad& r, float eps,
                                                  const GpuTex* join) {
  return {reduced_smooth_of(e, encoder, std::move(shrunk), r, eps, join), false};
}

GpuTex smooth_coefficients_beside(Engine& e, gpu::CommandEncoder& encoder, GpuTex fine_copy,
                                  const ReducedRoad& fine, float fine_eps, GpuTex wide_copy,
                                  const ReducedRoad& wide, float wide_eps) {
  return reduced_smooths_beside(e, encoder, std::move(fine_copy), fine, fine_eps,
                                std::move(wide_copy), wide, wide_eps);
}

bool lined_up(const ReducedRoad& from, const ReducedRoad& to) {
  const uint32_t by = to.f / from.f;
  return to.f % from.f == 0 && from.w == by * to.w && from.h == by * to.h;
}

GpuTex shrink_pairs(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& copy,
                    const ReducedRoad& from, const ReducedRoad& to) {
  const uint32_t k = to.f / from.f;
  const std::string block = "SHRINK_K " + std::to_string(k);
  const shaders::Variant v =
      shaders::variant("shrink_pairs", shaders::body("shrink_pairs"), {block});
  const uint32_t rows = to.h + 2 * to.margin;
  PassUniforms u;
  u.p0 = {float(k), float(to.margin), float(from.w) / float(to.w), float(from.h) / float(to.h)};
  u.p1 = {float(rows), float(from.h + 2 * from.margin), 0, 0};
  GpuTex out = e.acquire_target(to.w + 2 * to.margin, (rows + 1) / 2, kF16);
  e.run_pass(encoder, v.pass, v.text, out, copy, nullptr, nullptr, nullptr, u);
  return out;
}

namespace {

// The roads of a smoothing pair, [0] the wide one.
std::array<ReducedRoad, 2> pair_roads(const GpuTex& source, const std::array<float, 2>& radius,
                                      const std::array<uint32_t, 2>& f) {
  return {reduced_road(source, std::max(radius[0] / 2, 0.5f), f[0]),
          reduced_road(source, std::max(radius[1] / 2, 0.5f), f[1])};
}

}  // namespace

bool pair_reads_picture(const GpuTex& source, const std::array<float, 2>& radius,
                        const std::array<uint32_t, 2>& f) {
  const auto [wide, fine] = pair_roads(source, radius, f);
  return f[1] > 1 && f[1] <= kMostShrink && lined_up(fine, wide);
}

GpuTex reduced_smooth_pair(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                           const GpuTex& luma4, const std::array<float, 2>& radius,
                           const std::array<float, 2>& eps, const std::array<uint32_t, 2>& f,
                           bool picture) {
  const auto [wide, fine] = pair_roads(source, radius, f);
  GpuTex small = shrink(e, encoder, source, fine, true, {}, nullptr, 0, &luma4, picture);
  GpuTex copy = lined_up(fine, wide)
                    ? shrink_pairs(e, encoder, small, fine, wide)
                    : shrink(e, encoder, source, wide, true, {}, nullptr, 0, &luma4);
  return reduced_smooths_beside(e, encoder, std::move(small), fine, eps[1], std::move(copy), wide,
                                eps[0]);
}

GpuTex Engine::apply_smooths(gpu::CommandEncoder& encoder, const GpuTex& source,
                             std::span<SmoothCoefficients> bands) {
  std::vector<std::string_view> switches = {"STRUCT_BANDS_ONLY"};
  constexpr std::string_view kPairs[] = {"BAND1_PAIRS", "BAND2_PAIRS", "BAND3_PAIRS"};
  const GpuTex* k[3] = {};
  for (size_t i = 0; i < bands.size() && i < 3; ++i) {
    k[i] = &bands[i].k;
    if (bands[i].pairs) switches.push_back(kPairs[i]);
  }
  // Structure's body, the only user, holds the bands' code.
  const shaders::Variant v = shaders::variant("sm_bands", shaders::body("t_structure"), switches);
  GpuTex out = acquire_target(source.width, source.height, kF16);
  run_pass(encoder, v.pass, v.text, out, source, k[0], k[1], k[2], sized_as(source));
  for (SmoothCoefficients& b : bands) release_target(std::move(b.k));
  return out;
}

}  // namespace quenlory
