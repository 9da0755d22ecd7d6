// Auto level and crop suggestions, both on the 512-pixel straight preview:
// a gradient-orientation histogram for the tilt, a saliency grid searched
// for the best-placed crop of each candidate ratio.
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/screens/develop/crop_math.h"

namespace quenlory::crop_math {
namespace {

// Weights the bytes by the Rec. 709 luma factors as they are, without undoing gamma. The factors
// add up to 1, so white gives 1 and black 0.
std::vector<float> luminance(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  std::vector<float> lum(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < lum.size() && i * 4 + 3 < rgba.size(); ++i) {
    const uint8_t* px = &rgba[i * 4];
    lum[i] = (0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2]) / 255.0f;
  }
  return lum;
}

// The cast comes before the multiplication so that the product isn't computed in 32 bits.
bool fits(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && rgba.size() >= static_cast<size_t>(width) * height * 4;
}

}  // namespace

// Lets strong edges vote for their deviation from the nearest axis, smooths the votes and refines
// the highest peak. Returns degrees, or nothing when the input is too small or no direction stands
// out.
std::optional<float> find_tilt(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                               float max_angle) {
  // The negated comparison also rejects a NaN angle. Five pixels per side is the least that leaves
  // one pixel inside the two-pixel margin used below.
  if (!fits(rgba, width, height) || width < 5 || height < 5 || !(max_angle > 0))
    return std::nullopt;
  auto lum = luminance(rgba, width, height);
  auto at = [&](uint32_t x, uint32_t y) { return lum[static_cast<size_t>(y) * width + x]; };
  // Bins are a tenth of a degree wide and cover both signs plus zero: a max_angle of 10 gives 201
  // bins, with bin 100 for level.
  const int bins = static_cast<int>(std::lround(20 * max_angle)) + 1;
  std::vector<double> hist(static_cast<size_t>(bins), 0.0);
  double total = 0;
  for (uint32_t y = 2; y + 3 <= height; ++y) {
    for (uint32_t x = 2; x + 3 <= width; ++x) {
      if (rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] < 128) continue;
      // These are Scharr kernels, with weights 3, 10 and 3. A full black-to-white vertical step
      // gives gx = 16, so the 0.35 threshold below passes quite faint edges.
      float gx = 3 * (at(x + 1, y - 1) - at(x - 1, y - 1)) + 10 * (at(x + 1, y) - at(x - 1, y)) +
                 3 * (at(x + 1, y + 1) - at(x - 1, y + 1));
      float gy = 3 * (at(x - 1, y + 1) - at(x - 1, y - 1)) + 10 * (at(x, y + 1) - at(x, y - 1)) +
                 3 * (at(x + 1, y + 1) - at(x + 1, y - 1));
      float m = std::hypot(gx, gy);
      if (m < 0.35f) continue;
      // The cap stops a few very hard edges from outvoting many moderate ones.
      double weight = std::min(m, 4.0f);
      // Counted before the angle check, so the later test compares the peak with all strong edges,
      // including those tilted beyond max_angle.
      total += weight;
      // Folding by 90 degrees makes horizontal and vertical edges vote together. Gradients at 92
      // and -88 degrees both become 2, and 178 becomes 88 and then -2.
      double a = std::fmod(std::atan2(gy, gx) * 57.29578, 90.0);
      if (a < 0) a += 90;
      if (a > 45) a -= 90;
      if (std::abs(a) > max_angle) continue;
      long bin = std::lround(10 * (max_angle + a));
      if (bin >= 0 && bin < bins) hist[static_cast<size_t>(bin)] += weight;
    }
  }
  // Too little edge weight for the width of the image makes any peak meaningless.
  if (total < width / 2.0) return std::nullopt;
  // A triangular window whose weights add up to 25, which is why the peak is divided by 25 below.
  static constexpr std::array<double, 9> kSmooth{1, 2, 3, 4, 5, 4, 3, 2, 1};
  std::vector<double> smooth(hist.size(), 0.0);
  double peak = -1, sum = 0;
  int peak_bin = 0;
  for (int i = 0; i < bins; ++i) {
    double s = 0;
    for (int k = -4; k <= 4; ++k) {
      int j = i + k;
      if (j >= 0 && j < bins)
        s += kSmooth[static_cast<size_t>(k + 4)] * hist[static_cast<size_t>(j)];
    }
    smooth[static_cast<size_t>(i)] = s;
    sum += s;
    if (s > peak) {
      peak = s;
      peak_bin = i;
    }
  }
  double mean = sum / bins;
  // The peak must reach three times the mean of the smoothed histogram, and its window average
  // must hold at least 0.6 % of all edge weight. An empty histogram fails the second test, since
  // total is above zero here.
  if (peak < 3 * mean || peak / 25 < 0.006 * total) return std::nullopt;
  // The weighted centre of the raw bins around the peak gives finer steps than one bin. With
  // max_angle 10 and equal votes in bins 120 and 121, it is 120.5 / 10 - 10 = 2.05 degrees.
  double weight = 0, moment = 0;
  for (int j = peak_bin - 6; j <= peak_bin + 6; ++j) {
    if (j < 0 || j >= bins) continue;
    weight += hist[static_cast<size_t>(j)];
    moment += j * hist[static_cast<size_t>(j)];
  }
  if (weight <= 0) return std::nullopt;
  double angle = (moment / weight) / 10 - max_angle;
  return static_cast<float>(std::round(angle * 100) / 100);
}

