// Shake measurement and its classic repair.
#include "ai/deblur.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace quenlory::ai::deblur {

namespace {

// Estimates the direction and length of a straight motion blur from the luminance, and reduces
// that blur. measure and blur_of lay up to six squares over the picture, shake_in searches each
// for a direction and a length, and combine merges the squares that agree into one Shake.
// classic_sharpen turns a Shake into a kernel with line, deconvolves the luminance with it and
// carries the change over to the colours. Parallel tasks write to separate elements and sums run
// in a fixed order, so thread scheduling does not alter the results.
constexpr float kPi = std::numbers::pi_v<float>;

int64_t round_away(double v) { return int64_t(std::round(v)); }

// sample() of a point no clamp moves, 0 <= x, y and x < width - 1.001,
// y < height - 1.001: the same arithmetic without the clamps, read from a
// window of the picture whose first value is pixel (ox, oy).
[[gnu::always_inline]] inline float sample_inside(const float* window, size_t stride, size_t ox,
                                                  size_t oy, float x, float y) {
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  // The point must not lie left of or above the window, or the unsigned subtraction wraps. The
  // pixels one to the right and one below are read as well and must be in the window too.
  const size_t x0 = size_t(fx0) - ox, y0 = size_t(fy0) - oy;
  const float fx = x - fx0, fy = y - fy0;
  const float* r0 = window + y0 * stride + x0;
  const float* r1 = r0 + stride;
  return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
}

// The luminance a region's search reads: the whole picture, or only a
// window of it when every point asked for lies inside the window, well
// away from the picture's edges.
struct Field {
  // May be empty when `inside` is set, because at() then reads only the window.
  std::span<const float> luma;
  uint32_t width, height;
  bool inside = false;
  const float* window = nullptr;
  size_t stride = 0, ox = 0, oy = 0;
  // The square root of the clamped sample.
  [[gnu::always_inline]] float at(float x, float y) const {
    // Both branches give the same value for a point that needs no clamping; the first merely saves
    // the clamps. Negative luminance is raised to zero before the root, which would otherwise give
    // NaN.
    const float v =
        inside ? sample_inside(window, stride, ox, oy, x, y) : sample(luma, width, height, x, y);
    return std::sqrt(std::max(v, 0.0f));
  }
  // The difference of two samples 2 * half apart, centred on the point; (ux, uy) must have length
  // 1 for that distance to hold.
  [[gnu::always_inline]] float diff(float x, float y, float ux, float uy, float half) const {
    return at(x + half * ux, y + half * uy) - at(x - half * ux, y - half * uy);
  }
};

// The top-left corners of the measured squares of side c, each once.
std::vector<std::pair<uint32_t, uint32_t>> square_corners(uint32_t width, uint32_t height,
                                                          uint32_t c) {
  constexpr std::array<std::pair<float, float>, 6> kCentres = {
      {{0.5f, 0.5f}, {0.25f, 0.3f}, {0.75f, 0.3f}, {0.25f, 0.7f}, {0.75f, 0.7f}, {0.5f, 0.15f}}};
  std::vector<std::pair<uint32_t, uint32_t>> corners;
  for (auto [fx, fy] : kCentres) {
    // Shifts a square that would stick out back into the picture. With c = 512, a fraction of 0.25
    // of 2000 gives 500 - 256 = 244, and 0.15 of 1000 gives -106, which becomes 0. The side c must
    // not exceed d, as d - c is unsigned.
    auto corner = [&](float frac, uint32_t d) {
      return uint32_t(
          round_away(std::clamp(double(frac) * d - double(c) / 2.0, 0.0, double(d - c))));
    };
    const std::pair<uint32_t, uint32_t> xy{corner(fx, width), corner(fy, height)};
    // Small pictures push several centres to the same corner: at 512 by 512 all six give (0, 0).
    // Counting that square repeatedly would fake agreement in combine.
    if (std::find(corners.begin(), corners.end(), xy) == corners.end()) corners.push_back(xy);
  }
  return corners;
}

}  // namespace

