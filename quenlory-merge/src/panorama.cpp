// Panorama geometry: Harris keypoints with patch descriptors, ratio-tested
// matching against the previous frame, a seeded four-point RANSAC per pair,
// the chain into the middle frame's plane, and the stitch entry point.
#include "merge/panorama.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "merge/pano_blend.h"
#include "merge/pano_edges.h"
#include "merge_common.h"

namespace quenlory::panorama {

const char* projection_name(PanoProjection p) {
  switch (p) {
    case PanoProjection::Auto:
      return "Auto";
    case PanoProjection::Spherical:
      return "Spherical";
    case PanoProjection::Cylindrical:
      return "Cylindrical";
    case PanoProjection::Perspective:
      return "Perspective";
  }
  // Reached only for a value outside the listed enumerators.
  return "Perspective";
}

// Clamping the divisor avoids division by zero, but it also turns negative divisors into 1e-8, so
// points on or beyond the horizon land at huge coordinates. Callers that care must check the
// divisor's sign first, as plausible does.
void Homography::map(double x, double y, double& ox, double& oy) const {
  const double d = std::max(h[6] * x + h[7] * y + h[8], 1e-8);
  ox = (h[0] * x + h[1] * y + h[2]) / d;
  oy = (h[3] * x + h[4] * y + h[5]) / d;
}

double Homography::det() const {
  return h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) +
         h[2] * (h[3] * h[7] - h[4] * h[6]);
}

// Divides the adjugate by the determinant. The result is not rescaled, so its last element need
// not be 1.
std::optional<Homography> Homography::inverse() const {
  const double d = det();
  // Written as a negation so that a NaN determinant is rejected as well.
  if (!(std::fabs(d) >= 1e-12)) return std::nullopt;
  Homography o;
  o.h = {(h[4] * h[8] - h[5] * h[7]) / d, (h[2] * h[7] - h[1] * h[8]) / d,
         (h[1] * h[5] - h[2] * h[4]) / d, (h[5] * h[6] - h[3] * h[8]) / d,
         (h[0] * h[8] - h[2] * h[6]) / d, (h[2] * h[3] - h[0] * h[5]) / d,
         (h[3] * h[7] - h[4] * h[6]) / d, (h[1] * h[6] - h[0] * h[7]) / d,
         (h[0] * h[4] - h[1] * h[3]) / d};
  return o;
}

// The product applies o first and this matrix second, which is the order the chain in
// stitch_panorama_advanced depends on.
Homography Homography::operator*(const Homography& o) const {
  Homography r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.h[i * 3 + j] = h[i * 3] * o.h[j] + h[i * 3 + 1] * o.h[3 + j] + h[i * 3 + 2] * o.h[6 + j];
  return r;
}

// Brings the longer side down to 480 pixels without ever enlarging: 4000x3000 gives 0.12, and
// 400x300 gives 1.
float working_scale(const LinearImage& first) {
  return std::min(480.0f / static_cast<float>(std::max({first.width, first.height, 1u})), 1.0f);
}

