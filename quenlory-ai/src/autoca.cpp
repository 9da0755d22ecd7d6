// Fringe estimate: normalised correlation of radial edge profiles of red and
// blue against green over a search of scale offsets.
#include "ai/autoca.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ai/enhance.h"
#include "ai/refine.h"

namespace quenlory::ai::autoca {

namespace {

// A grid point in pixels with the unit vector from the picture's centre through it, so one pixel
// along (ux, uy) is one pixel outwards.
struct EdgePoint {
  float x, y, ux, uy;
};

struct Picture {
  std::vector<float> rgb;  // blurred
  uint32_t width, height;
  float cx, cy;

  // Bilinear read of one channel. The clamp to just under width - 1 and height - 1 keeps the x0 +
  // 1 and y0 + 1 neighbours inside the buffer, so points pushed outside by a scale read the
  // border.
  float sample(int c, float x, float y) const {
    x = std::max(std::min(x, float(width) - 1.001f), 0.0f);
    y = std::max(std::min(y, float(height) - 1.001f), 0.0f);
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const size_t x0 = size_t(fx0), y0 = size_t(fy0);
    const float fx = x - fx0, fy = y - fy0;
    auto p = [&](size_t xx, size_t yy) { return rgb[(yy * width + xx) * 3 + c]; };
    return (1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x0 + 1, y0)) +
           fy * ((1 - fx) * p(x0, y0 + 1) + fx * p(x0 + 1, y0 + 1));
  }

  // Signed edge strength per point: the value one pixel outwards minus the value one pixel
  // inwards, after moving the point to (1 + k) times its distance from the centre. At 1000 pixels
  // out, k = 0.001 moves it one pixel. Results keep the order of `points`, which lets profiles be
  // compared index by index.
  std::vector<float> radial_profile(const std::vector<EdgePoint>& points, int c, float k) const {
    std::vector<float> out(points.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, points.size(), 4096), [&](const auto& r) {
      for (size_t i = r.begin(); i < r.end(); ++i) {
        const EdgePoint& p = points[i];
        const float px = cx + (p.x - cx) * (1 + k), py = cy + (p.y - cy) * (1 + k);
        out[i] = sample(c, px + p.ux, py + p.uy) - sample(c, px - p.ux, py - p.uy);
      }
    });
    return out;
  }
};

struct Fit {
  float offset;
  double best;
  double at_zero;
};

Fit fit_scale(const Picture& pic, const std::vector<EdgePoint>& points, int c,
              const std::vector<float>& green, double green_energy) {
  auto ncc = [&](float k) {
    const std::vector<float> p = pic.radial_profile(points, c, k);
    double pg = 0, pp = 0;
    for (size_t i = 0; i < p.size(); ++i) pg += double(p[i]) * green[i], pp += double(p[i]) * p[i];
    // The tiny term keeps a flat channel from dividing by zero; its score is then 0.
    return pg / std::sqrt(pp * green_energy + 1e-12);
  };
  float best = 0;
  double best_score = -2;
  // 51 offsets from -0.01 to 0.01; on a tie the lowest stays.
  for (int i = 0; i <= 50; ++i) {
    const float k = -0.01f + 0.0004f * float(i);
    const double s = ncc(k);
    if (s > best_score) best_score = s, best = k;
  }
  const double sm = ncc(best - 0.0002f), sp = ncc(best + 0.0002f), s0 = best_score;
  // A parabola through three scores 0.0002 apart gives the peak between grid steps. With sm =
  // 0.90, s0 = 0.94 and sp = 0.92, den is -0.06 and the shift is a sixth of 0.0002. When den is
  // not negative there is no peak, and the grid offset stands.
  const double den = sm - 2 * s0 + sp;
  float offset = best;
  if (den < 0) offset = best + float(std::clamp((sm - sp) / (2 * den), -1.0, 1.0)) * 0.0002f;
  return {offset, s0, ncc(0.0f)};
}

}  // namespace

FringeEstimate auto_ca(std::span<const float> rgb, uint32_t width, uint32_t height) {
  if (width <= 7 || height <= 7 || rgb.size() < size_t(width) * height * 3) return {};
  Picture pic{refine::blur(rgb.first(size_t(width) * height * 3), width, height, 3, 0.7f), width,
              height, float(width - 1) / 2.0f, float(height - 1) / 2.0f};
  const float dm = std::sqrt(pic.cx * pic.cx + pic.cy * pic.cy);
  const uint32_t s = std::max(uint32_t(std::round(float(std::max(width, height)) / 1500.0f)), 1u);
  // Rounded up, so grid points run from 2 to at most height - 3 and the one-pixel probes stay
  // inside.
  const uint32_t rows = (std::max<int64_t>(int64_t(height) - 4, 0) + s - 1) / s;
  const uint32_t cols = (std::max<int64_t>(int64_t(width) - 4, 0) + s - 1) / s;
  // Rows found in parallel, kept in grid order.
  std::vector<std::vector<EdgePoint>> by_row(rows);
  tbb::parallel_for(uint32_t(0), rows, [&](uint32_t i) {
    for (uint32_t j = 0; j < cols; ++j) {
      const float x = float(2 + j * s), y = float(2 + i * s);
      const float dx = x - pic.cx, dy = y - pic.cy, r = std::sqrt(dx * dx + dy * dy);
      // A scale error moves points near the centre least, so they say little; skipping them also
      // avoids dividing by a zero radius.
      if (r < 0.35f * dm) continue;
      const float ux = dx / r, uy = dy / r;
      const float a = pic.sample(1, x + ux, y + uy), b = pic.sample(1, x - ux, y - uy);
      const float m = pic.sample(1, x, y);
      if (m > 0.03f && std::abs(a - b) > 0.08f && m < 0.97f) by_row[i].push_back({x, y, ux, uy});
    }
  });
  std::vector<EdgePoint> points;
  for (const auto& row : by_row) points.insert(points.end(), row.begin(), row.end());
  if (points.size() < 200) return {};
  if (points.size() > 40000) {
    // Rounded up so that at most 40000 remain: 100000 points give t = 3 and keep 33334, still
    // spread over the whole grid.
    const size_t t = (points.size() + 39999) / 40000;
    std::vector<EdgePoint> kept;
    for (size_t i = 0; i < points.size(); i += t) kept.push_back(points[i]);
    points = std::move(kept);
  }
  const std::vector<float> green = pic.radial_profile(points, 1, 0.0f);
  double energy = 0;
  for (float g : green) energy += double(g) * g;
  const Fit red = fit_scale(pic, points, 0, green, energy);
  const Fit blue = fit_scale(pic, points, 2, green, energy);
  auto amount = [](const Fit& f) {
    // An offset counts only when it beats no offset by more than 0.002 in correlation. An offset
    // of 0.004 is 100 units, so 0.001 gives 25; positive means the channel's edges lie farther out
    // than green's.
    return f.best - f.at_zero > 0.002 ? std::floor(f.offset / 0.004f * 100.0f + 0.5f) : 0.0f;
  };
  return {amount(red), amount(blue), float(std::clamp((red.best + blue.best) / 2.0, 0.0, 1.0))};
}

FringeEstimate auto_ca_image(const LinearImage& picture) {
  // Offsets are fractions of the radius, so the amounts found on the smaller copy hold for the
  // full picture.
  const LinearImage small = picture.resize_max_edge(2500);
  return auto_ca(enhance::to_display_rgb(small), small.width, small.height);
}

}  // namespace quenlory::ai::autoca