std::vector<float> luminance(const LinearImage& picture) {
  const size_t n = size_t(picture.width) * picture.height;
  std::vector<float> y(n);
  tbb::parallel_for(size_t(0), n, [&](size_t i) {
    const float* p = &picture.pixels[i * 4];
    // The weights add up to 1, so a grey pixel keeps its value.
    y[i] = 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
  });
  return y;
}

// Bilinear sample with points outside moved to the border. The limit of width - 1.001 keeps the
// right neighbour in the row. For a width of 1 the limit is negative and the outer max brings it
// back to 0.
float sample(std::span<const float> luma, uint32_t width, uint32_t height, float x, float y) {
  x = std::max(std::min(x, float(width) - 1.001f), 0.0f);
  y = std::max(std::min(y, float(height) - 1.001f), 0.0f);
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const size_t x0 = size_t(std::max(fx0, 0.0f)), y0 = size_t(std::max(fy0, 0.0f));
  // Still needed after the clamp: in a one-pixel row, or where float rounding swallows the 0.001
  // in a very wide picture, x0 + 1 would be outside.
  const size_t x1 = std::min<size_t>(x0 + 1, width - 1), y1 = std::min<size_t>(y0 + 1, height - 1);
  const float fx = x - fx0, fy = y - fy0;
  auto p = [&](size_t xx, size_t yy) { return luma[yy * width + xx]; };
  return (1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x1, y0)) +
         fy * ((1 - fx) * p(x0, y1) + fx * p(x1, y1));
}

