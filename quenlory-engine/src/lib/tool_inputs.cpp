// What each single-pass tool's final pass reads besides the source: the
// preparatory passes, the bound auxiliary textures and the uniform changes.
#include "engine/tool_inputs.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "engine/brush.h"
#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/place.h"
#include "engine/shaders.h"
#include "engine/tool_switches.h"
#include "engine/wb.h"
#include "lib/box_shrink.h"
#include "lib/fine_band.h"
#include "lib/luma_blur.h"
#include "lib/luma_rows.h"
#include "lib/reduced_blur.h"

namespace quenlory::inputs {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;

template <class K, class V>
const V* find(const std::map<K, V>& m, const K& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}
const GpuTex* map_of(const EditContext& c, Aux kind) { return find(c.inputs.maps, kind); }

GpuTex new_pass(EditContext& c, uint32_t w, uint32_t h, std::string_view name, const GpuTex& src,
                const GpuTex* aux1 = nullptr, const GpuTex* aux2 = nullptr) {
  GpuTex t = c.engine.acquire_target(w, h, kF16);
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  c.engine.run_pass(c.encoder, name, shaders::body(name), t, src, aux1, aux2, nullptr, u);
  return t;
}
const GpuTex& pass_into(EditContext& c, uint32_t w, uint32_t h, std::string_view name,
                        const GpuTex& src, const GpuTex* aux1 = nullptr,
                        const GpuTex* aux2 = nullptr) {
  return c.keep(new_pass(c, w, h, name, src, aux1, aux2));
}
const GpuTex& sized_pass(EditContext& c, std::string_view name, const GpuTex& src,
                         const GpuTex* aux1 = nullptr, const GpuTex* aux2 = nullptr) {
  return pass_into(c, src.width, src.height, name, src, aux1, aux2);
}
const GpuTex& smooth(EditContext& c, float radius, float eps) {
  return c.keep(c.engine.guided_smooth(c.encoder, c.source, radius, eps));
}
const GpuTex& blur(EditContext& c, const GpuTex& src, float sigma) {
  return c.keep(c.engine.gauss(c.encoder, src, sigma));
}
float s_of(const EditContext& c) { return c.engine.scale; }

void enhance(EditContext& c) {
  c.aux[0] = map_of(c, Aux::Sky);
  c.aux[1] = &smooth(c, c.R * 0.015f, 0.01f);
  c.aux[2] = &pass_into(c, 1, 1, "luma_stats", c.source);
}

// Light's smoothed base: on the reduced road its coefficients, which the
// tool's pass applies to the picture itself (p1.z), no full-size base made.
void light_base(EditContext& c) {
  const float radius = c.R * 0.012f, eps = 0.01f;
  if (c.engine.smooth_factor(radius) == 1) {
    c.aux[0] = &smooth(c, radius, eps);
    return;
  }
  c.aux[0] = &c.keep(c.engine.smooth_coefficients(c.encoder, c.source, nullptr, radius, eps).k);
  c.u.p1[2] = 1;
}

// The highlights blur of the colour without its highlights; where the blur
// shrinks in two passes, the rows pass picks that colour as it reads.
GpuTex light_wide_blur(EditContext& c) {
  Engine& e = c.engine;
  const float sigma = std::max(c.R * 0.03f, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  const ReducedRoad r = reduced_road(c.source, sigma, f);
  if (f > 1 && box_shrink_apart(r.w + 2 * r.margin, r.h + 2 * r.margin, f))
    return blur_reduced_copy(
        e, c.encoder, box_shrink_light_wide(e, c.encoder, c.source, f, r.w, r.h, r.margin), r);
  GpuTex wide = new_pass(c, c.source.width, c.source.height, "light_wide", c.source);
  GpuTex out = e.gauss(c.encoder, wide, sigma);
  e.release_target(std::move(wide));
  return out;
}

void light(EditContext& c) {
  const float hl = params::num(c.params(), "highlights"), sh = params::num(c.params(), "shadows");
  if (hl != 0 || sh != 0) light_base(c);
  if (hl < 0) c.aux[1] = &c.keep(light_wide_blur(c));
}

void color(EditContext& c) {
  if (params::num(c.params(), "cast") != 0) c.aux[0] = &pass_into(c, 1, 1, "lab_mean", c.source);
}

// The moments of the source, made only when a smoothing of these radii takes
// the full-size road, which needs them; the reduced ones then shrink them
// instead of the picture. Kept as full floats when the finest takes the fine
// road, whose band is made of them.
std::optional<GpuTex> moments_for(EditContext& c, std::initializer_list<float> radii) {
  if (fine_band_road(c.engine, *radii.begin()))
    return fine_band_luma4(c.engine, c.encoder, c.source);
  for (float r : radii)
    if (c.engine.smooth_factor(r) == 1) return c.engine.smooth_moments(c.encoder, c.source);
  return std::nullopt;
}

// Dramatic's fine smoothing weighs little beside its wide one, so its
// reduced road may keep fewer texels of its sigma: at 1800 px a third of
// the size, and never under three quarters of a texel once the shrink's
// box is counted in.
constexpr float kFineKeepTexels = 0.9f;

// Dramatic's wide and fine smoothings of a picture with long side R.
constexpr float kDramaticRadii[2] = {0.02f, 0.003f};
// Where both take the reduced road, the wide one's shrink is cut to a
// multiple of the fine one's, so that its moments come from the fine copy.
std::array<uint32_t, 2> dramatic_shrinks(const Engine& e, float R) {
  const uint32_t wide = e.smooth_factor(R * kDramaticRadii[0]),
                 fine = smooth_factor_keeping(e, R * kDramaticRadii[1], kFineKeepTexels);
  if (wide > 1 && fine > 1 && wide >= fine) return {wide / fine * fine, fine};
  return {wide, fine};
}

void dramatic(EditContext& c) {
  Engine& e = c.engine;
  const float radii[2] = {c.R * kDramaticRadii[0], c.R * kDramaticRadii[1]},
              eps[2] = {0.02f, 0.004f};
  const std::array<uint32_t, 2> f = dramatic_shrinks(e, c.R);
  // The tool's pass applies both (p1.x); p1.y says which are in pairs and
  // (bit 2) that both took the reduced road, the fine coefficients keeping
  // the wide ones beside them, so that the pass reads once for both.
  const bool join = f[0] > 1 && f[1] > 1;
  c.u.p1[0] = 1;
  c.u.p1[1] = 4.0f;
  // The wide one's moments shrunk from the fine one's copy, which, where
  // it may, makes the luma from the picture as it reads it.
  const GpuTex* picture = c.picture ? c.picture : c.moments ? nullptr : &c.source;
  if (join && picture && pair_reads_picture(c.source, {radii[0], radii[1]}, f)) {
    c.aux[1] = &c.keep(reduced_smooth_pair(e, c.encoder, c.source, *picture, {radii[0], radii[1]},
                                           {eps[0], eps[1]}, f, true));
    return;
  }
  // Otherwise both roads start from the encoded luma four rows a texel: the
  // full-size one blurs it, the reduced ones shrink it, cheaper than the
  // picture.
  std::optional<GpuTex> made;
  const GpuTex& moments =
      c.moments ? *c.moments : made.emplace(e.smooth_moments(c.encoder, c.source));
  if (join) {
    GpuTex both = reduced_smooth_pair(e, c.encoder, c.source, moments, {radii[0], radii[1]},
                                      {eps[0], eps[1]}, f);
    if (made) e.release_target(std::move(*made));
    c.aux[1] = &c.keep(std::move(both));
    return;
  }
  Engine::SmoothCoefficients wide =
      smooth_coefficients_by(e, c.encoder, c.source, &moments, radii[0], eps[0], f[0]);
  Engine::SmoothCoefficients fine =
      smooth_coefficients_by(e, c.encoder, c.source, &moments, radii[1], eps[1], f[1]);
  if (made) e.release_target(std::move(*made));
  c.u.p1[1] = (wide.pairs ? 1.0f : 0.0f) + (fine.pairs ? 2.0f : 0.0f);
  c.aux[0] = &c.keep(std::move(wide.k));
  c.aux[1] = &c.keep(std::move(fine.k));
}

// Structure's middle band may keep fewer texels of its sigma on the reduced
// road than the engine's smoothings do, once that shrinks it at least three
// times (from 1750 px on): at 1800 px a third of the size. Shrunk twice it
// would stray too far.
constexpr float kMiddleKeepTexels = 1.75f;

uint32_t middle_factor(const Engine& e, float radius) {
  const uint32_t f = smooth_factor_keeping(e, radius, kMiddleKeepTexels);
  return f >= 3 ? f : e.smooth_factor(radius);
}

// The three bands applied to the picture in one pass.
void structure(EditContext& c) {
  Engine& e = c.engine;
  const float radii[3] = {std::max(c.R * 0.0012f, 2.0f), c.R * 0.006f, c.R * 0.02f};
  const float eps[3] = {0.002f, 0.006f, 0.02f};
  c.u.p1[0] = std::max(c.R * 0.0015f, 2.0f);
  const GpuTex* person = map_of(c, Aux::Person);
  const bool protect = person && !params::is_false(c.params(), "protectPeople");
  c.u.p0[3] = protect ? 1.0f : 0.0f;
  // Where the tool's pass smooths the bands itself, the finest on the fine
  // road comes as the band, four rows a texel. Where both wide bands take
  // the reduced road the middle one keeps the coarse one's coefficients
  // beside its own, so that the pass reads once for both; with both, the
  // finest band's last pass reads them and the ring too and works out the
  // new luma, which the tool's pass then applies.
  const bool fine4 = !protect && fine_band_road(e, radii[0]);
  const uint32_t sf[3] = {1, middle_factor(e, radii[1]), e.smooth_factor(radii[2])};
  const bool join = !protect && sf[1] > 1 && sf[2] > 1;
  const bool ring = fine4 && join;
  // On the fine road the band's first pass also gives the encoded luma that
  // the others blur or shrink.
  std::optional<FineLumas> lumas;
  std::optional<GpuTex> moments;
  if (fine4) {
    lumas.emplace(fine_band_lumas(e, c.encoder, c.source, radii[0], ring));
    moments.emplace(std::move(lumas->encoded));
  } else {
    moments = moments_for(c, {radii[0], radii[1], radii[2]});
  }
  Engine::SmoothCoefficients bands[3];
  if (ring) {
    bands[1] = {fine_band_wide(e, c.encoder, c.source, *moments, {radii[1], radii[2]},
                               {eps[1], eps[2]}, {sf[1], sf[2]}),
                false};
  } else {
    for (int i : {2, 1}) {
      const GpuTex* with = i == 1 && join ? &bands[2].k : nullptr;
      bands[i] = fine_band_road(e, radii[i])
                     ? fine_band_coefficients(e, c.encoder, c.source, *moments, radii[i], eps[i])
                     : smooth_coefficients_by(e, c.encoder, c.source, moments ? &*moments : nullptr,
                                              radii[i], eps[i], sf[i], with);
    }
  }
  if (lumas) lumas->encoded = std::move(*moments);
  if (ring) {
    const std::vector<std::string_view> tool = shaders::tools::pass_switches("structure", c.u);
    auto [even, odd] =
        fine_band_structure(e, c.encoder, c.source, *lumas, bands[1].k, radii[0], eps[0], c.u.p1[0],
                            {c.u.p0[0], c.u.p0[1], c.u.p0[2]}, tool);
    e.release_target(std::move(lumas->encoded));
    e.release_target(std::move(bands[1].k));
    c.aux[0] = &c.keep(std::move(even));
    c.aux[1] = &c.keep(std::move(odd));
    c.u.p1[1] = 1;
    c.u.p1[2] = 8.0f + 16.0f + 32.0f;
    return;
  }
  if (fine4) {
    bands[0].k = fine_band_rows4(e, c.encoder, c.source, *lumas, radii[0], eps[0]);
    moments.emplace(std::move(lumas->encoded));
  } else {
    bands[0] = fine_band_road(e, radii[0])
                   ? fine_band_coefficients(e, c.encoder, c.source, *moments, radii[0], eps[0])
                   : smooth_coefficients_by(e, c.encoder, c.source, moments ? &*moments : nullptr,
                                            radii[0], eps[0], sf[0]);
  }
  if (moments) e.release_target(std::move(*moments));
  if (join) e.release_target(std::move(bands[2].k));
  if (protect) {
    // The person map takes the last aux slot: the bands are smoothed apart.
    c.aux[0] = &c.keep(e.apply_smooths(c.encoder, c.source, bands));
    c.aux[1] = person;
    return;
  }
  // The tool's pass smooths the bands itself (p1.y), p1.z saying which
  // keep their coefficients in pairs, (bit 3) that the finest is the band,
  // (bit 4) that the middle one holds the coarse one too and (bit 5, with
  // both) that the new luma is made.
  float pairs = (fine4 ? 8.0f : 0.0f) + (join ? 16.0f : 0.0f);
  for (int i = 0; i < (join ? 2 : 3); ++i) {
    if (bands[i].pairs) pairs += float(1 << i);
    c.aux[i] = &c.keep(std::move(bands[i].k));
  }
  c.u.p1[1] = 1;
  c.u.p1[2] = pairs;
}

void sharpen(EditContext& c) {
  Engine& e = c.engine;
  const float k = std::clamp(params::num(c.params(), "radius", 1), 0.5f, 4.0f);
  c.u.p1[0] = k;
  // Only the edge mask reads the second blur, and masking 0 turns it off; at
  // radius 1 it is the first one.
  const bool mask = c.u.p0[2] != 0;
  const bool second = mask && k != 1;
  // The pass reads only the blurs' luma: at full size, that alone (p1.y).
  // At radius 1 a narrow blur and its ring's range (aux3, p1.z) come from
  // the luma rows.
  if (k == 1 && rows_blur_fits(s_of(c))) {
    GpuTex rows = luma_rows(e, c.encoder, c.source);
    RowsBlur made = luma_rows_blur(e, c.encoder, rows, c.source.width, c.source.height, s_of(c));
    e.release_target(std::move(rows));
    c.aux[0] = &c.keep(std::move(made.blur));
    if (mask) c.aux[1] = c.aux[0];
    c.aux[2] = &c.keep(std::move(made.range));
    c.u.p1[1] = 1;
    c.u.p1[2] = 1;
    return;
  }
  if (e.blur_factor(s_of(c) * k) == 1 && (!second || e.blur_factor(s_of(c)) == 1)) {
    c.aux[0] = &c.keep(luma_blur(e, c.encoder, c.source, s_of(c) * k));
    if (mask) c.aux[1] = second ? &c.keep(luma_blur(e, c.encoder, c.source, s_of(c))) : c.aux[0];
    c.u.p1[1] = 1;
    return;
  }
  c.aux[0] = &blur(c, c.source, s_of(c) * k);
  if (mask) c.aux[1] = second ? &blur(c, c.source, s_of(c)) : c.aux[0];
}

void rawdetail(EditContext& c) {
  Engine& e = c.engine;
  const float sigma = s_of(c) * 0.7f;
  const GpuTex& y0 = sized_pass(c, "rd_y0", c.source);
  std::optional<GpuTex> est;  // absent: the estimate is still Y0
  for (int round = 0; round < 2; ++round) {
    const GpuTex& E = est ? *est : y0;
    GpuTex eb = e.gauss(c.encoder, E, sigma);
    GpuTex q = e.acquire_target(y0.width, y0.height, kF16);
    e.run_pass(c.encoder, "rd_ratio", shaders::body("rd_ratio"), q, y0, &eb, nullptr, nullptr, {});
    e.release_target(std::move(eb));
    GpuTex qb = e.gauss(c.encoder, q, sigma);
    e.release_target(std::move(q));
    GpuTex next = e.acquire_target(y0.width, y0.height, kF16);
    e.run_pass(c.encoder, "rd_mul", shaders::body("rd_mul"), next, E, &qb, nullptr, nullptr, {});
    e.release_target(std::move(qb));
    if (est) e.release_target(std::move(*est));
    est = std::move(next);
  }
  c.aux[0] = &y0;
  c.aux[1] = &c.keep(std::move(*est));
}

void dodgeburn(EditContext& c) {
  const std::vector<Stroke> lists[2] = {strokes_param(c.params(), "light"),
                                        strokes_param(c.params(), "dark")};
  float sum = 0;
  size_t n = 0;
  for (const auto& l : lists)
    for (const Stroke& s : l) sum += s.size, ++n;
  const float m = n ? sum / float(n) : 0;
  for (int i = 0; i < 2; ++i) {
    if (lists[i].empty()) continue;
    GpuTex mask = c.engine.upload_brush_mask(lists[i], c.source.width, c.source.height);
    c.aux[i] = &blur(c, mask, std::max(m * float(std::max(mask.width, mask.height)) * 0.1f, 0.5f));
  }
}

void curves(EditContext& c) {
  auto [lut, luma] = c.engine.upload_curves_lut(c.params());
  c.aux[0] = &c.keep_upload(std::move(lut));
  c.u.p0[0] = luma ? 1.0f : 0.0f;
}

void balance(EditContext& c) {
  const auto m =
      wb::balance_matrix(params::num(c.params(), "temp"), params::num(c.params(), "tint"),
                         c.inputs.as_shot_kelvin.value_or(5500.0f));
  c.u.p0 = {m[0], m[1], m[2], 0};
  c.u.p1 = {m[3], m[4], m[5], 0};
  c.u.p2 = {m[6], m[7], m[8], 0};
}

void lut(EditContext& c) {
  const LutTex* l = find(c.inputs.luts, std::string(params::text(c.params(), "asset")));
  if (!l) return;
  c.aux[0] = &l->tex;
  c.u.p0 = {params::pct(c.params(), "amount", 75), float(l->size),
            params::pct(c.params(), "contrast"), params::pct(c.params(), "saturation")};
}

void erase(EditContext& c) {
  const std::string name(params::text(c.params(), "result"));
  const GpuTex* patch = find(c.inputs.gains, name);
  const auto* rect = find(c.inputs.patch_rects, name);
  if (patch && rect) {
    c.aux[0] = patch;
    c.u.p1 = {(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
  }
  c.u.p2 = c.engine.geo.p0;
  c.u.p3 = c.engine.geo.p1;
  c.u.p4 = c.engine.geo.p2;
  c.u.p5 = c.engine.geo.p3;
  c.u.p6[0] = s_of(c);
}

void depthlight(EditContext& c) { c.aux[0] = map_of(c, Aux::Depth); }

void overlay(EditContext& c) {
  const GpuTex* picture = find(c.inputs.pictures, std::string(params::text(c.params(), "asset")));
  const GpuTex* sky = map_of(c, Aux::Sky);
  c.aux[0] = picture;
  c.aux[1] = map_of(c, Aux::Subject);
  c.aux[2] = sky;
  if (sky && params::is_true(c.params(), "sky"))
    c.aux[2] = &c.keep(c.engine.guided_map(c.encoder, *sky, c.source, c.R * 0.004f, 0.01f));
  if (picture)
    place::place_overlay(c.u, c.params(), picture->width, picture->height, c.source.width,
                         c.source.height);
}

void highkey(EditContext& c) {
  // Only the glow reads the blur.
  if (c.u.p0[2] == 0) return;
  c.aux[0] = &c.keep(wide_blur(c.engine, c.encoder, c.source, std::max(c.R * 0.02f, 4.0f)));
}

void ai_result(EditContext& c) {
  c.aux[0] = find(c.inputs.gains, std::string(params::text(c.params(), "result")));
  if (c.edit.tool == "aidenoise" && params::num(c.params(), "detail", 10) > 0)
    c.aux[1] = &blur(c, c.source, 1.2f);
  c.u.p0[1] = params::pct(c.params(), "detail");
}

}  // namespace

roads::Prepare prepare_for(std::string_view tool) {
  static const std::map<std::string_view, roads::Prepare> m = {
      {"enhance", enhance},
      {"light", light},
      {"color", color},
      {"dramatic", dramatic},
      {"structure", structure},
      {"sharpen", sharpen},
      {"rawdetail", rawdetail},
      {"dodgeburn", dodgeburn},
      {"curves", curves},
      {"balance", balance},
      {"lut", lut},
      {"film", lut},
      {"erase", erase},
      {"depthlight", depthlight},
      {"overlay", overlay},
      {"highkey", highkey},
      {"aidenoise", ai_result},
      {"aisharpen", ai_result},
      {"restore", ai_result},
  };
  auto it = m.find(tool);
  return it == m.end() ? nullptr : it->second;
}

bool prepares_from_moments(const Engine& e, const Edit& edit, uint32_t w, uint32_t h) {
  if (edit.tool != "dramatic") return false;
  // Both smoothings on the reduced road shrink the moments alone.
  const std::array<uint32_t, 2> f = dramatic_shrinks(e, float(std::max(w, h)));
  return f[0] > 1 && f[1] > 1;
}

bool prepares_from_picture(const Engine& e, const Edit& edit, uint32_t w, uint32_t h) {
  if (!prepares_from_moments(e, edit, w, h)) return false;
  const float R = float(std::max(w, h));
  GpuTex sized;
  sized.width = w;
  sized.height = h;
  return pair_reads_picture(sized, {R * kDramaticRadii[0], R * kDramaticRadii[1]},
                            dramatic_shrinks(e, R));
}

}  // namespace quenlory::inputs
