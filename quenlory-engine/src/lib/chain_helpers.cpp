// The shared chain helpers: guided map filter, air light, the pre-blurred
// shrunk copy, bright mask, sized pass and fill from around.
#include "engine/chain_helpers.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/shaders.h"
#include "lib/guide_areas.h"
#include "lib/guide_bands.h"
#include "lib/reduced_blur.h"
#include "special/chain_kit.h"
#include "special/scissor_pieces.h"

namespace quenlory {

namespace {
constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;

PassUniforms sized(uint32_t w, uint32_t h) {
  PassUniforms u;
  u.size = {float(w), float(h), 1.0f / float(std::max(w, 1u)), 1.0f / float(std::max(h, 1u))};
  return u;
}
}  // namespace

namespace {
// The full-size road in four passes after the moments: their blur across,
// down into the coefficients of two rows a texel, those across, and down
// onto the picture. Each read of the last three serves two rows. With band
// flags (guide_bands) each pass reads no neighbours where the rebuild's flag
// (the last) is 0: the map is then flat as far as the rebuild reads through
// every pass, which holds each pass's own reach and the fit's of the moments.
// A fit of flat moments is (0, map) whether or not they were blurred, and a
// blur of those is the same (0, map): only the moments that a fit near the
// edge reads need their blur, and they lie within that reach.
// With areas (guide_areas.h), each pass draws only inside its own and the
// rebuild lays the map's own value (aux3) on the rest: the flags are 0
// there.
GpuTex paired_guided_map(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& pair,
                         const GpuTex& picture, float sigma, float eps,
                         const GpuTex* bands = nullptr, const GuideAreas* areas = nullptr,
                         const GpuTex* map = nullptr) {
  const auto draw = [&](const shaders::Variant& v, const GpuTex& target, const GpuTex& source,
                        const GpuTex* aux1, const GpuTex* aux2, const PassUniforms& u,
                        std::span<const gpu::PixelRect> areas) {
    if (!map) {
      e.run_pass(encoder, v.pass, v.text, target, source, aux1, aux2, nullptr, u);
      return;
    }
    std::vector<special::ScissorPiece> pieces;
    for (const gpu::PixelRect& r : areas) pieces.push_back({v.pass, v.text, r});
    special::draw_pieces(e, encoder, pieces, target, source, aux1, aux2, map, u);
  };
  const GuideAreas none;
  const GuideAreas& in = areas ? *areas : none;
  const uint32_t w = picture.width, h = picture.height, hp = (h + 1) / 2;
  const std::string_view gauss = shaders::body("gauss"), fit_down = shaders::body("ls_fit_down");
  // Its kernels are of whole texels (at most 24 a side): the weights follow
  // one another without the search.
  const shaders::Variant blur =
      bands ? shaders::variant("gauss", gauss, {"GAUSS_WHOLE", "BAND_FLAGS"})
            : shaders::Variant{"gauss", gauss};
  const shaders::Variant fit_pass = bands
                                        ? shaders::variant("ls_fit_down", fit_down, {"BAND_FLAGS"})
                                        : shaders::Variant{"ls_fit_down", fit_down};
  const float t = float(kBandTile);
  PassUniforms u = sized(w, h);
  u.p0 = {1.0f / float(w), 0, sigma, 0};
  // Every pass picks the rebuild's flag.
  u.p2 = {0, 0, 0, 1};
  u.p3 = {t, t, 0, 0};
  GpuTex across = e.acquire_target(w, h, kF16);
  draw(blur, across, pair, bands, nullptr, u, in.across);
  u.p0 = {sigma, eps, 0, 0};
  u.p3 = {t, t / 2, 0, 0};
  GpuTex fit = e.acquire_target(w, hp, kF16);
  draw(fit_pass, fit, across, bands, nullptr, u, in.fit);
  e.release_target(std::move(across));
  u.p0 = {1.0f / float(w), 0, sigma, 0};
  GpuTex coef = e.acquire_target(w, hp, kF16);
  draw(blur, coef, fit, bands, nullptr, u, in.coef);
  e.release_target(std::move(fit));
  u.p0 = {sigma, 0, 0, 0};
  u.p3 = {t, t, 0, 0};
  const shaders::Variant follow =
      bands ? shaders::variant("ls_follow_down", shaders::body("sm_turn"),
                               {"SM_DOWN", "SM_PLAIN", "SM_FOLLOW", "BAND_FLAGS"})
            : shaders::variant("ls_follow_down", shaders::body("sm_turn"),
                               {"SM_DOWN", "SM_PLAIN", "SM_FOLLOW"});
  GpuTex out = e.acquire_target(w, h, kF16);
  if (!map) {
    e.run_pass(encoder, follow.pass, follow.text, out, coef, &picture, bands, nullptr, u);
  } else {
    static const std::string flat =
        "vec4 fs_main(VsOut v) {\n"
        "  float g = texture(t_aux3, v.uv).r;\n"
        "  return vec4(g, g, g, 1.0);\n"
        "}\n";
    std::vector<special::ScissorPiece> pieces;
    for (const gpu::PixelRect& r : in.out) pieces.push_back({follow.pass, follow.text, r});
    for (const gpu::PixelRect& r : in.flat) pieces.push_back({"ls_follow_flat", flat, r});
    special::draw_pieces(e, encoder, pieces, out, coef, &picture, bands, map, u);
  }
  e.release_target(std::move(coef));
  return out;
}
}  // namespace

std::optional<GpuTex> reduced_guided_fit(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map,
                                         const GpuTex& picture, float radius, float eps) {
  const float r = std::max(radius * 0.5f, 0.5f);
  if (e.blur_factor(r) <= 1) return std::nullopt;
  // The moments and the fit are made inside the reduced road's shrinks.
  GpuTex means = reduced_blur_of(e, encoder, "BLUR_GUIDE", picture, map, r, 0);
  GpuTex coef = reduced_blur_of(e, encoder, "BLUR_FIT", picture, means, r, eps);
  e.release_target(std::move(means));
  return coef;
}

GpuTex Engine::guided_map(gpu::CommandEncoder& encoder, const GpuTex& map, const GpuTex& picture,
                          float radius, float eps) {
  const float r = std::max(radius * 0.5f, 0.5f);
  const uint32_t w = picture.width, h = picture.height;
  if (std::optional<GpuTex> coef = reduced_guided_fit(*this, encoder, map, picture, radius, eps)) {
    GpuTex out = acquire_target(w, h, kF16);
    run_pass(encoder, "ls_follow", shaders::body("ls_follow"), out, picture, &*coef, nullptr,
             nullptr, sized(w, h));
    release_target(std::move(*coef));
    return out;
  }
  GpuTex pair = acquire_target(w, h, kF16);
  run_pass(encoder, "ls_pair", shaders::body("ls_pair"), pair, picture, &map, nullptr, nullptr,
           sized(w, h));
  // Kernels of whole texels; wider full-size ones spread their taps.
  if (std::ceil(2.4f * r) <= 24) {
    GpuTex out = paired_guided_map(*this, encoder, pair, picture, r, eps);
    release_target(std::move(pair));
    return out;
  }
  GpuTex means = gauss(encoder, pair, r);
  release_target(std::move(pair));
  GpuTex fit = acquire_target(w, h, kF16);
  PassUniforms u = sized(w, h);
  u.p0 = {eps, 0, 0, 0};
  run_pass(encoder, "ls_fit", shaders::body("ls_fit"), fit, means, nullptr, nullptr, nullptr, u);
  release_target(std::move(means));
  GpuTex coef = gauss(encoder, fit, r);
  release_target(std::move(fit));
  GpuTex out = acquire_target(w, h, kF16);
  run_pass(encoder, "ls_follow", shaders::body("ls_follow"), out, picture, &coef, nullptr, nullptr,
           sized(w, h));
  release_target(std::move(coef));
  return out;
}

int guided_bands_reach(const Engine& e, uint32_t w, uint32_t h, float radius) {
  const float r = std::max(radius * 0.5f, 0.5f);
  if (e.blur_factor(r) > 1 || std::ceil(2.4f * r) > 24 || w < kBandTile || h < kBandTile) return 0;
  // The flags' kernel reach, a texel more; the third channel's reach less
  // the rebuild's is one more again: the rebuilt map is the map itself that
  // far beyond it.
  return int(std::ceil(2.4f * r)) + 2;
}

GpuTex guided_bands(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map, uint32_t w,
                    uint32_t h, float radius) {
  return guide_bands(e, encoder, map, w, h, guided_bands_reach(e, w, h, radius) - 1);
}

GpuTex guided_map_with_bands(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map,
                             const GpuTex& picture, float radius, float eps, const GpuTex& bands) {
  const uint32_t w = picture.width, h = picture.height;
  GpuTex pair = e.acquire_target(w, h, kF16);
  e.run_pass(encoder, "ls_pair", shaders::body("ls_pair"), pair, picture, &map, nullptr, nullptr,
             sized(w, h));
  GpuTex out =
      paired_guided_map(e, encoder, pair, picture, std::max(radius * 0.5f, 0.5f), eps, &bands);
  e.release_target(std::move(pair));
  return out;
}

namespace {
GpuTex guided_map_in_areas(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map,
                           const GpuTex& picture, float r, float eps, const GpuTex& bands,
                           const GuideAreas& areas) {
  const uint32_t w = picture.width, h = picture.height;
  std::vector<special::ScissorPiece> pieces;
  for (const gpu::PixelRect& b : areas.pair)
    pieces.push_back({"ls_pair", shaders::body("ls_pair"), b});
  GpuTex pair = e.acquire_target(w, h, kF16);
  special::draw_pieces(e, encoder, pieces, pair, picture, &map, nullptr, nullptr, sized(w, h));
  GpuTex out = paired_guided_map(e, encoder, pair, picture, r, eps, &bands, &areas, &map);
  e.release_target(std::move(pair));
  return out;
}
}  // namespace

GpuTex guided_map_in_tiles(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map,
                           const GpuTex& picture, float radius, float eps, const GpuTex& bands,
                           std::span<const uint8_t> cells) {
  const float r = std::max(radius * 0.5f, 0.5f);
  const uint32_t rf = uint32_t(std::ceil(2.4f * r));
  const uint32_t w = picture.width, h = picture.height;
  const uint32_t gw = (w + kBandTile - 1) / kBandTile, gh = (h + kBandTile - 1) / kBandTile;
  if (cells.size() != size_t(gw) * gh)
    return guided_map_with_bands(e, encoder, map, picture, radius, eps, bands);
  return guided_map_in_areas(e, encoder, map, picture, r, eps, bands,
                             guide_areas_of_tiles(cells, gw, gh, w, h, rf));
}

GpuTex banded_guided_map(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map,
                         const GpuTex& picture, float radius, float eps,
                         std::optional<GuideBands>* bands_out) {
  const int reach = guided_bands_reach(e, picture.width, picture.height, radius);
  if (!reach) return e.guided_map(encoder, map, picture, radius, eps);
  GpuTex bands = guided_bands(e, encoder, map, picture.width, picture.height, radius);
  GpuTex out = guided_map_with_bands(e, encoder, map, picture, radius, eps, bands);
  if (bands_out)
    *bands_out = GuideBands{std::move(bands), reach};
  else
    e.release_target(std::move(bands));
  return out;
}

GpuTex Engine::air_light(gpu::CommandEncoder& encoder, const GpuTex& picture,
                         const PassUniforms& uniforms) {
  GpuTex out = acquire_target(1, 1, kF16);
  run_pass(encoder, "ls_air", shaders::body("ls_air"), out, picture, nullptr, nullptr, nullptr,
           uniforms);
  return out;
}

// The pre-blurred source as its bilinear copy shrunk to w x h reads it: the
// pre-blur runs only at the two columns, then the two rows, that each texel
// of the copy samples.
GpuTex shrunk_pre_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma,
                       uint32_t w, uint32_t h) {
  const float rx = float(source.width) / float(w), ry = float(source.height) / float(h);
  const shaders::Variant pick =
      shaders::variant("gauss_pick", shaders::body("gauss"), {"GAUSS_PICK"});
  PassUniforms u;
  u.p0 = {1.0f / float(source.width), 0, sigma, 0};
  u.p1 = {rx, 0, 0, 0};
  GpuTex cols = e.acquire_target(2 * w, source.height, kF16);
  e.run_pass(encoder, pick.pass, pick.text, cols, source, nullptr, nullptr, nullptr, u);
  u.p0 = {0, 1.0f / float(source.height), sigma, 0};
  u.p1 = {0, ry, 0, 0};
  GpuTex both = e.acquire_target(2 * w, 2 * h, kF16);
  e.run_pass(encoder, pick.pass, pick.text, both, cols, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(cols));
  PassUniforms m;
  m.p0 = {rx, ry, 0, 0};
  GpuTex small = e.acquire_target(w, h, kF16);
  e.run_pass(encoder, "wide_mix", shaders::body("wide_mix"), small, both, nullptr, nullptr, nullptr,
             m);
  e.release_target(std::move(both));
  return small;
}

GpuTex blur_any(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  return e.gauss(encoder, source, sigma);
}

GpuTex bright_mask(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float mode,
                   float value) {
  PassUniforms u = sized(source.width, source.height);
  u.p0 = {mode, value, 0, 0};
  return run_sized_pass(e, encoder, "c_bright", shaders::body("c_bright"), source, nullptr, nullptr,
                        nullptr, u);
}

GpuTex run_sized_pass(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
                      std::string_view body, const GpuTex& source, const GpuTex* aux1,
                      const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& uniforms) {
  GpuTex out = e.acquire_target(source.width, source.height, kF16);
  e.run_pass(encoder, name, body, out, source, aux1, aux2, aux3, uniforms);
  return out;
}

GpuTex fill_from_around(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                        uint32_t width, uint32_t height, float radius) {
  GpuTex b = wide_blur(e, encoder, source, radius);
  GpuTex out = e.acquire_target(width, height, kF16);
  e.run_pass(encoder, "p_fill", shaders::body("p_fill"), out, source, &b, nullptr, nullptr,
             sized(width, height));
  e.release_target(std::move(b));
  return out;
}

}  // namespace quenlory
