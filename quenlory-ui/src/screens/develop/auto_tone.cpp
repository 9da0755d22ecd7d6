// "Auto": the base render, its statistics, the values made from them and
// their writing into the edits.
#include "ui/screens/develop/auto_tone.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "contract/recipe_json.h"
#include "contract/tools.h"
#include "engine/engine.h"
#include "engine/readback.h"

namespace quenlory::auto_tone {
namespace {

// Works out automatic slider values from a small render of the photo and writes them into the edit
// list. refresh_base keeps one render per photo, facts condenses its pixels into shares and
// percentiles, and auto_values and balance_values turn measurements into named values that
// auto_tone merges into the edits. Apart from the shared curve helpers these steps do not call
// each other, so the caller carries each result to the next. Brightness is measured on the encoded
// 0 to 1 scale, while exposure is reckoned on decoded values, taken through to_scene for
// scene-referred pictures.
constexpr double kK = 0.38130880937485195;

double decode(double x) {
  return x <= 0.04045 ? std::max(x, 0.0) / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}
double encode(double y) {
  return y <= 0.0031308 ? std::max(y, 0.0) * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
}
double c01(double x) { return std::clamp(x, 0.0, 1.0); }
double smooth(double x) { return x * x * (3 - 2 * x); }
// Halves away from zero, and never a negative zero.
double whole(double x) { return std::round(x) + 0.0; }
// Inverse of to_display: solving y = (1 + kK) * t / (t + kK) for t gives the quotient, and the
// root undoes the power. The divisor needs y below 1 + kK; callers clamp to 0.995 first.
double to_scene(double y) { return std::pow(y * kK / (1 + kK - y), 1 / 1.35); }
double to_display(double s) {
  const double t = std::pow(s, 1.35);
  return (1 + kK) * t / (t + kK);
}

double oklab_chroma(double r, double g, double b) {
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return std::hypot(a, bb);
}

}  // namespace

// Scales the long side down to 256 and never enlarges: 6000 x 4000 becomes 256 x 171. The floor of
// 16 applies to each side alone, so a very narrow picture loses its proportions.
std::pair<uint32_t, uint32_t> base_size(uint32_t width, uint32_t height) {
  const double long_side = std::max<double>(std::max(width, height), 1);
  const double scale = std::min(1.0, 256.0 / long_side);
  const auto side = [&](uint32_t s) {
    return uint32_t(std::max<double>(std::round(double(s) * scale), 16));
  };
  return {side(width), side(height)};
}

void refresh_base(Base& base, Engine& engine, const GpuTex& picture, bool scene,
                  const RenderInputs& inputs, bool loaded, std::optional<int64_t> active) {
  if (!loaded || !active) return;
  // The render uses the default recipe, so changed edits do not make it stale; only another photo
  // does.
  if (base.valid && base.photo == active) return;
  const auto [w, h] = base_size(picture.width, picture.height);
  RenderOptions o;
  o.geometry = Geometry::make_default();
  o.width = w;
  o.height = h;
  GpuTex small = engine.render(picture, scene, Recipe::make_default(), inputs, o,
                               gpu::TextureFormat::Rgba8Unorm, false);
  auto bytes = readback::read_texture(engine.device, engine.queue, small, 4);
  // Leaves valid and photo as they were, so the next call tries again.
  if (!bytes) return;
  base.pixels = std::move(bytes).value();
  base.width = small.width;
  base.height = small.height;
  base.scene = scene;
  base.photo = active;
  base.valid = true;
}

// Fully transparent pixels are left out, and a picture with no others gives nullopt, which also
// keeps the divisions by n from meeting zero.
std::optional<Facts> facts(std::span<const uint8_t> rgba, bool scene_referred) {
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = decode(double(i) / 255.0);
    return t;
  }();
  std::vector<double> lum;
  lum.reserve(rgba.size() / 4);
  size_t clipped = 0;
  double chroma = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) continue;
    const double r = linear[rgba[i]], g = linear[rgba[i + 1]], b = linear[rgba[i + 2]];
    if (std::max({r, g, b}) >= 0.975) ++clipped;
    lum.push_back(encode(0.2126 * r + 0.7152 * g + 0.0722 * b));
    chroma += oklab_chroma(r, g, b);
  }
  if (lum.empty()) return std::nullopt;
  const double n = double(lum.size());
  Facts f;
  f.dark = double(std::count_if(lum.begin(), lum.end(), [](double y) { return y < 0.16; })) / n;
  // The values at the percentiles' places of the sorted list, each found
  // in what lies above the one before.
  auto from = lum.begin();
  // Must be called with rising q. nth_element leaves nothing larger before k, so a later, higher
  // place can be searched from k on; a lower q would put k before from. With 1000 pixels, q = 0.25
  // picks index 250.
  const auto at = [&](double q) {
    const auto k = lum.begin() + long(std::min(lum.size() - 1, size_t(std::floor(n * q))));
    std::nth_element(from, k, lum.end());
    from = k;
    return *k;
  };
  f.p0_5 = at(0.005);
  f.p5 = at(0.05);
  f.p25 = at(0.25);
  f.p50 = at(0.5);
  f.p75 = at(0.75);
  f.p95 = at(0.95);
  f.p99_5 = at(0.995);
  f.clipped = double(clipped) / n;
  f.chroma = chroma / n;
  f.scene_referred = scene_referred;
  return f;
}

