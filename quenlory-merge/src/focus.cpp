// Focus stacking: chained alignment with scale, Laplacian-energy focus maps,
// the sharpest-frame index map, its smoothing and the weighted blend.
#include "merge/focus.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "merge_common.h"

namespace quenlory {

namespace {

// One pass of the running-sum box mean over `count` lines of length n, where
// element i of line l sits at base(l) + i * step.
void box_lines(const std::vector<float>& in, std::vector<float>& out, size_t count, size_t n,
               size_t line_step, size_t step, uint32_t q) {
  // An empty line has no element the clamp in at() could fall back to.
  if (n == 0) return;
  const double taps = 2.0 * q + 1.0;
  tbb::parallel_for(size_t{0}, count, [&](size_t l) {
    const float* src = &in[l * line_step];
    float* dst = &out[l * line_step];
    // Positions past either end repeat the end element, so each window has 2q + 1 taps and the
    // divisor stays constant.
    auto at = [&](long long i) {
      return static_cast<double>(
          src[static_cast<size_t>(std::clamp<long long>(i, 0, n - 1)) * step]);
    };
    // The window for element 0 is summed in full and then only slid along. Double precision keeps
    // the error of the repeated additions and subtractions small.
    double sum = 0;
    for (long long i = -static_cast<long long>(q); i <= static_cast<long long>(q); ++i)
      sum += at(i);
    for (size_t p = 0; p < n; ++p) {
      dst[p * step] = static_cast<float>(sum / taps);
      const long long i = static_cast<long long>(p);
      // Moves the window from p to p + 1. With q = 2 and p = 5 it adds element 8 and removes
      // element 3.
      sum += at(i + q + 1) - at(i - static_cast<long long>(q));
    }
  });
}

}  // namespace

// The square mean is split into a row pass and a column pass, and the running sums make the
// sliding work independent of q. map must hold width * height values.
std::vector<float> box_mean(const std::vector<float>& map, uint32_t width, uint32_t height,
                            uint32_t q) {
  std::vector<float> rows(map.size()), out(map.size());
  box_lines(map, rows, height, width, width, 1, q);
  box_lines(rows, out, width, height, 1, width, q);
  return out;
}

namespace focus {

using merge_detail::luminance;

// pair[k] leads from frame k-1 to frame k, and chain[k] composes these into a mapping from frame 0
// to frame k. The pairs are independent and run in parallel; the chain needs its predecessor and
// runs in order.
std::vector<Similarity> chain_similarities(const std::vector<LinearImage>& frames) {
  std::vector<Similarity> pair(frames.size());
  tbb::parallel_for(size_t{1}, frames.size(),
                    [&](size_t k) { pair[k] = align::estimate(frames[k - 1], frames[k], true); });
  std::vector<Similarity> chain(frames.size());
  for (size_t k = 1; k < frames.size(); ++k) {
    const Similarity& p = pair[k];
    const Similarity& c = chain[k - 1];
    // The earlier offset is scaled by the new pair before the new offset is added. An offset of 10
    // followed by scale 1.02 and offset 5 gives 5 + 10 * 1.02 = 15.2.
    chain[k] = {p.scale * c.scale, p.dx + c.dx * p.scale, p.dy + c.dy * p.scale};
  }
  return chain;
}

// Measures local detail as squared second differences over distances of one and two pixels, the
// wider pair weighted 0.35, then averages them over the radius. The square root beforehand reduces
// the dominance of bright areas.
std::vector<float> sharpness_map(const LinearImage& frame, uint32_t W, uint32_t H,
                                 uint32_t radius) {
  std::vector<float> g(size_t{W} * H);
  tbb::parallel_for(size_t{0}, g.size(), [&](size_t i) {
    g[i] = std::sqrt(std::max(luminance(&frame.pixels[i * 4]), 0.0f));
  });
  std::vector<float> energy(g.size(), 0.0f);
  // The stencil reaches two pixels out, so the border keeps zero energy before the box mean. A
  // frame with a side under 5 stays zero throughout; the test also keeps H - 2 from wrapping.
  if (W >= 5 && H >= 5) {
    tbb::parallel_for(uint32_t{2}, H - 2, [&](uint32_t y) {
      for (uint32_t x = 2; x + 2 < W; ++x) {
        const size_t i = size_t{y} * W + x;
        const float c = 2.0f * g[i];
        const float a = c - g[i - 1] - g[i + 1];
        const float b = c - g[i - W] - g[i + W];
        const float e = c - g[i - 2] - g[i + 2];
        const float f = c - g[i - 2 * size_t{W}] - g[i + 2 * size_t{W}];
        energy[i] = a * a + b * b + 0.35f * (e * e + f * f);
      }
    });
  }
  return box_mean(energy, W, H, radius);
}

// The strict comparison gives ties to the earliest frame, so areas without any detail take frame
// 0. The index is stored as float because box_mean may later turn it into fractions between
// frames. maps must not be empty.
std::vector<float> sharpest_frame(const std::vector<std::vector<float>>& maps) {
  std::vector<float> index(maps[0].size(), 0.0f);
  tbb::parallel_for(size_t{0}, index.size(), [&](size_t p) {
    size_t best = 0;
    for (size_t k = 1; k < maps.size(); ++k)
      if (maps[k][p] > maps[best][p]) best = k;
    index[p] = static_cast<float>(best);
  });
  return index;
}

// Mixes the frames whose number lies within E of the index, with a cubed linear falloff. With E =
// 1 and index 2.25, frames 2 and 3 weigh 0.75^3 = 0.422 and 0.25^3 = 0.016, so frame 2 supplies
// about 96 percent.
std::vector<float> blend_pixels(const std::vector<AlignedFrame>& frames,
                                const std::vector<float>& index, float contrast_weight) {
  // A lower contrast weight widens the mix: 0 gives E = 2.61, while 70 and above give about 1. E
  // does not drop below 1, so an index between two frames still finds one with a positive weight.
  const float E = std::fmax(0.7f - contrast_weight / 100.0f, 0.0f) * 2.3f + 1.0f;
  const long long last = static_cast<long long>(frames.size()) - 1;
  std::vector<float> out(index.size() * 4);
  tbb::parallel_for(size_t{0}, index.size(), [&](size_t p) {
    const float i = index[p];
    const long long k0 = std::max(static_cast<long long>(std::ceil(i - E)), 0LL);
    const long long k1 = std::min(static_cast<long long>(std::floor(i + E)), last);
    float sum[3] = {0, 0, 0};
    float weights = 0;
    for (long long k = k0; k <= k1; ++k) {
      const float w1 = std::max(1.0f - std::fabs(i - static_cast<float>(k)) / E, 0.0f);
      const float w = w1 * w1 * w1;
      if (!(w > 0.0f)) continue;
      const float* px = &frames[static_cast<size_t>(k)].image().pixels[p * 4];
      for (int c = 0; c < 3; ++c) sum[c] += w * px[c];
      weights += w;
    }
    merge_detail::store_weighted(&out[p * 4], sum, weights);
  });
  return out;
}

MergeOutcome merge_focus_opts(const std::vector<LinearImage>& frames, const FocusOpts& options) {
  if (frames.size() < 2) return err(MergeError::too_few_photos());
  const merge_detail::Stopwatch clock;
  if (auto e = merge_detail::check_frames(frames, true)) return err(*e);
  const uint32_t W = frames[0].width, H = frames[0].height;
  const uint32_t r = static_cast<uint32_t>(std::clamp<size_t>(options.radius, 1, 64));

  std::vector<std::optional<AlignedFrame>> slots(frames.size());
  float max_shift = 0.0f;
  if (options.align) {
    const std::vector<Similarity> chain = chain_similarities(frames);
    std::vector<float> shifts(frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
      shifts[k] = align::shift_of(chain[k], W, H);
      max_shift = std::max(max_shift, shifts[k]);
    }
    tbb::parallel_for(size_t{0}, frames.size(), [&](size_t k) {
      // Frame 0 anchors the chain and is never resampled; the others are brought onto its
      // geometry.
      slots[k] =
          k == 0 ? AlignedFrame::borrow(frames[0]) : align::aligned(frames[k], chain[k], shifts[k]);
    });
  } else {
    for (size_t k = 0; k < frames.size(); ++k) slots[k] = AlignedFrame::borrow(frames[k]);
  }
  std::vector<AlignedFrame> aligned;
  for (auto& s : slots) aligned.push_back(std::move(*s));

  std::vector<float> index;
  {
    // The maps take one float per pixel and frame. The enclosing block frees them before the blend
    // allocates its output.
    std::vector<std::vector<float>> maps(frames.size());
    tbb::parallel_for(size_t{0}, frames.size(),
                      [&](size_t k) { maps[k] = sharpness_map(aligned[k].image(), W, H, r); });
    index = sharpest_frame(maps);
  }

  const float h = options.halo_suppression;
  if (!std::isnan(h)) {
    // More halo suppression means less smoothing of the index: radius 2 with a value of 50 gives 2
    // * 4 * 0.5 = 4 pixels, and 100 gives 0, which leaves the index whole. NaN skips the
    // smoothing, and the radius is capped at half the shorter side.
    const float hc = std::clamp(h, 0.0f, 100.0f);
    const uint32_t s = std::min(
        static_cast<uint32_t>(std::round(static_cast<float>(r) * 4.0f * (1.0f - hc / 100.0f))),
        std::min(W, H) / 2);
    if (s > 0) index = box_mean(index, W, H, s);
  }

  std::vector<float> pixels = blend_pixels(aligned, index, options.contrast_weight);
  std::string report =
      merge_detail::format("Focus Stack %zu frames \u00b7 %ux%u", frames.size(), W, H);
  if (options.align) report += merge_detail::aligned_part(max_shift);
  return merge_detail::timed_result(std::move(report), clock, std::move(pixels), W, H, frames[0]);
}

}  // namespace focus
}  // namespace quenlory