// Finds corners on a reduced grey grid and returns up to 220, strongest first. Coordinates are in
// grid pixels, so the caller has to scale them back to full resolution.
std::vector<Keypoint> detect_keypoints(const LinearImage& frame, float s) {
  const uint32_t w = frame.width, h = frame.height;
  // The floor of 32 keeps the unsigned border arithmetic below, such as Hg - 4, from wrapping on
  // tiny frames.
  const uint32_t Wg = std::max(static_cast<uint32_t>(std::round(s * static_cast<float>(w))), 32u);
  const uint32_t Hg = std::max(static_cast<uint32_t>(std::round(s * static_cast<float>(h))), 32u);
  std::vector<float> gray(size_t{Wg} * Hg, 0.0f);
  if (w > 0 && h > 0) {
    tbb::parallel_for(uint32_t{0}, Hg, [&](uint32_t row) {
      const uint64_t sy = std::min<uint64_t>(h - 1, uint64_t{row} * h / Hg);
      for (uint32_t col = 0; col < Wg; ++col) {
        const uint64_t sx = std::min<uint64_t>(w - 1, uint64_t{col} * w / Wg);
        const float l = merge_detail::luminance(&frame.pixels[(sy * w + sx) * 4]);
        // The square root compresses highlights, so bright areas dominate the gradients less.
        // Nonpositive luminance becomes 0.
        gray[size_t{row} * Wg + col] = l > 0.0f ? std::sqrt(l) : 0.0f;
      }
    });
  }
  auto I = [&](uint32_t x, uint32_t y) { return gray[size_t{y} * Wg + x]; };

  std::vector<float> response(gray.size(), 0.0f);
  tbb::parallel_for(uint32_t{4}, Hg - 4, [&](uint32_t y) {
    for (uint32_t x = 4; x + 4 < Wg; ++x) {
      float sxx = 0, syy = 0, sxy = 0;
      for (uint32_t py = y - 1; py <= y + 1; ++py)
        for (uint32_t px = x - 1; px <= x + 1; ++px) {
          const float gx = I(px + 1, py) - I(px - 1, py);
          const float gy = I(px, py + 1) - I(px, py - 1);
          sxx += gx * gx;
          syy += gy * gy;
          sxy += gx * gy;
        }
      // Harris measure over a 3x3 window. Equal gradients in both directions, sxx = syy = 1 and
      // sxy = 0, give 1 - 0.05 * 4 = 0.8, while a straight edge with syy = 0 gives -0.05 and fails
      // the threshold.
      response[size_t{y} * Wg + x] = sxx * syy - sxy * sxy - 0.05f * (sxx + syy) * (sxx + syy);
    }
  });
  auto R = [&](uint32_t x, uint32_t y) { return response[size_t{y} * Wg + x]; };

  struct Candidate {
    uint32_t x, y;
    float r;
  };
  std::vector<Candidate> candidates;
  // The margin of 6 keeps the peak search, which reaches 2, inside the area with computed
  // responses, and the 7x7 patch, which reaches 3, inside the grid.
  for (uint32_t y = 6; y + 6 < Hg; ++y)
    for (uint32_t x = 6; x + 6 < Wg; ++x) {
      const float r = R(x, y);
      if (!(r > 1e-6f)) continue;
      bool peak = true;
      for (uint32_t ny = y - 2; ny <= y + 2 && peak; ++ny)
        for (uint32_t nx = x - 2; nx <= x + 2; ++nx)
          if (R(nx, ny) > r) {
            peak = false;
            break;
          }
      if (peak) candidates.push_back({x, y, r});
    }
  // Sorts by descending response; stability keeps equal responses in scan order, so the cut to 220
  // is repeatable.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const Candidate& a, const Candidate& b) { return merge_detail::total_less(b.r, a.r); });
  if (candidates.size() > 220) candidates.resize(220);

  std::vector<Keypoint> out;
  out.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    Keypoint kp;
    kp.x = static_cast<float>(c.x);
    kp.y = static_cast<float>(c.y);
    size_t i = 0;
    float sum = 0;
    for (uint32_t y = c.y - 3; y <= c.y + 3; ++y)
      for (uint32_t x = c.x - 3; x <= c.x + 3; ++x) {
        kp.descriptor[i++] = I(x, y);
        sum += I(x, y);
      }
    // Removing the mean and scaling to unit length cancels brightness offset and contrast, so the
    // dot product of two descriptors is their correlation. The floor on the norm prevents division
    // by zero in a flat patch.
    const float mean = sum / 49.0f;
    float sq = 0;
    for (float& v : kp.descriptor) {
      v -= mean;
      sq += v * v;
    }
    const float norm = 1.0f / std::max(std::sqrt(sq), 1e-5f);
    for (float& v : kp.descriptor) v *= norm;
    out.push_back(kp);
  }
  return out;
}