std::pair<Values, Values> auto_values(const Facts& f) {
  const bool scene = f.scene_referred;
  const auto lin = [&](double x) {
    const double v = std::clamp(decode(x), 0.0001, 0.995);
    return scene ? to_scene(v) : v;
  };
  // Mean of the quartiles with the median counted twice, taken on decoded values and encoded
  // again.
  const double m = encode((decode(f.p25) + 2 * decode(f.p50) + decode(f.p75)) / 4);
  // A mean already within 0.44 to 0.53 is its own target and gives ev = 0. For a display-referred
  // picture, m = 0.30 aims at 0.44, or log2(0.1626 / 0.0732), about 1.15 stops.
  const double target = lin(std::clamp(m, 0.44, 0.53)), current = lin(m);
  double ev = std::log2(target / current);
  if (ev > 0) {
    const double limit = scene ? 0.9867258917187158 : 0.995;
    const double h = lin(std::max(f.p95, 0.15));
    // Brightening may push the 95th percentile at most 0.9 stops past the limit, yet keeps at
    // least 55 % of the wish. A display-referred wish of 1.15 with p95 = 0.99 becomes about 0.93.
    ev = std::min(ev, std::max(std::log2(limit / h) + 0.9, 0.55 * ev));
  }
  if (ev <= 0 && f.clipped > 0.25) ev *= 1.15;
  ev = std::clamp(ev, -3.0, 3.0);
  // Changes below 0.08 stops are dropped and the rest snap to steps of 0.05, so 0.93 becomes 0.95.
  ev = std::abs(ev) < 0.08 ? 0.0 : whole(ev / 0.05) * 0.05;

  double p0_5 = f.p0_5, p5 = f.p5, p95 = f.p95, p99_5 = f.p99_5, clipped = f.clipped;
  // The sliders below must suit the picture after the exposure change, so the percentiles are
  // carried through it by calculation instead of a second render.
  if (ev != 0) {
    const double gain = std::exp2(ev);
    const auto moved = [&](double q) {
      const double x = std::clamp(decode(q), 0.0001, 0.995);
      const double y = scene ? to_display(to_scene(x) * gain) : x * gain;
      return std::min(encode(y), 1.0);
    };
    p0_5 = moved(p0_5);
    p5 = moved(p5);
    p95 = moved(p95);
    p99_5 = moved(p99_5);
    if (ev > 0) clipped = std::max(clipped, p95 > 0.97 ? 0.05 : 0.0);
  }
  // A spread from 0.6 to 0.88 keeps contrast at 0. A flat 0.4 gives 0.22 * 110, rounded to 24; a
  // wide 0.95 gives -8.
  const double d = p95 - p5;
  double contrast = 0;
  if (d < 0.6)
    contrast = whole(std::clamp((0.62 - d) * 110, 0.0, 40.0));
  else if (d > 0.88)
    contrast = -whole(std::clamp((d - 0.88) * 120, 0.0, 14.0));
  // Two ramps add up, one for clipped pixels from 0.2 % to 6 %, one for p95 from 0.86 to 0.99.
  // Together they could reach 96, hence the cap at 70.
  const double highlights = -whole(std::clamp(
      62 * smooth(c01((clipped - 0.002) / 0.058)) + 34 * smooth(c01((p95 - 0.86) / 0.13)), 0.0,
      70.0));
  // The dark share was counted before the exposure change, so it is scaled by ev here. Lifting
  // starts at 12 % and reaches 52 at 50 %.
  const double shadows = whole(52 * smooth(c01((std::exp2(-0.8 * ev) * f.dark - 0.12) / 0.38)));
  double whites = 0;
  if (p99_5 < 0.94)
    whites = whole(std::clamp(
        (0.96 - p99_5) / std::max(0.22 * p99_5 * smooth(c01((p99_5 - 0.3) / 0.7)), 0.03) * 80, 0.0,
        45.0));
  double blacks = 0;
  if (p0_5 > 0.07)
    blacks = -whole(std::clamp(
        (p0_5 - 0.05) / std::max(0.16 * (1 - smooth(std::min(p0_5 / 0.45, 1.0))), 0.03) * 70, 0.0,
        35.0));
  // Chroma 0.05 gives +12, 0.075 to 0.13 gives 0, and anything above gives -12, because the outer
  // max stops the falling line there.
  const double vibrance =
      whole(std::min(std::max(f.chroma > 0.13 ? -12.0 : 0.0, (0.075 - f.chroma) * 480), 24.0));
  // Adding 0.0 turns the negative zero left by the negations above into a plain zero.
  Values light = {{"exposure", whole(ev * 100) / 100 + 0.0},
                  {"contrast", contrast + 0.0},
                  {"highlights", highlights + 0.0},
                  {"shadows", shadows + 0.0},
                  {"whites", whites + 0.0},
                  {"blacks", blacks + 0.0}};
  Values color = {{"vibrance", vibrance}, {"saturation", 0.0}};
  return {std::move(light), std::move(color)};
}

