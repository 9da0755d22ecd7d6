// The blur chain (plain, tilt, motion and twist, keeping the subject sharp)
// and the colour match towards a reference picture.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "contract/tools.h"
#include "engine/chain_helpers.h"
#include "engine/half_float.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "special/blur_bare.h"
#include "special/blur_motion.h"
#include "special/blur_rows.h"
#include "special/blur_tilt.h"
#include "special/blur_twist.h"
#include "special/chain_kit.h"
#include "special/scissor_pieces.h"
#include "special/special_lists.h"

namespace quenlory::special {

std::array<float, 2> blur_center(const ParamMap& p) {
  const JsonValue* v = p.find("center");
  const JsonValue::Array* a = v ? v->as_array() : nullptr;
  if (!a || a->size() < 2) return {0.5f, 0.5f};
  auto x = (*a)[0].as_f64(), y = (*a)[1].as_f64();
  if (!x || !y) return {0.5f, 0.5f};
  return {float(*x), float(*y)};
}

std::vector<std::array<float, 3>> streak_texels(float dx, float dy, float length) {
  std::map<std::pair<int, int>, double> w;
  for (int i = 0; i < 32; ++i) {
    const double t = double(length) * (double(i) / 31 - 0.5);
    const double ox = dx * t, oy = dy * t, fx = std::floor(ox), fy = std::floor(oy);
    const double ax = ox - fx, ay = oy - fy;
    const int x = int(fx), y = int(fy);
    w[{x, y}] += (1 - ax) * (1 - ay);
    w[{x + 1, y}] += ax * (1 - ay);
    w[{x, y + 1}] += (1 - ax) * ay;
    w[{x + 1, y + 1}] += ax * ay;
  }
  std::vector<std::array<float, 3>> out;
  for (const auto& [at, weight] : w)
    if (weight > 0) out.push_back({float(at.first), float(at.second), float(weight / 32)});
  return out;
}

std::optional<std::vector<gpu::PixelRect>> unkept_reach(const Chain& c, const GpuTex& subject,
                                                        float reach) {
  if (reach >= float(std::max(c.w, c.h))) return std::nullopt;
  const std::optional<std::vector<uint8_t>> inside = inside_blocks(c, subject);
  if (!inside) return std::nullopt;
  const uint32_t bw = (c.w + kHoldBlock - 1) / kHoldBlock, bh = (c.h + kHoldBlock - 1) / kHoldBlock;
  std::vector<uint8_t> drawn = twist_held(*inside, bw, bh, c.w, c.h, reach, {0.5f, 0.5f}, 0);
  for (uint8_t& d : drawn) d = !d;
  return band_runs(drawn, bw, bh, kBand, false, c.w, c.h);
}

namespace {
// Past this many texels the 32 filtered taps are fewer reads.
constexpr size_t kStreakTexels = 16;

// A streak pass with `on` switched on, or with a subject (`keep`) the last
// one, which also keeps the subject sharp as "c_blur_keep" does.
GpuTex blur_pass(Chain& c, std::string_view pass, std::vector<std::string_view> on,
                 const GpuTex& from, const GpuTex* list, const GpuTex* keep,
                 const PassUniforms& u) {
  if (keep) on.push_back("BLUR_KEEP");
  const shaders::Variant v = shaders::variant(pass, shaders::body(pass), on);
  if (keep) return c.last_of(v, from, list, &c.src, keep, u);
  GpuTex out = c.e.acquire_target(c.w, c.h, kF16);
  c.e.run_pass(c.enc, v.pass, v.text, out, from, list, nullptr, nullptr, u);
  return out;
}

// Up to this many texels a short streak takes them from its uniforms.
constexpr std::string_view kSetTexels[] = {"STREAK_TEXELS 1", "STREAK_TEXELS 2", "STREAK_TEXELS 3",
                                           "STREAK_TEXELS 4", "STREAK_TEXELS 5", "STREAK_TEXELS 6",
                                           "STREAK_TEXELS 7", "STREAK_TEXELS 8"};

// 32 taps along (dx, dy) over `length` pixels; a short streak reads its few
// whole texels directly, their weights rounded as a half-float list holds
// them.
GpuTex streak(Chain& c, const GpuTex& from, float dx, float dy, float length, const GpuTex* keep) {
  const auto texels = streak_texels(dx, dy, length);
  if (texels.size() > kStreakTexels) {
    PassUniforms u = c.base;
    u.p0 = {dx, dy, length, 0};
    return blur_pass(c, "c_blur_motion", {}, from, nullptr, keep, u);
  }
  const auto halved = [](float x) { return half_float::to_f32(half_float::from_f32(x)); };
  PassUniforms u = c.base;
  u.p0[0] = float(texels.size());
  if (texels.size() <= std::size(kSetTexels)) {
    Vec4* at[] = {&u.p1, &u.p2, &u.p3, &u.p4};
    for (size_t k = 0; k < texels.size(); ++k) {
      (*at[k / 2])[k % 2 * 2] = halved(texels[k][0]);
      (*at[k / 2])[k % 2 * 2 + 1] = halved(texels[k][1]);
      (k < 4 ? u.p5 : u.p6)[k % 4] = halved(texels[k][2]);
    }
    return blur_pass(c, "c_blur_streak", {kSetTexels[texels.size() - 1]}, from, nullptr, keep, u);
  }
  std::vector<float> row;
  for (const auto& t : texels) row.insert(row.end(), {t[0], t[1], t[2], 0});
  const GpuTex list = upload_rgba16f(c.e.device, c.e.queue, uint32_t(texels.size()), 1, row);
  return blur_pass(c, "c_blur_streak", {}, from, &list, keep, u);
}

// The first of two streaks, with `keep` the subject the last one keeps:
// then only the blocks within the last one's reach of pixels it does not
// keep whole are drawn.
GpuTex first_streak(Chain& c, const GpuTex& base, float dx, float dy, float length,
                    const GpuTex* keep) {
  // The last streak's taps lie within length / 62 of its pixel, read
  // bilinearly or by the texels around them.
  std::optional<std::vector<gpu::PixelRect>> areas;
  if (keep && streak_texels(dx, dy, length).size() > kStreakTexels)
    areas = unkept_reach(c, *keep, std::ceil(length / 62 + 2));
  if (!areas) return streak(c, base, dx, dy, length, nullptr);
  const std::string_view body = shaders::body("c_blur_motion");
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : *areas) pieces.push_back({"c_blur_motion", body, r});
  PassUniforms u = c.base;
  u.p0 = {dx, dy, length, 0};
  GpuTex out = c.e.acquire_target(c.w, c.h, kF16);
  draw_pieces(c.e, c.enc, pieces, out, base, nullptr, nullptr, nullptr, u);
  return out;
}
}  // namespace