namespace {

// Finds the direction in which fine detail is weakest, then the distance at which the gradient
// along it correlates negatively, as the two ends of a smeared edge do.
RegionShake shake_in(const Field& f, uint32_t x0, uint32_t y0, uint32_t side, uint32_t longest) {
  const uint32_t c = side;
  // A quarter of the side bounds the search so that enough points remain inside the margin. For c
  // = 512 and longest = 40 this gives lmax 40, margin 42 and step 2, hence 214 points each way.
  const uint32_t lmax = c / 4 < 2 ? 0 : std::min(c / 4 - 2, longest);
  const uint32_t m = lmax + 2, s = std::max(c / 200, 1u);
  std::vector<std::pair<float, float>> points;
  for (uint32_t y = y0 + m; y + m < y0 + c; y += s)
    for (uint32_t x = x0 + m; x + m < x0 + c; x += s) points.emplace_back(float(x), float(y));
  // A side below 16 leaves lmax under 2, with no lag to test.
  if (lmax < 2 || points.empty()) return {};

  // One score per 7.5 degrees of the half circle: the energy of differences one pixel apart over
  // that of differences 2 * reach apart. Blur along a direction weakens the first far more than
  // the second, so the lowest score marks it.
  std::array<double, 24> score{};
  const float reach = float(std::min(lmax, 24u)) / 2.0f;
  // Each direction's sums run in point order, so results do not depend on
  // the threads; a few directions walk the points together, reading
  // neighbouring pixels.
  constexpr int kTogether = 3;
  // 24 must stay a multiple of kTogether, or the last directions would keep score 0 and win the
  // search.
  tbb::parallel_for(0, 24 / kTogether, [&](int group) {
    float ux[kTogether], uy[kTogether];
    double short_sum[kTogether] = {}, long_sum[kTogether] = {};
    for (int d = 0; d < kTogether; ++d) {
      const float th = float(group * kTogether + d) * kPi / 24.0f;
      ux[d] = std::cos(th), uy[d] = std::sin(th);
    }
    for (auto [x, y] : points)
      for (int d = 0; d < kTogether; ++d) {
        const double a = f.diff(x, y, ux[d], uy[d], 0.5f), b = f.diff(x, y, ux[d], uy[d], reach);
        short_sum[d] += a * a;
        long_sum[d] += b * b;
      }
    for (int d = 0; d < kTogether; ++d)
      score[size_t(group * kTogether + d)] = short_sum[d] / (long_sum[d] + 1e-12);
  });
  int k = 0;
  for (int i = 1; i < 24; ++i)
    if (score[i] < score[k]) k = i;
  const float theta = float(k) * kPi / 24.0f;
  // Twelve steps of 7.5 degrees further is the perpendicular direction.
  const double perp = score[(k + 12) % 24];
  const float ux = std::cos(theta), uy = std::sin(theta);

  std::vector<float> g(points.size());
  double energy = 0;
  for (size_t p = 0; p < points.size(); ++p) {
    g[p] = f.diff(points[p].first, points[p].second, ux, uy, 0.5f);
    energy += double(g[p]) * g[p];
  }
  // A square without gradient along theta has no correlation to normalise; dividing by this energy
  // would give NaN.
  if (energy <= 0) return {0, theta, 0, 0};

  // Neighbouring lags, too, walk the points together.
  std::vector<double> r(lmax + 1, 0.0);
  // Lags 2 to lmax are tested. At lag 1 the two differences share a sample point with opposite
  // signs, which lowers their correlation even without blur. For lmax = 40 that makes 39 lags in
  // 13 groups.
  const uint32_t lags = lmax - 1;
  tbb::parallel_for(uint32_t(0), (lags + kTogether - 1) / kTogether, [&](uint32_t group) {
    const uint32_t t0 = 2 + group * kTogether, count = std::min<uint32_t>(kTogether, lmax + 1 - t0);
    double sum[kTogether] = {};
    for (size_t p = 0; p < points.size(); ++p)
      for (uint32_t d = 0; d < count; ++d) {
        const float t = float(t0 + d);
        sum[d] += double(g[p]) *
                  f.diff(points[p].first + t * ux, points[p].second + t * uy, ux, uy, 0.5f);
      }
    for (uint32_t d = 0; d < count; ++d) r[t0 + d] = sum[d] / energy;
  });
  // A dip must go below -0.02 to count; otherwise lag stays 0 and the length is 0. Of equal dips
  // the shortest lag wins.
  double r_best = -0.02;
  uint32_t lag = 0;
  for (uint32_t t = 2; t <= lmax; ++t)
    if (r[t] < r_best) r_best = r[t], lag = t;
  RegionShake out;
  out.length = lag == 0 ? 0.0f : float(lag - 1);
  out.angle = theta;
  // Zero when the detail is equally strong both ways. perp is positive here: the energy check
  // makes score[k] positive, and score[k] is the smallest score.
  const double ratio = std::max(1.0 - score[k] / perp, 0.0);
  // A correlation of -0.25 or lower counts in full. Scores of 0.2 and 0.5 give a ratio of 0.6, and
  // a dip of -0.1 gives 0.4, so the confidence is 0.24. With no dip found it can still reach 0.08.
  out.confidence = float(std::clamp(ratio * std::min(-4.0 * r_best, 1.0), 0.0, 1.0));
  // The mean per point, so that combine can hold squares with different numbers of points to one
  // threshold.
  out.energy = float(energy / double(points.size()));
  return out;
}

// The points keep lmax + 2 pixels from the square's sides and no sample
// reaches further than lmax + 0.5 from its point, so inside a square that
// lies in the picture no sample comes within 1.5 pixels of its edge.
bool square_inside(uint32_t width, uint32_t height, uint32_t x0, uint32_t y0, uint32_t side) {
  return x0 + side <= width && y0 + side <= height;
}

// Takes the most confident region as the reference and keeps the regions that agree with it. Needs
// at least one region. A NaN confidence loses to a number, and the later of two equal regions
// wins.
Shake combine(const std::vector<RegionShake>& regions) {
  const size_t j = regions.size();
  size_t best = 0;
  for (size_t i = 1; i < j; ++i)
    if (std::isnan(regions[best].confidence) ||
        (!std::isnan(regions[i].confidence) && regions[i].confidence >= regions[best].confidence))
      best = i;
  const float lb = regions[best].length, tb = regions[best].angle;
  std::vector<float> lengths;
  double conf_sum = 0;
  size_t textured = 0;
  for (const RegionShake& r : regions) {
    if (r.energy > 0.0005f) ++textured;
    // A direction and its opposite are the same blur, so 172.5 and 0 degrees count as 7.5 apart.
    // The limit of 0.25 radians, about 14.3 degrees, admits the neighbouring search step but not
    // the one after it.
    float u = std::fmod(std::abs(r.angle - tb), kPi);
    const float d = std::min(u, kPi - u);
    if (r.confidence > 0.05f && d < 0.25f && std::abs(r.length - lb) <= std::max(0.2f * lb, 1.5f)) {
      lengths.push_back(r.length);
      conf_sum += r.confidence;
    }
  }
  const size_t l = lengths.size();
  // Happens when even the best confidence is not above 0.05, since otherwise the reference agrees
  // with itself.
  if (l == 0) return {0, tb, 0};
  // Flat regions cannot show a blur, so they do not count as disagreeing; if all are flat, all
  // count.
  const size_t v = textured == 0 ? j : textured;
  std::sort(lengths.begin(), lengths.end());
  // The number of other regions that could have agreed, at least 1. With five textured regions out
  // of six and three in agreement the mean confidence is scaled by 2/4; a region that stands alone
  // gets 0.
  const double f = double(std::max<int64_t>(int64_t(std::min(std::max<size_t>(v, 2), j)) - 1, 1));
  Shake out;
  out.length = lengths[l / 2];
  out.angle = tb;
  out.confidence = float(conf_sum / double(l) * std::clamp(double(l - 1) / f, 0.0, 1.0));
  return out;
}

}  // namespace

