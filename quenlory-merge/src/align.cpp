// Frame alignment: luminance pyramids with histogram equalisation, an
// exhaustive coarse search, neighbour refinement down the pyramid, and warping.
#include "merge/align.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "merge_common.h"

namespace quenlory::align {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Replaces each value by the fraction of samples whose bin is at or below its own. After this,
// score can take absolute differences between two frames of different exposure, because only the
// brightness ranking within each frame is left.
void equalise(Level& level) {
  float lo = kInf, hi = -kInf;
  for (float v : level.values) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The floor avoids a division by zero on a flat frame. There every value falls in bin 0, whose
  // fraction is 1.0, so the whole level becomes 1.0.
  const float range = std::max(hi - lo, 0.000001f);
  auto bin_of = [&](float v) {
    const float b = std::trunc((v - lo) / range * 1023.0f);
    // The comparison is false for NaN too, which therefore goes to bin 0 instead of reaching the
    // integer cast, where it would be undefined behaviour.
    return b >= 0.0f ? static_cast<size_t>(std::min(b, 1023.0f)) : size_t{0};
  };
  std::vector<uint64_t> bins(1024, 0);
  for (float v : level.values) ++bins[bin_of(v)];
  std::vector<float> fraction(1024);
  uint64_t sum = 0;
  const double count = static_cast<double>(level.values.size());
  for (size_t i = 0; i < 1024; ++i) {
    sum += bins[i];
    fraction[i] = static_cast<float>(static_cast<double>(sum) / count);
  }
  for (float& v : level.values) v = fraction[bin_of(v)];
}

// Averages 2x2 blocks. An odd last row or column is dropped, so 101 columns give 50. Both sides
// must be at least 2, or the result is empty; the loop in pyramid checks this before each call.
Level halve(const Level& fine) {
  Level out;
  out.width = fine.width / 2;
  out.height = fine.height / 2;
  out.values.resize(size_t{out.width} * out.height);
  for (uint32_t y = 0; y < out.height; ++y) {
    const float* r0 = &fine.values[size_t{2 * y} * fine.width];
    const float* r1 = r0 + fine.width;
    for (uint32_t x = 0; x < out.width; ++x)
      out.values[size_t{y} * out.width + x] =
          0.25f * (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
  }
  return out;
}

}  // namespace

// Level 0 is a box-averaged log2 luminance picture whose longer side is at most 1024, and each
// further level halves the one before until the longer side is below 96. A 4096x2048 frame gives s
// = 0.25 and the levels 1024x512, 512x256, 256x128, 128x64 and 64x32.
std::vector<Level> pyramid(const LinearImage& frame) {
  const uint32_t W = frame.width, H = frame.height;
  const float s = std::min(1024.0f / static_cast<float>(std::max({W, H, 1u})), 1.0f);
  Level l0;
  l0.width = std::max(static_cast<uint32_t>(std::trunc(s * static_cast<float>(W))), 1u);
  l0.height = std::max(static_cast<uint32_t>(std::trunc(s * static_cast<float>(H))), 1u);
  l0.values.resize(size_t{l0.width} * l0.height);
  const uint64_t lw = l0.width, lh = l0.height;
  tbb::parallel_for(uint32_t{0}, l0.height, [&](uint32_t y) {
    // Integer bounds in 64 bits split the source rows among the output rows without gaps or
    // rounding drift. The lower limit of y0 + 1 keeps a box from being empty, so the division by
    // its area is always defined.
    const uint64_t y0 = y * uint64_t{H} / lh;
    const uint64_t y1 = std::max((y + 1) * uint64_t{H} / lh, y0 + 1);
    for (uint32_t x = 0; x < l0.width; ++x) {
      const uint64_t x0 = x * uint64_t{W} / lw;
      const uint64_t x1 = std::max((x + 1) * uint64_t{W} / lw, x0 + 1);
      double sum = 0;
      for (uint64_t sy = y0; sy < std::min<uint64_t>(y1, H); ++sy)
        for (uint64_t sx = x0; sx < std::min<uint64_t>(x1, W); ++sx)
          sum += merge_detail::luminance(&frame.pixels[(sy * W + sx) * 4]);
      float mean = static_cast<float>(sum / static_cast<double>((y1 - y0) * (x1 - x0)));
      // The negated test catches NaN as well as negative means, so log2 gets at least 0.00001.
      if (!(mean >= 0.0f)) mean = 0.0f;
      l0.values[y * lw + x] = std::log2(mean + 0.00001f);
    }
  });
  // Equalising comes before halving, so the coarser levels are averages of ranks and stay on the
  // same 0 to 1 scale as level 0.
  equalise(l0);
  std::vector<Level> levels;
  levels.push_back(std::move(l0));
  // A side that would halve to nothing ends the pyramid as well.
  while (std::max(levels.back().width, levels.back().height) >= 96 && levels.back().width >= 2 &&
         levels.back().height >= 2)
    levels.push_back(halve(levels.back()));
  return levels;
}

// Mean absolute difference between samples of a and the bilinear value of b at d + centre + scale
// * (p - centre); lower is better. The offsets are in pixels of this level, and stride thins the
// samples of a only.
float score(const Level& a, const Level& b, const Similarity& s, uint32_t stride) {
  const float acx = 0.5f * static_cast<float>(a.width), acy = 0.5f * static_cast<float>(a.height);
  const float bw1 = static_cast<float>(b.width) - 1.0f, bh1 = static_cast<float>(b.height) - 1.0f;
  uint64_t total = 0, matched = 0;
  double sum = 0;
  for (uint32_t y = 0; y < a.height; y += stride) {
    const uint64_t row_samples = (a.width + stride - 1) / stride;
    total += row_samples;
    const float fy = s.dy + acy + s.scale * (static_cast<float>(y) - acy);
    // A bilinear sample also reads row y0 + 1, so fy must stay below the last row. The skipped row
    // has already been added to total and so counts against the overlap.
    if (fy < 0.0f || fy >= bh1 || std::isnan(fy)) continue;
    const uint32_t y0 = static_cast<uint32_t>(fy);
    const float ty = fy - static_cast<float>(y0);
    const float* b0 = &b.values[size_t{y0} * b.width];
    const float* b1 = b0 + b.width;
    const float* arow = &a.values[size_t{y} * a.width];
    for (uint32_t x = 0; x < a.width; x += stride) {
      const float fx = s.dx + acx + s.scale * (static_cast<float>(x) - acx);
      if (fx < 0.0f || fx >= bw1 || std::isnan(fx)) continue;
      const uint32_t x0 = static_cast<uint32_t>(fx);
      const float tx = fx - static_cast<float>(x0);
      const float top = (1.0f - tx) * b0[x0] + tx * b0[x0 + 1];
      const float bottom = (1.0f - tx) * b1[x0] + tx * b1[x0 + 1];
      sum += std::fabs(arow[x] - ((1.0f - ty) * top + ty * bottom));
      ++matched;
    }
  }
  // Without this limit a large shift could win through a small strip that happens to match. Of 100
  // samples, 49 matches give infinity and 50 are accepted.
  if (2 * matched < total) return kInf;
  return static_cast<float>(sum / static_cast<double>(matched));
}

// Scoring runs in parallel, but the winner is picked in one serial pass. On a tie the earliest
// candidate stays, so the result does not depend on thread timing.
Scored search(const Level& a, const Level& b, std::span<const Similarity> candidates,
              uint32_t stride) {
  if (candidates.empty()) return {Similarity{}, kInf};
  std::vector<float> scores(candidates.size());
  tbb::parallel_for(size_t{0}, candidates.size(),
                    [&](size_t i) { scores[i] = score(a, b, candidates[i], stride); });
  size_t best = 0;
  for (size_t i = 1; i < scores.size(); ++i)
    if (merge_detail::total_less(scores[i], scores[best])) best = i;
  return {candidates[best], scores[best]};
}

// Finds where points of the reference lie in the frame, in full-resolution pixels. Every offset is
// tried on the coarsest level, then the winner is refined by a neighbour search on each finer one.
// Frames of unequal size return the default Similarity.
Similarity estimate(const LinearImage& reference, const LinearImage& frame, bool allow_scale) {
  if (reference.width != frame.width || reference.height != frame.height) return {};
  const std::vector<Level> pa = pyramid(reference);
  const std::vector<Level> pb = pyramid(frame);
  const size_t top = std::min(pa.size(), pb.size()) - 1;

  std::vector<float> scales;
  if (allow_scale)
    for (int i = -6; i <= 6; ++i) scales.push_back(1.0f + 0.01f * static_cast<float>(i));
  else
    scales.push_back(1.0f);

  // The reach is a tenth of the coarsest level's longer side. At 64 pixels r is 6, giving 13 x 13
  // = 169 offsets, or 2197 candidates with the 13 scales.
  const int r = std::max(static_cast<int>(std::max(pa[top].width, pa[top].height) / 10), 3);
  std::vector<Similarity> candidates;
  for (float sc : scales)
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        candidates.push_back({sc, static_cast<float>(dx), static_cast<float>(dy)});
  Similarity cur = search(pa[top], pb[top], candidates, 1).similarity;

  float best = kInf;
  for (size_t li = top + 1; li-- > 0;) {
    const Level &a = pa[li], &b = pb[li];
    if (li != top) {
      // Offsets are in pixels of the current level and double with its resolution. The scale is a
      // ratio about the centre and carries over unchanged.
      cur.dx *= 2.0f;
      cur.dy *= 2.0f;
    }
    const uint32_t long_side = std::max(a.width, a.height);
    const uint32_t stride = std::max(long_side / 384, 1u);
    // One scale step moves the ends of the longer side by half a pixel, since the mapping is
    // centred: 1 / long_side times long_side / 2.
    const float step_b = allow_scale ? 1.0f / static_cast<float>(long_side) : 0.0f;
    // The score from the coarser level is not comparable with scores on this one, so the starting
    // point is measured again.
    best = score(a, b, cur, stride);
    const std::vector<float> steps =
        li == 0 ? std::vector<float>{1.0f, 0.5f, 0.25f} : std::vector<float>{1.0f};
    for (float e : steps) {
      // Each round moves to the best of the 27 neighbours, so one step size can shift the offset
      // by at most six steps. Errors larger than that have to be removed on a coarser level.
      for (int round = 0; round < 6; ++round) {
        candidates.clear();
        for (int i = -1; i <= 1; ++i)
          for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k)
              candidates.push_back({cur.scale + static_cast<float>(k) * step_b * e,
                                    cur.dx + static_cast<float>(i) * e,
                                    cur.dy + static_cast<float>(j) * e});
        const Scored won = search(a, b, candidates, stride);
        // The small margin stops moves that gain only rounding noise. It also ends the search when
        // the winner is infinite, because infinity is not below best.
        if (won.score + 0.0000001f >= best || std::isnan(won.score)) break;
        cur = won.similarity;
        best = won.score;
      }
    }
  }

