// Panorama canvas: projections, canvas bounds and size, per-row warping of
// each frame, the dynamic-programming seam and the two-band composite.
#include "merge/pano_blend.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "merge_common.h"

namespace quenlory {

namespace pano_blend {

// Box mean over a region in two passes. Windows are cut at the picture's edge and divided by the
// samples left in them: at x = 3 with radius 8, columns 0 to 11 count, 12 in all. Samples outside
// the region but inside the picture still contribute. The result is indexed from the region's
// corner.
std::vector<float> clipped_box(const std::vector<float>& values, uint32_t W, uint32_t H,
                               uint32_t channels, uint32_t stride, uint32_t radius,
                               const Region& region) {
  const uint32_t rw = region.col1 - region.col0, rh = region.row1 - region.row0;
  const uint32_t t0 = region.row0 >= radius ? region.row0 - radius : 0;
  const uint32_t t1 = std::min(region.row1 + radius, H);
  // Row pass over the rows the column pass reads, region columns only.
  std::vector<float> rows(size_t{t1 - t0} * rw * channels);
  tbb::parallel_for(t0, t1, [&](uint32_t y) {
    const float* src = &values[size_t{y} * W * stride];
    float* dst = &rows[size_t{y - t0} * rw * channels];
    for (uint32_t x = region.col0; x < region.col1; ++x) {
      const uint32_t a = x >= radius ? x - radius : 0, b = std::min(x + radius + 1, W);
      const float inv = static_cast<float>(b - a);
      for (uint32_t c = 0; c < channels; ++c) {
        float sum = 0;
        for (uint32_t i = a; i < b; ++i) sum += src[size_t{i} * stride + c];
        dst[size_t{x - region.col0} * channels + c] = sum / inv;
      }
    }
  });
  // Channels beyond those averaged keep the initial 1.0, which gives RGBA input an opaque alpha.
  std::vector<float> out(size_t{rw} * rh * stride, 1.0f);
  tbb::parallel_for(region.row0, region.row1, [&](uint32_t y) {
    const uint32_t a = y >= radius ? y - radius : 0, b = std::min(y + radius + 1, H);
    const float inv = static_cast<float>(b - a);
    float* dst = &out[size_t{y - region.row0} * rw * stride];
    for (uint32_t x = 0; x < rw; ++x)
      for (uint32_t c = 0; c < channels; ++c) {
        float sum = 0;
        // rows starts at picture row t0 and holds only the region's columns, hence the shifted
        // index.
        for (uint32_t i = a; i < b; ++i) sum += rows[(size_t{i - t0} * rw + x) * channels + c];
        dst[size_t{x} * stride + c] = sum / inv;
      }
  });
  return out;
}

std::vector<float> low_pass(const std::vector<float>& rgba, uint32_t width, uint32_t height,
                            const Region& region) {
  return clipped_box(rgba, width, height, 3, 4, 8, region);
}

std::vector<float> low_pass(const std::vector<float>& rgba, uint32_t width, uint32_t height) {
  return low_pass(rgba, width, height, Region{0, height, 0, width});
}

}  // namespace pano_blend

namespace panorama {

// Anything outside 1 to 3 counts as Auto. Few frames suit a flat plane; over wider views a plane
// stretches the sides heavily, so four or more use the cylinder.
PanoProjection resolve_projection(uint8_t projection, size_t frame_count) {
  if (projection >= 1 && projection <= 3) return static_cast<PanoProjection>(projection);
  return frame_count <= 3 ? PanoProjection::Perspective : PanoProjection::Cylindrical;
}

// Takes a point of the middle frame's plane to canvas coordinates, before offset and scale. Angles
// are multiplied by f, so sizes near the origin are kept: x = f lands at 0.785 f. warp_rows holds
// the inverse formulas and has to change together with these.
void project(PanoProjection p, double f, double x, double y, double& X, double& Y) {
  switch (p) {
    case PanoProjection::Spherical:
      X = f * std::atan(x / f);
      Y = f * std::atan(y / std::sqrt(x * x + f * f));
      return;
    case PanoProjection::Cylindrical:
      X = f * std::atan(x / f);
      Y = f * y / std::sqrt(x * x + f * f);
      return;
    default:
      X = x;
      Y = y;
  }
}

PanoCanvas make_canvas(const std::vector<LinearImage>& frames, const std::vector<Homography>& chain,
                       PanoProjection p, double f) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  for (size_t k = 0; k < frames.size(); ++k) {
    const double w = frames[k].width, h = frames[k].height;
    // The middles of the top and bottom edges are included because the curved projections bulge
    // there: on the cylinder Y is largest at x = 0, so corners alone could cut it off.
    const double px[6] = {0, w, 0, w, w / 2, w / 2}, py[6] = {0, 0, h, h, 0, h};
    for (int i = 0; i < 6; ++i) {
      double x, y, X, Y;
      chain[k].map(px[i], py[i], x, y);
      project(p, f, x, y, X, Y);
      // fmin and fmax ignore a NaN operand, so one undefined point does not spoil the bounds.
      min_x = std::fmin(min_x, X);
      max_x = std::fmax(max_x, X);
      min_y = std::fmin(min_y, Y);
      max_y = std::fmax(max_y, Y);
    }
  }
  // Degenerate chains (no finite point) still get a small canvas.
  if (!std::isfinite(min_x) || !std::isfinite(max_x)) min_x = max_x = 0;
  if (!std::isfinite(min_y) || !std::isfinite(max_y)) min_y = max_y = 0;
  // The limits keep the divisions below away from zero and from infinite extents.
  const double ex = std::clamp(max_x - min_x, 1.0, 1e15);
  const double ey = std::clamp(max_y - min_y, 1.0, 1e15);
  PanoCanvas canvas;
  canvas.min_x = min_x;
  canvas.min_y = min_y;
  // The tightest of three limits applies: 40 million pixels, 16000 per side and no enlargement. An
  // extent of 20000x5000 gives 0.632 from the area and 0.8 from the side, so the canvas is
  // 12650x3163.
  canvas.scale = std::min({std::sqrt(40'000'000.0 / (ex * ey)), 16'000.0 / std::max(ex, ey), 1.0});
  canvas.width = std::max(static_cast<uint32_t>(std::ceil(ex * canvas.scale)), 64u);
  canvas.height = std::max(static_cast<uint32_t>(std::ceil(ey * canvas.scale)), 64u);
  canvas.pixels.assign(size_t{canvas.width} * canvas.height * 4, 0.0f);
  canvas.mask.assign(size_t{canvas.width} * canvas.height, 0);
  return canvas;
}

// Works backwards from each canvas pixel: undo scale and offset, undo the projection, then let g
// lead from the plane into the frame. g must therefore be the inverse of the frame's chain entry.
// Going this way leaves no holes inside the covered area.
WarpedLayer warp_rows(const LinearImage& frame, const Homography& g, PanoProjection p, double f,
                      const PanoCanvas& canvas) {
  const uint32_t W = canvas.width, H = canvas.height;
  const double w1 = static_cast<double>(frame.width) - 1.0;
  const double h1 = static_cast<double>(frame.height) - 1.0;
  const size_t fw = frame.width;
  WarpedLayer layer;
  layer.pixels.assign(size_t{W} * H * 4, 0.0f);
  layer.mask.assign(size_t{W} * H, 0);
  // Inverse projection: x = f tan(X / f) depends on the column only, and so does
  // sqrt(f^2 + x^2), which scales y on the sphere and the cylinder.
  std::vector<double> col_x(W), col_r(W);
  for (uint32_t col = 0; col < W; ++col) {
    const double X = canvas.min_x + col / canvas.scale;
    col_x[col] = p == PanoProjection::Perspective ? X : f * std::tan(X / f);
    col_r[col] = std::sqrt(f * f + col_x[col] * col_x[col]);
  }
  tbb::parallel_for(uint32_t{0}, H, [&](uint32_t row) {
    const double Y = canvas.min_y + row / canvas.scale;
    const double tan_y = p == PanoProjection::Spherical ? std::tan(Y / f) : 0.0;
    float* out = &layer.pixels[size_t{row} * W * 4];
    uint8_t* mask = &layer.mask[size_t{row} * W];
    for (uint32_t col = 0; col < W; ++col) {
      double sx, sy;
      const double x = col_x[col];
      const double y = p == PanoProjection::Spherical     ? tan_y * col_r[col]
                       : p == PanoProjection::Cylindrical ? Y * col_r[col] / f
                                                          : Y;
      g.map(x, y, sx, sy);
      // The strict upper limits guarantee that the right and lower neighbours read below exist.
      // Written as a negation, the test also skips NaN positions.
      if (!(sx >= 0 && sx < w1 && sy >= 0 && sy < h1)) continue;
      const double x0 = std::floor(sx), y0 = std::floor(sy);
      const float fx = static_cast<float>(sx - x0), fy = static_cast<float>(sy - y0);
      const float* p0 = &frame.pixels[(static_cast<size_t>(y0) * fw + static_cast<size_t>(x0)) * 4];
      const float* p1 = p0 + fw * 4;
      for (int c = 0; c < 3; ++c)
        out[4 * col + c] = (1.0f - fy) * ((1.0f - fx) * p0[c] + fx * p0[4 + c]) +
                           fy * ((1.0f - fx) * p1[c] + fx * p1[4 + c]);
      out[4 * col + 3] = 1.0f;
      mask[col] = 255;
    }
  });
  return layer;
}

// Finds the cheapest path from top to bottom between columns first and last, moving at most one
// column per row. cur holds the lowest total cost of reaching each column, and step remembers
// which column above it came from. first must not exceed last.
std::vector<uint32_t> find_seam(const PanoCanvas& canvas, const WarpedLayer& layer, uint32_t first,
                                uint32_t last) {
  const uint32_t W = canvas.width, H = canvas.height;
  const size_t m = last - first + 1;
  std::vector<float> prev(m), cur(m), cost(m);
  std::vector<int8_t> step(size_t{H} * m, 0);
  for (uint32_t row = 0; row < H; ++row) {
    for (size_t j = 0; j < m; ++j) {
      const size_t i = size_t{row} * W + first + j;
      if (canvas.mask[i] && layer.mask[i]) {
        const float* a = &canvas.pixels[i * 4];
        const float* b = &layer.pixels[i * 4];
        cost[j] = std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
      } else {
        // Where only one picture or none has data there is no difference to measure, so a fixed
        // cost makes such pixels unattractive to the path.
        cost[j] = 2.0f;
      }
    }
    if (row == 0) {
      cur = cost;
    } else {
      for (size_t j = 0; j < m; ++j) {
        size_t pick = j;
        // Strict comparisons prefer going straight on ties, and left over right when both are
        // equally cheaper.
        if (j >= 1 && prev[j - 1] < prev[pick]) pick = j - 1;
        if (j + 1 < m && prev[j + 1] < prev[pick]) pick = j + 1;
        cur[j] = cost[j] + prev[pick];
        step[size_t{row} * m + j] =
            static_cast<int8_t>(static_cast<long>(pick) - static_cast<long>(j));
      }
    }
    // After the last row the totals are in prev, which is where the end of the path is searched.
    std::swap(prev, cur);
  }
  size_t j = 0;
  for (size_t i = 1; i < m; ++i)
    if (merge_detail::total_less(prev[i], prev[j])) j = i;
  std::vector<uint32_t> seam(H);
  // Follows the stored steps upwards from the cheapest end. Row 0 has steps of 0, so the final
  // move changes nothing.
  for (uint32_t row = H; row-- > 0;) {
    seam[row] = first + static_cast<uint32_t>(j);
    const long next = static_cast<long>(j) + step[size_t{row} * m + j];
    j = static_cast<size_t>(std::clamp<long>(next, 0, static_cast<long>(m) - 1));
  }
  return seam;
}

namespace {

// Blends a later frame's layer into the canvas along a seam, in two bands.
void composite(PanoCanvas& canvas, const WarpedLayer& layer) {
  const uint32_t W = canvas.width, H = canvas.height;
  // Per-row extent of the pixels both cover, then the bounding box of all rows.
  std::vector<uint32_t> row_first(H, W), row_last(H, 0);
  tbb::parallel_for(uint32_t{0}, H, [&](uint32_t row) {
    for (uint32_t col = 0; col < W; ++col) {
      const size_t i = size_t{row} * W + col;
      if (canvas.mask[i] && layer.mask[i]) {
        row_first[row] = std::min(row_first[row], col);
        row_last[row] = col;
      }
    }
  });
  uint32_t c0 = W, c1 = 0, r0 = H, r1 = 0;
  for (uint32_t row = 0; row < H; ++row) {
    // row_first still at W marks a row without shared pixels, which must not widen the box.
    if (row_first[row] == W) continue;
    c0 = std::min(c0, row_first[row]);
    c1 = std::max(c1, row_last[row]);
    r0 = std::min(r0, row);
    r1 = row;
  }
  const bool overlap = c0 <= c1;

  // sharp is the layer's share of each pixel: 0 keeps the canvas, 1 takes the layer. Left of the
  // seam the canvas wins, right of it the layer.
  std::vector<float> sharp(size_t{W} * H, 0.0f);
  std::vector<uint32_t> seam;
  float feather = 1.0f;
  // Overlaps of three columns or fewer get no seam. Their sharp weight stays 0, so detail comes
  // from the canvas.
  const bool seamed = overlap && c1 - c0 > 2;
  if (seamed) {
    seam = find_seam(canvas, layer, c0, c1);
    // The transition is 14 percent of the overlap's width, within 6 to 48 pixels. An overlap of
    // 200 columns gives 28: the share is 0.5 on the seam and reaches 1 at 14 columns to its right.
    feather = std::clamp(0.14f * static_cast<float>(c1 - c0 + 1), 6.0f, 48.0f);
  }
  tbb::parallel_for(uint32_t{0}, H, [&](uint32_t row) {
    for (uint32_t col = 0; col < W; ++col) {
      const size_t i = size_t{row} * W + col;
      if (!layer.mask[i]) continue;
      if (!canvas.mask[i])
        sharp[i] = 1.0f;
      else if (seamed)
        sharp[i] = std::clamp(
            (static_cast<float>(col) - static_cast<float>(seam[row])) / feather + 0.5f, 0.0f, 1.0f);
    }
  });

  std::vector<float> lc, ll, smooth;
  pano_blend::Region region{0, 0, 0, 0};
  if (overlap) {
    region = {r0, r1 + 1, c0, c1 + 1};
    // The low bands and the smoothed weights are computed before the loop below writes to the
    // canvas; taken later, they would include pixels that are already blended.
    lc = pano_blend::low_pass(canvas.pixels, W, H, region);
    ll = pano_blend::low_pass(layer.pixels, W, H, region);
    smooth = pano_blend::clipped_box(sharp, W, H, 1, 1, 14, region);
  }
  const uint32_t rw = region.col1 - region.col0;
  tbb::parallel_for(uint32_t{0}, H, [&](uint32_t row) {
    for (uint32_t col = 0; col < W; ++col) {
      const size_t i = size_t{row} * W + col;
      if (!layer.mask[i]) continue;
      float* pc = &canvas.pixels[i * 4];
      const float* pl = &layer.pixels[i * 4];
      if (!canvas.mask[i]) {
        // Only the layer covers this pixel, so it is copied unblended and the canvas mask grows
        // for the next frame.
        std::copy_n(pl, 4, pc);
        canvas.mask[i] = 255;
        continue;
      }
      // Both pictures cover this pixel, so it lies inside the region and the unsigned subtractions
      // cannot wrap.
      const size_t ri = size_t{row - region.row0} * rw + (col - region.col0);
      const float w = sharp[i], om = smooth[ri];
      for (int c = 0; c < 3; ++c) {
        // Low frequencies mix with the broad weight om, which hides brightness steps, and the
        // remaining detail mixes with the narrow weight w, which limits double edges. With lows
        // 0.4 and 0.5, om = 0.5, w = 0 and a canvas value of 0.45, the result is 0.45 + 0.05 =
        // 0.5.
        const float lo_c = lc[ri * 4 + c], lo_l = ll[ri * 4 + c];
        const float out =
            (1.0f - om) * lo_c + om * lo_l + (1.0f - w) * (pc[c] - lo_c) + w * (pl[c] - lo_l);
        // Adding detail to a different low band can fall below zero, which is cut off. Values
        // above 1 are kept.
        pc[c] = out > 0.0f ? out : 0.0f;
      }
      pc[3] = 1.0f;
    }
  });
}

}  // namespace

// Warps the frames one at a time and merges each into the canvas in list order, so only one layer
// exists at once. chain[k] must map frame k into the common plane. f is taken from the first frame
// and must be the same for the canvas bounds and the warps.
Result<PanoCanvas, MergeError> blend_frames(const std::vector<LinearImage>& frames,
                                            const std::vector<Homography>& chain,
                                            PanoProjection p) {
  const double f = 1.15 * std::max(frames[0].width, frames[0].height);
  PanoCanvas canvas = make_canvas(frames, chain, p, f);
  for (size_t k = 0; k < frames.size(); ++k) {
    // A chain entry that cannot be inverted is replaced by the identity.
    const Homography g = chain[k].inverse().value_or(Homography{});
    WarpedLayer layer = warp_rows(frames[k], g, p, f, canvas);
    const size_t covered =
        static_cast<size_t>(std::count(layer.mask.begin(), layer.mask.end(), uint8_t{255}));
    // A frame has to cover at least a fifth of its own area at canvas scale. For 4000x3000 at
    // scale 0.5 that is 600,000 pixels; less suggests a collapsed or misplaced homography.
    const double needed = 0.2 * frames[k].width * frames[k].height * canvas.scale * canvas.scale;
    if (static_cast<double>(covered) < needed) {
      // Names the frame and its predecessor, counted from 1: k = 3 reports photos 3 and 4. Frame 0
      // has no predecessor and reports 1 and 2.
      const uint32_t a = static_cast<uint32_t>(std::max<size_t>(k, 1));
      return err(MergeError::no_overlap(a, a + 1));
    }
    if (k == 0) {
      // The first layer already has the canvas's size, so its buffers are taken over without
      // blending.
      canvas.pixels = std::move(layer.pixels);
      canvas.mask = std::move(layer.mask);
    } else {
      composite(canvas, layer);
    }
  }
  return canvas;
}

}  // namespace panorama
}  // namespace quenlory