// Uses the whole picture as the window when the square lies inside it, and otherwise falls back to
// clamped sampling.
RegionShake region_shake(std::span<const float> luma, uint32_t width, uint32_t height, uint32_t x0,
                         uint32_t y0, uint32_t side, uint32_t longest) {
  Field f{luma, width, height};
  if (square_inside(width, height, x0, y0, side)) {
    f.inside = true;
    f.window = luma.data(), f.stride = width;
  }
  return shake_in(f, x0, y0, side, longest);
}

Shake blur_of(std::span<const float> luma, uint32_t width, uint32_t height, uint32_t longest) {
  const uint32_t c = std::min({width, height, 512u});
  const auto corners = square_corners(width, height, c);
  std::vector<RegionShake> regions(corners.size());
  tbb::parallel_for(size_t(0), corners.size(), [&](size_t i) {
    regions[i] = region_shake(luma, width, height, corners[i].first, corners[i].second, c, longest);
  });
  return combine(regions);
}

Shake measure(const LinearImage& picture) {
  // The search reads only inside its squares: each square's luminance is
  // made on its own, and read as blur_of would read the whole picture's.
  const uint32_t W = picture.width, H = picture.height, c = std::min({W, H, 512u});
  const auto corners = square_corners(W, H, c);
  std::vector<RegionShake> regions(corners.size());
  tbb::parallel_for(size_t(0), corners.size(), [&](size_t i) {
    const auto [x0, y0] = corners[i];
    std::vector<float> square(size_t(c) * c);
    tbb::parallel_for(uint32_t(0), c, [&, x0 = x0, y0 = y0](uint32_t y) {
      for (uint32_t x = 0; x < c; ++x) {
        const float* p = &picture.pixels[((size_t(y0) + y) * W + x0 + x) * 4];
        // These weights must match those in luminance, or measure and blur_of would differ on the
        // same picture.
        square[size_t(y) * c + x] = 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
      }
    });
    // The luminance span is empty, so `inside` has to be true; square_corners guarantees it by
    // keeping every square within the picture.
    Field f{{}, W, H, true, square.data(), c, x0, y0};
    regions[i] = shake_in(f, x0, y0, c, 40);
  });
  return combine(regions);
}