  const uint32_t stride0 = std::max(std::max(pa[0].width, pa[0].height) / 384, 1u);
  // The estimate must beat the default Similarity on level 0. The <= also covers the case where
  // both scores are infinite.
  if (score(pa[0], pb[0], Similarity{}, stride0) <= best) return {};
  // Offsets go from level 0 to full-resolution pixels: a 4096-wide frame with a 1024-wide level
  // has a factor of 4, so 2.25 becomes 9.
  const float back = static_cast<float>(reference.width) / static_cast<float>(pa[0].width);
  return {cur.scale, cur.dx * back, cur.dy * back};
}

// Each output pixel reads the frame at the position score uses, so the result lines up with the
// reference. The size stays the same, and positions outside the frame repeat its edge pixels.
LinearImage warp(const LinearImage& frame, const Similarity& s) {
  LinearImage out;
  out.camera = frame.camera;
  out.as_shot_kelvin = frame.as_shot_kelvin;
  out.width = frame.width;
  out.height = frame.height;
  out.full_width = frame.full_width;
  out.full_height = frame.full_height;
  out.scene_referred = frame.scene_referred;
  const uint32_t W = frame.width, H = frame.height;
  out.pixels.resize(size_t{W} * H * 4);
  const float cx = 0.5f * static_cast<float>(W), cy = 0.5f * static_cast<float>(H);
  // Picks the two neighbours and the blend factor. i0 stops at n - 2, so the last pixel is reached
  // with t = 1: n = 100 and v = 99 give i0 = 98, i1 = 99. With n = 1 both indices are 0. NaN
  // passes through the clamp and needs its own test.
  auto axis = [](float v, uint32_t n, uint32_t& i0, uint32_t& i1, float& t) {
    v = std::clamp(v, 0.0f, static_cast<float>(n) - 1.0f);
    if (std::isnan(v)) v = 0.0f;
    i0 = std::min(static_cast<uint32_t>(v), n >= 2 ? n - 2 : 0u);
    t = std::min(v - static_cast<float>(i0), 1.0f);
    i1 = std::min(i0 + 1, n - 1);
  };
  tbb::parallel_for(uint32_t{0}, H, [&](uint32_t y) {
    uint32_t y0, y1, x0, x1;
    float fy, fx;
    axis(s.dy + cy + s.scale * (static_cast<float>(y) - cy), H, y0, y1, fy);
    const float* r0 = &frame.pixels[size_t{y0} * W * 4];
    const float* r1 = &frame.pixels[size_t{y1} * W * 4];
    float* o = &out.pixels[size_t{y} * W * 4];
    for (uint32_t x = 0; x < W; ++x) {
      axis(s.dx + cx + s.scale * (static_cast<float>(x) - cx), W, x0, x1, fx);
      for (int c = 0; c < 4; ++c)
        o[4 * x + c] = (1.0f - fy) * ((1.0f - fx) * r0[4 * x0 + c] + fx * r0[4 * x1 + c]) +
                       fy * ((1.0f - fx) * r1[4 * x0 + c] + fx * r1[4 * x1 + c]);
    }
  });
  return out;
}

// Upper bound on how far a pixel moves: the corner's movement from scaling plus the length of the
// offset. For 4000x3000, scale 1.01 and offset (3, 4) this is hypot(20, 15) + 5 = 30 pixels.
float shift_of(const Similarity& s, uint32_t width, uint32_t height) {
  const float k = 0.5f * (s.scale - 1.0f);
  return std::hypot(std::fabs(static_cast<float>(width) * k),
                    std::fabs(static_cast<float>(height) * k)) +
         std::hypot(s.dx, s.dy);
}

// Movements under kMinShift are not worth a resampling pass, so the frame is used as it is. shift
// should be the shift_of value for the same s.
AlignedFrame aligned(const LinearImage& frame, const Similarity& s, float shift) {
  if (shift < kMinShift) return AlignedFrame::borrow(frame);
  return AlignedFrame::own(warp(frame, s));
}

}  // namespace quenlory::align