// Compares each current keypoint with every previous one and keeps clear winners. Several current
// points may match the same previous point; fit_pair has to sort out such conflicts.
std::vector<PointMatch> match_descriptors(const std::vector<Keypoint>& current,
                                          const std::vector<Keypoint>& previous) {
  std::vector<PointMatch> out;
  for (const Keypoint& a : current) {
    // Starts below the lowest possible correlation of -1. With a single previous keypoint, second
    // stays at -2 and the margin test passes by itself.
    float best = -2.0f, second = -2.0f;
    size_t best_j = 0;
    for (size_t j = 0; j < previous.size(); ++j) {
      float dot = 0;
      for (size_t i = 0; i < 49; ++i) dot += a.descriptor[i] * previous[j].descriptor[i];
      if (dot > best) {
        second = best;
        best = dot;
        best_j = j;
      } else if (dot > second) {
        second = dot;
      }
    }
    // The margin is a difference, not a ratio: 0.90 against 0.85 is accepted, 0.90 against 0.88 is
    // dropped as ambiguous.
    if (best > 0.78f && best - second > 0.04f)
      out.push_back({a.x, a.y, previous[best_j].x, previous[best_j].y});
  }
  return out;
}

// Solves for the eight free elements of the mapping from (x, y) to (u, v) with the ninth fixed at
// 1. Each correspondence gives two linear equations, from multiplying out the divisor.
std::optional<Homography> solve_homography4(const std::array<Correspondence, 4>& samples) {
  double m[8][9];
  for (int i = 0; i < 4; ++i) {
    const auto [x, y, u, v] = samples[static_cast<size_t>(i)];
    const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
    const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    std::copy(r0, r0 + 9, m[2 * i]);
    std::copy(r1, r1 + 9, m[2 * i + 1]);
  }
  for (int c = 0; c < 8; ++c) {
    int p = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    // A vanishing pivot means the points do not determine a mapping, for example when they repeat
    // or three lie on one line.
    if (!(std::fabs(m[p][c]) >= 1e-10)) return std::nullopt;
    if (p != c)
      for (int j = 0; j < 9; ++j) std::swap(m[p][j], m[c][j]);
    // The pivot is copied because the loop overwrites m[c][c] with 1 on the way; f below is copied
    // for the same reason.
    const double pivot = m[c][c];
    for (int j = 0; j < 9; ++j) m[c][j] /= pivot;
    // Clearing the column above and below the pivot leaves the solution in the last column with no
    // back substitution.
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int j = 0; j < 9; ++j) m[r][j] -= f * m[c][j];
    }
  }
  Homography out;
  for (int i = 0; i < 8; ++i) out.h[static_cast<size_t>(i)] = m[i][8];
  out.h[8] = 1.0;
  return out;
}

namespace {

// A convex quadrilateral of kept orientation with a sane area ratio.
bool plausible(const Homography& H, uint32_t width, uint32_t height) {
  const double w = width, h = height;
  const double cx[4] = {0, w, w, 0}, cy[4] = {0, 0, h, h};
  double px[4], py[4];
  for (int i = 0; i < 4; ++i) {
    // The constant 1.0 stands for h[8], so this holds only for matrices from solve_homography4.
    // Staying above 0.05 also keeps the corners away from the clamp in map.
    if (!(H.h[6] * cx[i] + H.h[7] * cy[i] + 1.0 > 0.05)) return false;
    H.map(cx[i], cy[i], px[i], py[i]);
  }
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4, k = (i + 2) % 4;
    const double ax = px[j] - px[i], ay = py[j] - py[i];
    const double bx = px[k] - px[j], by = py[k] - py[j];
    // Every turn must have the sign of the original corner order, which rules out mirrored, folded
    // and collapsed shapes. A zero width or height fails here too, before the division by w * h.
    if (!(ax * by - ay * bx > 0)) return false;
  }
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    area += px[i] * py[j] - px[j] * py[i];
  }
  // The shoelace sum is twice the area. Uniform scaling by 1.7 gives 2.89 and passes, while 1.8
  // gives 3.24 and fails.
  const double ratio = 0.5 * area / (w * h);
  return ratio >= 1.0 / 3.0 && ratio <= 3.0;
}

}  // namespace

