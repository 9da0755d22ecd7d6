// Panorama border treatments: the line-stretching boundary warp, the
// push-pull fill of uncovered pixels, and the greedy crop of empty border lines.
#include "merge/pano_edges.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace quenlory::pano_edges {

// Resamples every line that has coverage so that its covered span moves towards the extent shared
// by all lines. It works backwards, finding for each output position the source position to read.
// At b = 0 nothing moves, and at b = 1 the whole shared extent reads from the line's own span.
// Pixels hold four floats each, and a nonzero mask byte means covered.
void stretch_lines(std::vector<float>& pixels, std::vector<uint8_t>& mask, uint32_t W, uint32_t H,
                   Direction direction, float b) {
  const bool columns = direction == Direction::AlongColumns;
  const uint32_t lines = columns ? W : H, L = columns ? H : W;
  auto at = [&](uint32_t line, uint32_t k) {
    return columns ? size_t{k} * W + line : size_t{line} * W + k;
  };
  std::vector<LineSpan> spans(lines);
  tbb::parallel_for(uint32_t{0}, lines, [&](uint32_t line) {
    LineSpan s;
    for (uint32_t k = 0; k < L; ++k)
      if (mask[at(line, k)]) {
        if (!s.any) s.first = k;
        s.any = true;
        s.last = k;
      }
    spans[line] = s;
  });
  uint32_t c = L, g = 0;
  bool any = false;
  for (const LineSpan& s : spans)
    if (s.any) {
      any = true;
      c = std::min(c, s.first);
      g = std::max(g, s.last);
    }
  // Leaving here also keeps the divisor span above zero, since a shared extent of a single
  // position would make g - c zero.
  if (!any || c >= g) return;

  // Sources may lie on either side of the output position, so reads must come from the untouched
  // buffers while writes go to these copies.
  std::vector<float> new_pixels = pixels;
  std::vector<uint8_t> new_mask = mask;
  const float cf = static_cast<float>(c), span = static_cast<float>(g - c);
  const float last = static_cast<float>(L - 1);
  tbb::parallel_for(uint32_t{0}, lines, [&](uint32_t line) {
    const LineSpan& s = spans[line];
    if (!s.any) return;
    const float u = static_cast<float>(s.first), v = static_cast<float>(s.last);
    for (uint32_t k = 0; k < L; ++k) {
      const float kf = static_cast<float>(k);
      // With c = 0, g = 100, a line covered from 20 to 80 and b = 1, output 0 reads 20, output 50
      // reads 50 and output 100 reads 80. With b = 0.5, output 0 reads 10, so half of that margin
      // stays empty.
      const float I = kf + b * ((kf - cf) / span * (v - u) + u - kf);
      const size_t o = at(line, k);
      // Positions outside the line become uncovered but keep their old colour values. The test
      // must precede the cast below, because converting a negative float to an unsigned integer is
      // undefined.
      if (!(I >= 0.0f && I <= last)) {
        new_mask[o] = 0;
        continue;
      }
      const uint32_t i0 = static_cast<uint32_t>(std::floor(I));
      const uint32_t i1 = std::min(i0 + 1, L - 1);
      const float t = I - static_cast<float>(i0);
      const bool near1 = t >= 0.5f;
      const size_t a0 = at(line, i0), a1 = at(line, i1);
      new_mask[o] = mask[near1 ? a1 : a0];
      // Interpolation happens only between two covered samples; otherwise the nearer one is taken
      // whole, so empty pixels never bleed into the border. At t = 0.3 with a1 uncovered, w is 0
      // and both colour and mask come from a0.
      const float w = (mask[a0] && mask[a1]) ? t : (near1 ? 1.0f : 0.0f);
      for (int ch = 0; ch < 4; ++ch)
        new_pixels[o * 4 + ch] = (1.0f - w) * pixels[a0 * 4 + ch] + w * pixels[a1 * 4 + ch];
    }
  });
  pixels = std::move(new_pixels);
  mask = std::move(new_mask);
}