Values balance_values(std::optional<std::pair<double, double>> cast) {
  double t = 0, n = 0;
  // A cast shorter than 3 counts as neutral, like a missing one. The sign of the first part picks
  // the factor for both: (-20, 4) gives temp -17 and tint 3.
  if (cast && std::hypot(cast->first, cast->second) >= 3) std::tie(t, n) = *cast;
  const double c = t < 0 ? 0.85 : 0.9;
  return {{"temp", whole(t * c)}, {"tint", whole(n * c)}};
}

JsonValue collect_params(const std::vector<Edit>& edits) {
  JsonValue::Array all;
  all.reserve(edits.size());
  for (const Edit& e : edits) all.push_back(recipe_json::edit_value(e));
  return JsonValue(std::move(all));
}

// Returns whether the edits differ from the snapshot taken first. An existing unmasked edit is
// switched on and keeps the parameters that the group does not name.
bool auto_tone(std::vector<Edit>& edits, const std::vector<Group>& groups) {
  const JsonValue before = collect_params(edits);
  for (const auto& [tool, values] : groups) {
    auto it = std::find_if(edits.begin(), edits.end(),
                           [&](const Edit& e) { return e.tool == tool && !e.mask; });
    if (it != edits.end()) {
      it->enabled = true;
      for (const auto& [name, v] : values) it->params.set(name, JsonValue(v));
      continue;
    }
    // Zeros are still written to an existing edit above, which clears earlier values, but they are
    // no reason to add a new one.
    if (std::none_of(values.begin(), values.end(), [](const auto& v) { return v.second != 0; }))
      continue;
    ParamMap params = tools::defaults(tool);
    for (const auto& [name, v] : values) params.set(name, JsonValue(v));
    edits.push_back(Edit::make(tool, std::move(params)));
  }
  return !(collect_params(edits) == before);
}

}  // namespace quenlory::auto_tone