// Fits the mapping from the current frame to the previous one in full-resolution pixels; k
// converts the grid coordinates. The winner stays the exact solution of its four samples and is
// not refitted to its inliers.
std::optional<PairFit> fit_pair(const std::vector<PointMatch>& matches, uint32_t width,
                                uint32_t height, double k) {
  const size_t m = matches.size();
  if (m < 12) return std::nullopt;
  std::vector<Correspondence> c(m);
  for (size_t i = 0; i < m; ++i)
    c[i] = {matches[i].x * k, matches[i].y * k, matches[i].u * k, matches[i].v * k};
  // The tolerance grows with the reduction, as one grid pixel spans k real ones: k = 8 allows 28
  // pixels, k = 1 allows 4.
  const double t = std::max(3.5 * k, 4.0);

  // The fixed seed makes the same matches give the same fit on every run. The draw uses the high
  // bits because the low bits of such a generator repeat quickly.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto draw = [&]() {
    state = state * 0x5851F42D4C957F2Dull + 1;
    return static_cast<size_t>((state >> 33) % m);
  };
  PairFit best;
  best.mean_error = 999.0;
  for (int iter = 0; iter < 160; ++iter) {
    const size_t a = draw(), b = draw(), cc = draw(), d = draw();
    // A repeated index uses up the iteration instead of being redrawn, so fewer than 160 models
    // may be tested.
    if (a == b || a == cc || a == d || b == cc || b == d || cc == d) continue;
    const auto H = solve_homography4({c[a], c[b], c[cc], c[d]});
    if (!H || !plausible(*H, width, height)) continue;
    uint32_t count = 0;
    double sum = 0;
    for (const Correspondence& p : c) {
      double mx, my;
      H->map(p.x, p.y, mx, my);
      const double e = std::hypot(mx - p.u, my - p.v);
      if (e < t) {
        ++count;
        sum += e;
      }
    }
    const double mean = sum / std::max<double>(count, 1);
    // Inlier count decides first, and mean error only breaks ties.
    if (count > best.inliers || (count == best.inliers && mean < best.mean_error)) {
      best.f = *H;
      best.inliers = count;
      best.mean_error = mean;
    }
  }
  // With 30 matches the floor of 12 applies; with 100 the share of one fifth demands 20.
  if (best.inliers < 12 || static_cast<double>(best.inliers) < 0.2 * static_cast<double>(m))
    return std::nullopt;
  return best;
}

namespace {

std::string report_line(size_t n, PanoProjection p, uint32_t width, uint32_t height,
                        double error_sum, float overlap_sum, uint64_t ms) {
  // Needs n of at least 2, which the entry point checks, or the averages would divide by zero.
  const double pairs = static_cast<double>(n - 1);
  const long overlap = std::lround(static_cast<double>(overlap_sum) / pairs * 100.0);
  return merge_detail::format(
      "Panorama (%zu frames \u00b7 %s) %u\u00d7%u \u00b7 aligned to %.2f px \u00b7 overlap %ld%% "
      "\u00b7 %llu ms",
      n, projection_name(p), width, height, error_sum / pairs, overlap,
      static_cast<unsigned long long>(ms));
}

}  // namespace

