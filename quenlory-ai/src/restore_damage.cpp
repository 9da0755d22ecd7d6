// Scratch and dust removal by directional medians.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ai/restore.h"

namespace quenlory::ai::restore {

namespace {

// Mean over the window of `radius` along rows, then columns, each pass
// dividing by the samples inside the picture.
std::vector<float> window_mean(const std::vector<float>& v, uint32_t w, uint32_t h,
                               uint32_t radius) {
  // Sliding sums make the cost per pixel independent of the radius, and they are kept in double so
  // that repeated adding and subtracting drifts little.
  std::vector<float> across(v.size()), out(v.size());
  const int64_t r = radius;
  tbb::parallel_for(uint32_t(0), h, [&](uint32_t y) {
    const float* row = &v[size_t(y) * w];
    double sum = 0;
    // Seeds the sum with the clipped window of x = 0, which is samples 0 to r.
    for (int64_t k = 0; k <= std::min<int64_t>(r, w - 1); ++k) sum += row[k];
    for (int64_t x = 0; x < w; ++x) {
      const int64_t a = std::max<int64_t>(x - r, 0), b = std::min<int64_t>(x + r, w - 1);
      across[size_t(y) * w + x] = float(sum / double(b - a + 1));
      // The sum must be used before it moves on to x + 1; samples outside the row were never
      // added, so they are not subtracted either.
      if (x + r + 1 < w) sum += row[x + r + 1];
      if (x - r >= 0) sum -= row[x - r];
    }
  });
  // Columns in blocks that walk down the rows together, each column summed
  // in its own order.
  constexpr uint32_t kBlock = 64;
  // Rounded up so a partial last block is covered: 130 columns give three blocks, the last with
  // two. Blocks share no columns, so tasks never write the same element.
  tbb::parallel_for(uint32_t(0), (w + kBlock - 1) / kBlock, [&](uint32_t block) {
    const uint32_t x0 = block * kBlock, x1 = std::min(w, x0 + kBlock);
    std::array<double, kBlock> sum{};
    for (int64_t k = 0; k <= std::min<int64_t>(r, h - 1); ++k)
      for (uint32_t x = x0; x < x1; ++x) sum[x - x0] += across[size_t(k) * w + x];
    for (int64_t y = 0; y < h; ++y) {
      const int64_t a = std::max<int64_t>(y - r, 0), b = std::min<int64_t>(y + r, h - 1);
      const double count = double(b - a + 1);
      for (uint32_t x = x0; x < x1; ++x) out[size_t(y) * w + x] = float(sum[x - x0] / count);
      if (y + r + 1 < h)
        for (uint32_t x = x0; x < x1; ++x) sum[x - x0] += across[size_t(y + r + 1) * w + x];
      if (y - r >= 0)
        for (uint32_t x = x0; x < x1; ++x) sum[x - x0] -= across[size_t(y - r) * w + x];
    }
  });
  return out;
}

}  // namespace

// Median of the 2 * radius + 1 samples centred on each pixel along the step (dx, dy), repeating
// border pixels past the edge. luma must hold width * height values, as the size is not checked
// here.
std::vector<float> directional_median(std::span<const float> luma, uint32_t width, uint32_t height,
                                      uint32_t radius, int dx, int dy) {
  std::vector<float> out(size_t(width) * height);
  const int64_t r = radius, w = width, h = height;
  if (w == 0 || h == 0) return out;
  // With no step every sample is the pixel itself. No pixel would count as a line start below
  // either, leaving the output at zero.
  if (dx == 0 && dy == 0) return {luma.begin(), luma.begin() + ptrdiff_t(out.size())};
  auto at = [&](int64_t x, int64_t y) {
    return luma[size_t(std::clamp<int64_t>(y, 0, h - 1)) * width +
                size_t(std::clamp<int64_t>(x, 0, w - 1))];
  };
  // The window of the pixel one step along the line is this one's without
  // its first sample and with one more at the far end (the clamping agrees),
  // so each line keeps its window sorted and slides it.
  std::vector<std::pair<int64_t, int64_t>> starts;
  // A line starts where the pixel one step back is outside the picture.
  auto start_if = [&](int64_t x, int64_t y) {
    const int64_t px = x - dx, py = y - dy;
    if (px < 0 || px >= w || py < 0 || py >= h) starts.push_back({x, y});
  };
  // Searching only the border relies on steps of at most one pixel per axis, as in kSteps; longer
  // steps would also have starts further in.
  for (int64_t x = 0; x < w; ++x) {
    start_if(x, 0);
    if (h > 1) start_if(x, h - 1);
  }
  // Rows 0 and h - 1 are left out because the corners were already tested, and a duplicate start
  // would have two tasks writing the same line.
  for (int64_t y = 1; y + 1 < h; ++y) {
    start_if(0, y);
    if (w > 1) start_if(w - 1, y);
  }
  tbb::parallel_for(size_t(0), starts.size(), [&](size_t i) {
    int64_t x = starts[i].first, y = starts[i].second;
    std::vector<float> window;
    window.reserve(size_t(2 * r + 1));
    for (int64_t k = -r; k <= r; ++k) window.push_back(at(x + k * dx, y + k * dy));
    std::sort(window.begin(), window.end());
    while (true) {
      out[size_t(y) * width + size_t(x)] = window[size_t(r)];
      x += dx, y += dy;
      if (x < 0 || x >= w || y < 0 || y >= h) break;
      // x and y have already advanced, hence r + 1 for the sample that leaves. With r = 3 and dx =
      // 1, moving from x = 10 to 11 drops 7 and adds 14.
      const float gone = at(x - (r + 1) * dx, y - (r + 1) * dy), come = at(x + r * dx, y + r * dy);
      auto g = std::lower_bound(window.begin(), window.end(), gone);
      if (g == window.end() || !(*g == gone)) g = std::find(window.begin(), window.end(), gone);
      if (g == window.end()) g = window.begin();  // only a NaN gets here
      // One out and one in keeps the size at 2r + 1, so window[r] stays the middle.
      window.erase(g);
      window.insert(std::upper_bound(window.begin(), window.end(), come), come);
    }
  });
  return out;
}

// Edits rgb in place and returns the number of repaired pixels. A strength that is zero, negative
// or NaN, a side below 8 or a short span returns 0 with nothing changed.
size_t remove_damage(std::span<float> rgb, uint32_t width, uint32_t height, float strength) {
  if (!(strength > 0) || width < 8 || height < 8) return 0;
  strength = std::min(strength, 1.0f);
  const size_t n = size_t(width) * height;
  if (rgb.size() < n * 3) return 0;
  std::vector<float> y(n);
  tbb::parallel_for(size_t(0), n, [&](size_t i) {
    y[i] = 0.3f * rgb[i * 3] + 0.59f * rgb[i * 3 + 1] + 0.11f * rgb[i * 3 + 2];
  });
  // A longer side of 2600 gives r = 10, a window of 21 samples; anything below 1040 gets the
  // minimum of 3.
  const uint32_t r = std::max(std::max(width, height) / 260, 3u);
  // The four directions side by side: the diagonals have many short lines.
  constexpr std::array<std::pair<int, int>, 4> kSteps = {{{1, 0}, {0, 1}, {1, 1}, {1, -1}}};
  std::array<std::vector<float>, 4> m;
  tbb::parallel_for(0, 4, [&](int k) {
    m[size_t(k)] =
        directional_median(y, width, height, r, kSteps[size_t(k)].first, kSteps[size_t(k)].second);
  });
  std::vector<float> t(n);
  tbb::parallel_for(size_t(0), n, [&](size_t i) {
    // Capping each deviation keeps a strong scratch from raising its own threshold too far.
    t[i] = std::min(std::abs(y[i] - m[0][i]), 0.12f) + std::min(std::abs(y[i] - m[1][i]), 0.12f);
  });
  const std::vector<float> texture = window_mean(t, width, height, 5 * r);

  // One byte per pixel lets the tasks mark repairs without a shared counter.
  std::vector<uint8_t> repaired(n, 0);
  tbb::parallel_for(size_t(0), n, [&](size_t i) {
    // Near-black and NaN pixels are skipped, since the gain divides by y.
    if (!(y[i] > 0.0001f)) return;
    int chosen = 0;
    // A median taken across a thin line ignores it, while one along it follows it, so the farthest
    // median wins. Ties go to the later direction.
    for (int k = 1; k < 4; ++k)
      if (std::abs(y[i] - m[k][i]) >= std::abs(y[i] - m[chosen][i])) chosen = k;
    const float d = y[i] - m[chosen][i];
    // Busy surroundings raise the limit, and dark marks need a larger deviation than bright ones.
    // At strength 1 and texture 0.02 the limits are about 0.070 for bright and 0.095 for dark.
    const float limit = (1.6f - strength) * ((d > 0 ? 1.8f : 3.2f) * texture[i] + 0.045f) * 1.45f;
    if (!(std::abs(d) > limit)) return;
    // One gain for all three channels brings the luma to the median and keeps their ratios, unless
    // a channel clips.
    const float gain = m[chosen][i] / y[i];
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = std::clamp(rgb[i * 3 + c] * gain, 0.0f, 1.0f);
    repaired[i] = 1;
  });
  return size_t(std::count(repaired.begin(), repaired.end(), uint8_t(1)));
}

}  // namespace quenlory::ai::restore