// Element 2 is the crop's width. An original-ratio crop this wide is practically the whole photo,
// so it isn't worth suggesting.
std::optional<Suggestion> drop_near_original(Suggestion s) {
  if (s.ratio == "original" && s.crop[2] > 0.97f) return std::nullopt;
  return s;
}

// Builds a detail grid from the preview, then tries each ratio at six sizes and 121 positions. The
// best-scoring crop of each ratio competes for the three places in the result, best first. Empty
// when the input is too small or shows no detail.
std::vector<Suggestion> suggest_crops(std::span<const uint8_t> rgba, uint32_t width,
                                      uint32_t height, const Geometry& g, uint32_t photo_width,
                                      uint32_t photo_height) {
  if (!fits(rgba, width, height) || width < 3 || height < 3) return {};
  auto lum = luminance(rgba, width, height);
  auto at = [&](uint32_t x, uint32_t y) { return lum[static_cast<size_t>(y) * width + x]; };
  constexpr int cols = 48;
  // Rows follow the image's shape so that cells stay roughly square, with a minimum of 8. A 512 by
  // 256 preview gets 24 rows.
  const int rows = std::max(8, static_cast<int>(std::floor(height * 48.0 / std::max(width, 1u))));
  std::vector<double> grid(static_cast<size_t>(cols) * rows, 0.0);
  for (uint32_t y = 1; y + 2 <= height; ++y) {
    for (uint32_t x = 1; x + 2 <= width; ++x) {
      const uint8_t* px = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      if (px[3] < 128) continue;
      int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
      // Detail is mostly brightness change between neighbours; colour spread adds a little, so a
      // vivid but smooth area still counts.
      double v = 0.12 * (hi - lo) / 255.0 + std::abs(at(x + 1, y) - at(x - 1, y)) +
                 std::abs(at(x, y + 1) - at(x, y - 1));
      int c = std::min(static_cast<int>(48.0 * x / width), cols - 1);
      int r = std::min(static_cast<int>(static_cast<double>(rows) * y / height), rows - 1);
      grid[static_cast<size_t>(r) * cols + c] += v;
    }
  }
  double mean = 0;
  for (double v : grid) mean += v;
  mean /= static_cast<double>(grid.size());
  // Cells below 80 % of the mean drop to zero, and the power widens the gap between weak and
  // strong cells. An even background thus pulls less on the placement.
  double t = 0.8 * mean, total = 0;
  for (double& v : grid) {
    v = std::pow(std::max(v - t, 0.0), 1.3);
    total += v;
  }
  // A flat grey image ends here, which also keeps total from being a zero divisor in the score.
  if (total <= 0) return {};

  double dw = photo_width, dh = photo_height;
  if (g.quarter % 2 == 1) std::swap(dw, dh);
  const double p = dw / std::max(dh, 1.0);
  struct Candidate {
    const char* ratio;
    double value;
  };
  // Landscape photos and upright or square ones get different sets of ratios. Original is first in
  // both.
  std::array<Candidate, 4> candidates =
      p > 1 ? std::array<Candidate, 4>{{{"original", p},
                                        {"16:9", 16.0 / 9},
                                        {"1:1", 1},
                                        {"4:5", 0.8}}}
            : std::array<Candidate, 4>{{{"original", p}, {"4:5", 0.8}, {"1:1", 1}, {"3:2", 1.5}}};
  static constexpr std::array<double, 6> kScales{1.0, 0.92, 0.84, 0.76, 0.68, 0.60};
  // Target points in fractions of the crop, not of the photo: four third crossings and two points
  // on the vertical centre line.
  static constexpr std::array<std::pair<double, double>, 6> kThirds{{{1.0 / 3, 1.0 / 3},
                                                                     {2.0 / 3, 1.0 / 3},
                                                                     {1.0 / 3, 2.0 / 3},
                                                                     {2.0 / 3, 2.0 / 3},
                                                                     {0.5, 1.0 / 3},
                                                                     {0.5, 2.0 / 3}}};

  struct Ranked {
    Suggestion suggestion;
    double score;
  };
  std::vector<Ranked> ranked;
  for (const auto& cand : candidates) {
    double r = cand.value;
    // The largest box of ratio r, in fractions of the photo. For a 3:2 photo (p = 1.5), 1:1 gives
    // 0.667 by 1, and 16:9 gives 1 by 0.844.
    double bw = p < r ? 1.0 : r / p;
    double bh = p < r ? p / r : 1.0;
    std::optional<Ranked> best;
    for (double s : kScales) {
      double ww = bw * s, hh = bh * s;
      for (int k = 0; k <= 10; ++k) {
        // Eleven steps spread over the free space, from flush left to flush right. With no free
        // space all steps coincide, and the strict score comparison keeps the first.
        double x0 = k * (1 - ww) / 10;
        for (int l = 0; l <= 10; ++l) {
          double y0 = l * (1 - hh) / 10;
          int c0 = static_cast<int>(std::floor(cols * x0));
          int c1 = std::min(static_cast<int>(std::ceil(cols * (x0 + ww))), cols) - 1;
          int r0 = static_cast<int>(std::floor(rows * y0));
          int r1 = std::min(static_cast<int>(std::ceil(rows * (y0 + hh))), rows) - 1;
          if (c1 < c0) continue;
          double inside = 0, cx = 0, cy = 0, border = 0;
          for (int row = std::max(r0, 0); row <= r1; ++row) {
            for (int col = std::max(c0, 0); col <= c1; ++col) {
              double v = grid[static_cast<size_t>(row) * cols + col];
              // The cell's centre relative to the crop. A partly covered cell may fall slightly
              // outside 0 to 1 and then counts as border.
              double tx = ((col + 0.5) / cols - x0) / ww;
              double ty = ((row + 0.5) / rows - y0) / hh;
              inside += v;
              cx += tx * v;
              cy += ty * v;
              if (tx < 0.05 || tx > 0.95 || ty < 0.05 || ty > 0.95) border += v;
            }
          }
          if (inside <= 0) continue;
          double mx = cx / inside, my = cy / inside;
          double d_third = 1e9;
          for (auto [px, py] : kThirds) d_third = std::min(d_third, std::hypot(mx - px, my - py));
          // The extra 0.03 is a handicap, so a third wins when both are about equally near.
          double d_centre = std::hypot(mx - 0.5, my - 0.5) + 0.03;
          double d = std::min(d_third, d_centre);
          // Rewards a tighter crop and the share of detail kept; penalises distance from the
          // target point and detail cut close at the edge. With s = 0.76, 90 % inside, d = 0.05
          // and 2 % on the border: 0.132 + 0.9 - 0.07 - 0.016 = 0.946.
          double score = 0.55 * (1 - s) + inside / total - 1.4 * d - 0.8 * border / total;
          if (best && !(score > best->score)) continue;
          Rect rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(ww),
                    static_cast<float>(hh)};
          // Checked after the score, so the geometry test runs only for crops that would take the
          // lead. A crop that doesn't fit leaves the previous best in place.
          if (!geometry::inside(g, photo_width, photo_height, rect)) continue;
          best = Ranked{
              {cand.ratio,
               d_centre > d_third ? "Places the main detail on a third" : "Centers the main detail",
               rect},
              score};
        }
      }
    }
    if (!best) continue;
    // Only the winner is tested: if the best original-ratio crop is nearly the full photo, that
    // ratio yields nothing, not its runner-up.
    auto kept = drop_near_original(std::move(best->suggestion));
    if (kept) ranked.push_back({std::move(*kept), best->score});
  }
  // Being stable, the sort leaves equal scores in candidate order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
  std::vector<Suggestion> out;
  for (size_t i = 0; i < ranked.size() && i < 3; ++i) out.push_back(ranked[i].suggestion);
  return out;
}

}  // namespace quenlory::crop_math