namespace {

// One pyramid level in row-major order, with three floats per pixel in rgb and one weight, where 0
// means unknown and 1 means known.
struct FillLevel {
  uint32_t width = 0, height = 0;
  std::vector<float> rgb;
  std::vector<float> weight;
};

// Halves a level by averaging each 2x2 block by weight, so unknown pixels add nothing. Odd sizes
// round up, and the last block then averages fewer pixels: 5x3 becomes 3x2.
FillLevel pull(const FillLevel& fine) {
  FillLevel out;
  out.width = (fine.width + 1) / 2;
  out.height = (fine.height + 1) / 2;
  out.rgb.assign(size_t{out.width} * out.height * 3, 0.0f);
  out.weight.assign(size_t{out.width} * out.height, 0.0f);
  tbb::parallel_for(uint32_t{0}, out.height, [&](uint32_t y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      const size_t o = size_t{y} * out.width + x;
      float sum[3] = {0, 0, 0}, wsum = 0;
      for (uint32_t fy = 2 * y; fy < std::min(2 * y + 2, fine.height); ++fy)
        for (uint32_t fx = 2 * x; fx < std::min(2 * x + 2, fine.width); ++fx) {
          const size_t i = size_t{fy} * fine.width + fx;
          const float w = fine.weight[i];
          for (int c = 0; c < 3; ++c) sum[c] += fine.rgb[i * 3 + c] * w;
          wsum += w;
        }
      if (wsum > 0.0f)
        for (int c = 0; c < 3; ++c) sum[c] /= wsum;
      for (int c = 0; c < 3; ++c) out.rgb[o * 3 + c] = sum[c];
      // One known pixel in a block is enough for full weight. As the finest weights are 0 or 1,
      // all coarser ones stay 0 or 1 too.
      out.weight[o] = std::min(wsum, 1.0f);
    }
  });
  return out;
}

// Fills the unknown part of a level by bilinear sampling of the next coarser one, whose rgb must
// already be complete because its weights are not consulted.
void push(const FillLevel& coarse, FillLevel& fine) {
  const float cw1 = static_cast<float>(coarse.width) - 1.0f;
  const float ch1 = static_cast<float>(coarse.height) - 1.0f;
  tbb::parallel_for(uint32_t{0}, fine.height, [&](uint32_t y) {
    // Aligns pixel centres between levels: (y + 0.5) / 2 - 0.5 equals 0.5y - 0.25. Fine row 3
    // lands at 1.25, a quarter of the way from coarse row 1 to row 2, while row 0 gives -0.25 and
    // is clamped.
    const float cy = std::clamp(0.5f * static_cast<float>(y) - 0.25f, 0.0f, ch1);
    const uint32_t y0 = static_cast<uint32_t>(std::floor(cy));
    const uint32_t y1 = std::min(y0 + 1, coarse.height - 1);
    const float ty = cy - static_cast<float>(y0);
    for (uint32_t x = 0; x < fine.width; ++x) {
      const size_t i = size_t{y} * fine.width + x;
      const float w = fine.weight[i];
      if (!(w < 1.0f)) continue;
      const float cx = std::clamp(0.5f * static_cast<float>(x) - 0.25f, 0.0f, cw1);
      const uint32_t x0 = static_cast<uint32_t>(std::floor(cx));
      const uint32_t x1 = std::min(x0 + 1, coarse.width - 1);
      const float tx = cx - static_cast<float>(x0);
      auto p = [&](uint32_t px, uint32_t py, int c) {
        return coarse.rgb[(size_t{py} * coarse.width + px) * 3 + c];
      };
      for (int c = 0; c < 3; ++c) {
        const float s = (1.0f - ty) * ((1.0f - tx) * p(x0, y0, c) + tx * p(x1, y0, c)) +
                        ty * ((1.0f - tx) * p(x0, y1, c) + tx * p(x1, y1, c));
        fine.rgb[i * 3 + c] = fine.rgb[i * 3 + c] * w + s * (1.0f - w);
      }
      fine.weight[i] = 1.0f;
    }
  });
}

}  // namespace