GpuTex motion_blur(Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                   const GpuTex* subject, float theta, float lm, bool everywhere) {
  const float dx = std::cos(theta), dy = std::sin(theta);
  if (lm <= 40) {
    GpuTex out = streak(c, base, dx, dy, lm, subject);
    c.give(spent);
    return out;
  }
  if (subject)
    if (auto rows = row_streaks(c, base, spent, *subject, dx, dy, lm, everywhere))
      return std::move(*rows);
  GpuTex first = everywhere ? streak(c, base, dx, dy, lm, nullptr)
                            : first_streak(c, base, dx, dy, lm, subject);
  c.give(spent);
  GpuTex out = streak(c, first, dx, dy, lm / 31, subject);
  c.give(std::move(first));
  return out;
}

std::optional<GpuTex> run_blur(Chain& c) {
  const ParamMap& p = c.params();
  const std::string_view type = tools::param_str(p, "type", "gaussian");
  const auto [cx, cy] = blur_center(p);
  const float th = params::num(p, "angle") * kDeg;
  const float fo = params::pct(p, "focus", 25);

  if (type == "tilt") return tilt_blur(c, {cx, cy}, th, fo);

  const GpuTex* subject = params::is_false(p, "protect") ? nullptr : map_of(c.in, Aux::Subject);
  const bool streaks = type == "motion" || type == "twist";
  std::optional<GpuTex> bare;
  if (streaks && subject) {
    const BlurStep step{"c_blur_premul",
                        "c_blur_premul_down",
                        shaders::body("c_blur_premul"),
                        "PREMUL_DOWN",
                        subject,
                        nullptr,
                        c.base};
    GpuTex F = step_wide_blur(c.e, c.enc, c.src, step, c.L * 0.05f);
    bare = bare_picture(c, *subject, F);
    c.give(std::move(F));
  }
  const GpuTex& base = bare ? *bare : c.src;

  // The streaks' last pass keeps the subject itself.
  if (type == "motion") return motion_blur(c, base, bare, subject, th, c.a * c.L * 0.08f);
  if (type == "twist") return twist_blur(c, base, bare, subject, {cx, cy}, fo);

  GpuTex R = wide_blur(c.e, c.enc, c.src, std::max(c.L * 0.03f * c.a * c.a, 0.5f));
  if (subject) {
    GpuTex out = c.last("c_blur_keep", c.src, &R, subject, nullptr, c.base);
    c.give(std::move(R));
    return out;
  }
  if (R.width == c.w && R.height == c.h) return R;
  GpuTex out = c.last("copy", R, nullptr, nullptr, nullptr, {});
  c.give(std::move(R));
  return out;
}

std::optional<GpuTex> run_match(Chain& c) {
  const ParamMap& p = c.params();
  auto it = c.in.pictures.find(std::string(params::text(p, "asset")));
  if (it == c.in.pictures.end()) return std::nullopt;
  // The match pass works the statistics out before its pixels.
  PassUniforms u = c.base;
  u.p0 = {c.a, tools::param_f32(p, "keepLuma", 50) / 100, 0, 0};
  return c.last("c_match", c.src, &it->second, nullptr, nullptr, u);
}

}  // namespace quenlory::special