// Spreads about four samples per pixel of length along a centred line and splits each over its
// four nearest pixels. Length 1 at angle 0 gives weights 0.125, 0.75 and 0.125. Length 0 gives a
// single tap of weight 1, which leaves a picture unchanged.
std::vector<KernelTap> line(float length, float angle) {
  const int64_t n = std::max<int64_t>(round_away(4.0 * length), 1);
  std::vector<KernelTap> taps;
  auto add = [&](int32_t dx, int32_t dy, float w) {
    // Drops zero shares, which arise when a sample falls exactly on a pixel row or column.
    if (!(w > 0)) return;
    for (KernelTap& t : taps)
      if (t.dx == dx && t.dy == dy) {
        t.weight += w;
        return;
      }
    taps.push_back({dx, dy, w});
  };
  const float share = 1.0f / float(n);
  for (int64_t i = 0; i < n; ++i) {
    // Runs symmetrically about 0, so the kernel does not shift the picture.
    const float q = length * ((float(i) + 0.5f) / float(n) - 0.5f);
    const float gx = q * std::cos(angle), gy = q * std::sin(angle);
    const float u = std::floor(gx), v = std::floor(gy), fx = gx - u, fy = gy - v;
    const int32_t iu = int32_t(u), iv = int32_t(v);
    add(iu, iv, (1 - fx) * (1 - fy) * share);
    add(iu + 1, iv, fx * (1 - fy) * share);
    add(iu, iv + 1, (1 - fx) * fy * share);
    add(iu + 1, iv + 1, fx * fy * share);
  }
  return taps;
}

namespace {

// Adds up the weighted rows, repeating the border pixels beyond the edges. A sign of -1 mirrors
// the kernel. `out` must be a different buffer from `src`, because rows are written while others
// are still being read.
void convolve_into(std::span<const float> src, uint32_t width, uint32_t height,
                   std::span<const KernelTap> kernel, int sign, std::vector<float>& out) {
  out.resize(size_t(width) * height);
  const int64_t w = width, h = height;
  tbb::parallel_for(int64_t(0), h, [&](int64_t y) {
    float* __restrict o = &out[size_t(y) * width];
    std::fill(o, o + width, 0.0f);
    for (const KernelTap& t : kernel) {
      const int64_t sy = std::clamp<int64_t>(y + sign * t.dy, 0, h - 1);
      const float* __restrict row = &src[size_t(sy) * width];
      const int64_t dx = sign * t.dx;
      // Interior columns need no clamping.
      const int64_t a = std::clamp<int64_t>(-dx, 0, w), b = std::clamp<int64_t>(w - dx, a, w);
      const float wt = t.weight;
      for (int64_t x = 0; x < a; ++x) o[x] += wt * row[std::clamp<int64_t>(x + dx, 0, w - 1)];
      for (int64_t x = a; x < b; ++x) o[x] += wt * row[x + dx];
      for (int64_t x = b; x < w; ++x) o[x] += wt * row[std::clamp<int64_t>(x + dx, 0, w - 1)];
    }
  });
}

}  // namespace

std::vector<float> convolve(std::span<const float> src, uint32_t width, uint32_t height,
                            std::span<const KernelTap> kernel, int sign) {
  std::vector<float> out;
  convolve_into(src, width, height, kernel, sign, out);
  return out;
}