// Builds averages up to a single pixel, then walks back down so that small gaps take nearby colour
// and large ones take broader averages. Needs at least one covered pixel, or the gaps turn opaque
// black.
void push_pull_fill(std::vector<float>& pixels, const std::vector<uint8_t>& mask, uint32_t W,
                    uint32_t H) {
  std::vector<FillLevel> levels(1);
  FillLevel& l0 = levels[0];
  l0.width = W;
  l0.height = H;
  l0.rgb.resize(size_t{W} * H * 3);
  l0.weight.resize(size_t{W} * H);
  for (size_t i = 0; i < l0.weight.size(); ++i) {
    const bool covered = mask[i] != 0;
    for (int c = 0; c < 3; ++c) l0.rgb[i * 3 + c] = covered ? pixels[i * 4 + c] : 0.0f;
    l0.weight[i] = covered ? 1.0f : 0.0f;
  }
  // Growing the vector can relocate its elements, so l0 must not be used from here on.
  while (!(levels.back().width < 2 && levels.back().height < 2))
    levels.push_back(pull(levels.back()));
  // Runs from coarse to fine, because each step reads the level that the previous step completed.
  for (size_t l = levels.size() - 1; l > 0; --l) push(levels[l], levels[l - 1]);
  const FillLevel& filled = levels[0];
  tbb::parallel_for(size_t{0}, filled.weight.size(), [&](size_t i) {
    // Covered pixels keep their exact values, alpha included.
    if (mask[i]) return;
    for (int c = 0; c < 3; ++c) pixels[i * 4 + c] = filled.rgb[i * 3 + c];
    pixels[i * 4 + 3] = 1.0f;
  });
}

// Repeatedly drops the border line with the most uncovered pixels. The bounds are half-open, and
// the result can still contain gaps when the minimum size stops the trimming.
CropRect crop_empty_border(const std::vector<uint8_t>& mask, uint32_t W, uint32_t H) {
  CropRect r{0, H, 0, W};
  // A side is not trimmed below half its original length or 16 pixels, whichever is larger, so an
  // input narrower than 16 never loses columns.
  const uint32_t min_w = std::max(W / 2, 16u), min_h = std::max(H / 2, 16u);
  auto row_gaps = [&](uint32_t y) {
    uint32_t n = 0;
    for (uint32_t x = r.left; x < r.right; ++x) n += mask[size_t{y} * W + x] == 0;
    return n;
  };
  auto col_gaps = [&](uint32_t x) {
    uint32_t n = 0;
    for (uint32_t y = r.top; y < r.bottom; ++y) n += mask[size_t{y} * W + x] == 0;
    return n;
  };
  while (r.bottom > r.top && r.right > r.left) {
    // Gaps are recounted on every pass within the current rectangle, since removing a row also
    // removes its pixels from the column counts.
    const uint32_t top = row_gaps(r.top), bottom = row_gaps(r.bottom - 1);
    const uint32_t left = col_gaps(r.left), right = col_gaps(r.right - 1);
    const uint32_t m = std::max({top, bottom, left, right});
    if (m == 0) break;
    const uint32_t h = r.bottom - r.top, w = r.right - r.left;
    // Ties go to top, then bottom, left and right. If the worst sides cannot shrink further, the
    // loop ends instead of trimming a better side.
    if (top == m && h > min_h)
      ++r.top;
    else if (bottom == m && h > min_h)
      --r.bottom;
    else if (w > min_w && left == m)
      ++r.left;
    else if (w > min_w && right >= std::max({top, bottom, left}))
      --r.right;
    else
      break;
  }
  return r;
}

}  // namespace quenlory::pano_edges