MergeOutcome stitch_panorama_advanced(const std::vector<LinearImage>& frames, uint8_t projection,
                                      bool auto_crop, bool fill_edges, float boundary_warp) {
  if (frames.size() < 2) return err(MergeError::too_few_photos());
  const merge_detail::Stopwatch clock;
  const size_t n = frames.size();
  // All frames share the first frame's scale, so a single factor k converts every keypoint back.
  const float s = working_scale(frames[0]);
  std::vector<std::vector<Keypoint>> keypoints(n);
  tbb::parallel_for(size_t{0}, n, [&](size_t i) { keypoints[i] = detect_keypoints(frames[i], s); });

  const double k = 1.0 / std::max(static_cast<double>(s), 0.0001);
  std::vector<Homography> chain(n);
  double error_sum = 0;
  float overlap_sum = 0;
  for (size_t i = 1; i < n; ++i) {
    // Argument order sets the direction: frame i is the source and frame i - 1 the target.
    const auto fit = fit_pair(match_descriptors(keypoints[i], keypoints[i - 1]), frames[i].width,
                              frames[i].height, k);
    // One unmatched neighbour ends the whole stitch. The error carries positions counted from 1,
    // so i = 2 reports frames 2 and 3.
    if (!fit)
      return err(MergeError::no_overlap(static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)));
    chain[i] = chain[i - 1] * fit->f;
    error_sum += fit->mean_error;
    // A rough estimate from the horizontal shift alone, used only in the report: a shift of 1200
    // in a width of 4000 gives 0.7.
    const float o = 1.0f - static_cast<float>(std::fabs(fit->f.h[2])) /
                               static_cast<float>(std::max(frames[i].width, 1u));
    overlap_sum += std::clamp(o, 0.05f, 0.95f);
  }
  keypoints.clear();
  // Moves every mapping into the plane of frame n / 2, which is index 2 of 5, so distortion
  // spreads to both ends. The inverse is a separate value and stays valid while the loop rewrites
  // the chain. If there is none, the chain stays as it was.
  if (const auto back = chain[n / 2].inverse())
    for (Homography& h : chain) h = *back * h;

  const PanoProjection p = resolve_projection(projection, n);
  auto blended = blend_frames(frames, chain, p);
  if (!blended) return err(blended.error());
  PanoCanvas canvas = std::move(blended).value();
  uint32_t W = canvas.width, H = canvas.height;

  // Strength is capped at 1, and zero, negative or NaN values skip the warp.
  const float b = std::min(boundary_warp, 1.0f);
  if (b > 0.0f) {
    pano_edges::stretch_lines(canvas.pixels, canvas.mask, W, H, pano_edges::Direction::AlongColumns,
                              b);
    // The second pass measures its spans on the mask left by the first, so swapping the two would
    // change the result.
    pano_edges::stretch_lines(canvas.pixels, canvas.mask, W, H, pano_edges::Direction::AlongRows,
                              b);
  }
  if (fill_edges) {
    // Filling takes precedence over cropping. The search skips the fill when no pixel is marked
    // 255, as there would be no colour to spread.
    if (std::find(canvas.mask.begin(), canvas.mask.end(), 255) != canvas.mask.end())
      pano_edges::push_pull_fill(canvas.pixels, canvas.mask, W, H);
  } else if (auto_crop) {
    const auto rect = pano_edges::crop_empty_border(canvas.mask, W, H);
    const uint32_t cw = rect.right - rect.left, ch = rect.bottom - rect.top;
    // A crop of 16 pixels or less on either side is discarded and the full canvas kept.
    if (cw > 16 && ch > 16) {
      std::vector<float> cropped(size_t{cw} * ch * 4);
      for (uint32_t y = 0; y < ch; ++y)
        std::copy_n(&canvas.pixels[(size_t{rect.top + y} * W + rect.left) * 4], size_t{cw} * 4,
                    &cropped[size_t{y} * cw * 4]);
      canvas.pixels = std::move(cropped);
      // W and H must follow the new buffer, since the report and the result image both read them
      // afterwards.
      W = cw;
      H = ch;
    }
  }
  canvas.mask = {};

  const float seconds = clock.seconds();
  std::string report = report_line(n, p, W, H, error_sum, overlap_sum, clock.milliseconds());
  return MergeResult{merge_detail::result_image(std::move(canvas.pixels), W, H, frames[0]),
                     std::move(report), seconds};
}

}  // namespace quenlory::panorama