// Richardson-Lucy deconvolution: blur the estimate, compare it with the observed picture, and
// multiply by the ratio spread back through the mirrored kernel. Each step is held within local
// bounds to limit ringing. Zero iterations return the input.
std::vector<float> deconvolve(std::span<const float> observed, uint32_t width, uint32_t height,
                              std::span<const KernelTap> kernel, uint32_t iterations) {
  int64_t reach = 0;
  for (const KernelTap& t : kernel)
    reach = std::max<int64_t>({reach, std::abs(t.dx), std::abs(t.dy)});
  const int64_t rho = reach + 1, w = width, h = height;
  const size_t n = size_t(width) * height;

  std::vector<float> rmin(n), rmax(n), lo(n), hi(n);
  tbb::parallel_for(int64_t(0), h, [&](int64_t y) {
    const float* row = &observed[size_t(y) * width];
    for (int64_t x = 0; x < w; ++x) {
      float a = row[x], b = row[x];
      for (int64_t k = std::max<int64_t>(x - rho, 0); k <= std::min(x + rho, w - 1); ++k)
        a = std::min(a, row[k]), b = std::max(b, row[k]);
      rmin[size_t(y) * width + x] = a, rmax[size_t(y) * width + x] = b;
    }
  });
  // The column pass over the row results gives the extremes of a full square of side 2 * rho + 1.
  // It reads neighbouring rows, so it cannot overwrite rmin and rmax in place.
  tbb::parallel_for(int64_t(0), h, [&](int64_t y) {
    for (int64_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * width + x;
      float a = rmin[i], b = rmax[i];
      for (int64_t k = std::max<int64_t>(y - rho, 0); k <= std::min(y + rho, h - 1); ++k)
        a = std::min(a, rmin[size_t(k) * width + x]), b = std::max(b, rmax[size_t(k) * width + x]);
      const float range = b - a;
      // Allows an overshoot of a tenth of the local range: extremes of 0.2 and 0.6 give bounds of
      // 0.16 and 0.64.
      lo[i] = std::max(a - 0.1f * range, 0.0f);
      hi[i] = b + 0.1f * range;
    }
  });
  rmin = {};
  rmax = {};

  // The blurred estimate becomes the ratio in place; both buffers live
  // through every iteration.
  std::vector<float> estimate(observed.begin(), observed.end()), ratio, correction;
  for (uint32_t it = 0; it < iterations; ++it) {
    convolve_into(estimate, width, height, kernel, 1, ratio);
    // The small constant keeps the ratio finite where the blurred estimate is 0, and makes it 1
    // where both are black.
    tbb::parallel_for(size_t(0), n,
                      [&](size_t i) { ratio[i] = (observed[i] + 0.0001f) / (ratio[i] + 0.0001f); });
    convolve_into(ratio, width, height, kernel, -1, correction);
    // Where the bounds cross (a window negative throughout) the upper wins.
    tbb::parallel_for(size_t(0), n, [&](size_t i) {
      estimate[i] = std::min(std::max(estimate[i] * correction[i], lo[i]), hi[i]);
    });
  }
  return estimate;
}

// Works on luminance alone and applies the result as a common gain, which keeps the proportions of
// the three colours. The fourth value of each pixel stays as copied.
LinearImage classic_sharpen(const LinearImage& picture, const Shake& shake) {
  const std::vector<float> y = luminance(picture);
  const std::vector<KernelTap> kernel = line(shake.length, shake.angle);
  const std::vector<float> sharp = deconvolve(y, picture.width, picture.height, kernel, 12);
  LinearImage out = picture;
  tbb::parallel_for(size_t(0), y.size(), [&](size_t i) {
    float* p = &out.pixels[i * 4];
    // Near black the quotient would be unstable, so the difference is added instead. Elsewhere,
    // luminance going from 0.2 to 0.3 multiplies the colours by 1.5, within limits of 0.25 and 4.
    if (y[i] > 0.001f) {
      const float gain = std::clamp(sharp[i] / y[i], 0.25f, 4.0f);
      for (int c = 0; c < 3; ++c) p[c] = std::max(p[c] * gain, 0.0f);
    } else {
      for (int c = 0; c < 3; ++c) p[c] = std::max(p[c] + (sharp[i] - y[i]), 0.0f);
    }
  });
  return out;
}

}  // namespace quenlory::ai::deblur
