// Dust spot search: dark, soft, round and colourless blobs at four sizes,
// with thresholds from the picture's own quantiles and tests of each blob's
// colour and surroundings; also the quantile and grow routines.
#include "ai/spots.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

#include "ai/refine.h"
#include "binary_windows.h"
#include "codecs/big_buffer.h"
#include "components.h"

namespace quenlory::ai::spots {

namespace {

// floor(x + 0.5), negative results as 0.
uint32_t nearest(float x) {
  const float v = std::floor(x + 0.5f);
  return v > 0.0f ? uint32_t(v) : 0u;
}

// A key whose integer order is the IEEE total order of the floats.
int32_t order_key(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i ^ ((i >> 31) & 0x7fffffff);
}

// fn(i) for i in 0..n over every core: each value depends on its own
// index alone.
template <typename F>
void each_index(size_t n, F&& fn) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) fn(i);
  });
}

// fn(begin, end) over ranges of 0..n on every core.
template <typename F>
void each_range(size_t n, F&& fn) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384),
                    [&](const auto& r) { fn(r.begin(), r.end()); });
}

// The byte loops of the dust search take their arrays as arguments: a
// byte store could otherwise change the pointers they were read from, and
// the loops would not vectorise.
void and_into(uint8_t* a, const uint8_t* b, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) a[i] &= b[i];
}
void or_into(uint8_t* a, const uint8_t* b, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) a[i] |= b[i];
}
void to_255(uint8_t* out, const uint8_t* set, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) out[i] = set[i] ? 255 : 0;
}

// One scale's candidates before they are opened: dark enough against the
// scale's noise, in quiet and smooth surroundings, not taken yet. Sky
// pixels (every pixel without a sky map) take the first limits, pixels
// with sky below 0.5 the second. True when any pixel is one.
struct CandidateLimits {
  float depth_sky, depth_ground, texture_sky, texture_ground;
};
bool mark_candidates(uint8_t* cand, uint8_t* found, const uint8_t* taken, const float* D,
                     const uint8_t* quiet, const float* V, const float* sky, CandidateLimits limits,
                     size_t begin, size_t end) {
  uint8_t seen = 0;
  if (!sky)
    for (size_t i = begin; i < end; ++i) {
      const uint8_t c = uint8_t((taken[i] == 0) & (D[i] < limits.depth_sky) & (quiet[i] != 0) &
                                (V[i] < limits.texture_sky));
      cand[i] = c;
      seen |= c;
      found[i] = 0;
    }
  else
    for (size_t i = begin; i < end; ++i) {
      const bool below = sky[i] < 0.5f;
      const float depth = below ? limits.depth_ground : limits.depth_sky;
      const float texture = below ? limits.texture_ground : limits.texture_sky;
      const uint8_t c =
          uint8_t((taken[i] == 0) & (D[i] < depth) & (quiet[i] != 0) & (V[i] < texture));
      cand[i] = c;
      seen |= c;
      found[i] = 0;
    }
  return seen != 0;
}

void sort_total(std::vector<float>& v) {
  std::stable_sort(v.begin(), v.end(),
                   [](float a, float b) { return order_key(a) < order_key(b); });
}

}  // namespace

float quantile(std::span<const float> values, float q) {
  const size_t n = values.size();
  if (n == 0) return 0.0f;
  const size_t step = std::max<size_t>(1, n / 50000);
  std::vector<float> sample;
  sample.reserve(n / step + 1);
  for (size_t i = 0; i < n; i += step) sample.push_back(values[i]);
  const size_t m = sample.size();
  const float at = q * float(m);
  const size_t k = std::min(m - 1, at > 0.0f ? size_t(at) : size_t(0));
  // The k-th in the total order, as a full sort would place it: equal keys
  // are equal bits.
  std::nth_element(sample.begin(), sample.begin() + ptrdiff_t(k), sample.end(),
                   [](float a, float b) { return order_key(a) < order_key(b); });
  return sample[k];
}

void grow(std::vector<uint8_t>& map, uint32_t width, uint32_t height, uint32_t radius) {
  // A map of 0 and 255 whose box mean tells exactly whether a window holds
  // a set pixel is grown by counting instead.
  if (box_mean_is_exact(radius, 1.0f, 0.01f)) {
    std::atomic<bool> other = false;
    each_index(map.size(), [&](size_t i) {
      if (map[i] != 0 && map[i] != 255) other.store(true, std::memory_order_relaxed);
    });
    if (!other) {
      window_any(map, width, height, radius);
      each_index(map.size(), [&](size_t i) { map[i] = map[i] ? 255 : 0; });
      return;
    }
  }
  std::vector<float> f(map.size());
  each_index(map.size(), [&](size_t i) { f[i] = float(map[i]) / 255.0f; });
  refine::box_blur_in_place(f, width, height, 1, radius);
  each_index(map.size(), [&](size_t i) { map[i] = f[i] > 0.01f ? 255 : 0; });
}

bool dust_colour_ok(std::span<const float> sharp, std::span<const float> wide, const Blob& blob) {
  double factor[3] = {0, 0, 0};
  for (size_t p : blob.pixels)
    for (size_t c = 0; c < 3; ++c)
      factor[c] += sharp[p * 3 + c] / std::max(wide[p * 3 + c], 0.001f);
  for (double& f : factor) f /= double(std::max<size_t>(blob.pixels.size(), 1));
  const double d = (factor[0] + factor[1] + factor[2]) / 3.0;
  if (d >= 0.995) return false;
  const double spread =
      std::max({factor[0], factor[1], factor[2]}) - std::min({factor[0], factor[1], factor[2]});
  return spread < 0.6 * (1.0 - d) + 0.01;
}

namespace {

// The picture's colour blurred by `sigma` at each of the blob's pixels,
// blurred only on a crop around it: the blur's three box passes reach 3
// radii, so a crop that far past the blob, or to the picture's edge, gives
// its pixels the whole picture's blurred values.
std::vector<float> colour_blur_at(const WorkImage& pic, const Blob& blob, float sigma) {
  const size_t reach = 3 * refine::blur_radius(sigma);
  const size_t c0 = blob.minc > reach ? blob.minc - reach : 0,
               c1 = std::min<size_t>(blob.maxc + reach, pic.width - 1);
  const size_t r0 = blob.minr > reach ? blob.minr - reach : 0,
               r1 = std::min<size_t>(blob.maxr + reach, pic.height - 1);
  const size_t cw = c1 - c0 + 1, ch = r1 - r0 + 1;
  std::vector<float> crop(cw * ch * 3);
  for (size_t y = 0; y < ch; ++y)
    std::copy_n(&pic.rgb[((r0 + y) * pic.width + c0) * 3], cw * 3, &crop[y * cw * 3]);
  const std::vector<float> blurred = refine::blur(crop, cw, ch, 3, sigma);
  std::vector<float> at(blob.pixels.size() * 3);
  for (size_t k = 0; k < blob.pixels.size(); ++k) {
    const size_t p = blob.pixels[k], i = (p / pic.width - r0) * cw + (p % pic.width - c0);
    std::copy_n(&blurred[i * 3], 3, &at[k * 3]);
  }
  return at;
}

// dust_colour_ok with the sharp and wide colour blurs made only around the
// blob.
bool dust_colour_ok_around(const WorkImage& pic, const Blob& blob, float s) {
  // The blob's pixels numbered in order, with their values beside them.
  Blob local{std::vector<size_t>(blob.pixels.size()), 0, 0, 0, 0};
  for (size_t k = 0; k < blob.pixels.size(); ++k) local.pixels[k] = k;
  return dust_colour_ok(colour_blur_at(pic, blob, 1.2f * s), colour_blur_at(pic, blob, 24.0f * s),
                        local);
}

}  // namespace

bool dust_context_ok(const DustContext& ctx, const Blob& blob) {
  const int64_t W = ctx.width, H = ctx.height;
  const float cx = float(blob.minc + blob.maxc) / 2.0f, cy = float(blob.minr + blob.maxr) / 2.0f;
  const float rad = float(std::max(blob.maxc - blob.minc, blob.maxr - blob.minr)) / 2.0f + 1.0f;
  auto lo = [](float v) { return std::max<int64_t>(int64_t(std::floor(v)), 0); };
  auto hi = [](float v, int64_t n) { return std::min<int64_t>(int64_t(std::floor(v)), n - 1); };
  const int64_t r0 = lo(cy - 3 * rad), r1 = hi(cy + 3 * rad, H);
  const int64_t c0 = lo(cx - 3 * rad), c1 = hi(cx + 3 * rad, W);
  if (r0 > r1 || c0 > c1) return false;
  auto wire = [&](int64_t x, int64_t y) { return ctx.wires[size_t(y * W + x)] != 0; };
  auto luma = [&](int64_t x, int64_t y) { return ctx.sharp_luma[size_t(y * W + x)]; };
  auto sky = [&](int64_t x, int64_t y) { return (*ctx.sky)[size_t(y * W + x)]; };

  std::vector<float> ring;
  double sky_sum = 0;
  for (int64_t y = r0; y <= r1; ++y)
    for (int64_t x = c0; x <= c1; ++x) {
      if (ctx.sky) sky_sum += sky(x, y);
      const float d = std::hypot(float(x) - cx, float(y) - cy);
      if (d > 1.6f * rad && d < 3.0f * rad && !wire(x, y)) ring.push_back(luma(x, y));
    }
  if (ring.size() < 8) return false;
  const size_t m = ring.size();
  std::vector<float> sorted = ring;
  sort_total(sorted);
  const float med = sorted[m / 2];
  std::vector<float> spread(m);
  for (size_t i = 0; i < m; ++i) spread[i] = std::fabs(sorted[i] - med);
  sort_total(spread);
  const float sig = 1.48f * spread[m / 2] + 0.0001f;

  float darkest = INFINITY;
  for (size_t p : blob.pixels) darkest = std::min(darkest, ctx.sharp_luma[p]);
  const float depth = med - darkest;
  const int64_t px = std::min<int64_t>(nearest(cx), W - 1),
                py = std::min<int64_t>(nearest(cy), H - 1);
  const bool in_sky = !ctx.sky || sky(px, py) >= 0.5f;

  size_t dark = 0;
  for (float v : ring) dark += v < med - depth / 2.0f;
  const float dark_share = float(dark) / float(m);

  bool sky_around = true;
  if (ctx.sky && !in_sky) sky_around = sky_sum / double((r1 - r0 + 1) * (c1 - c0 + 1)) < 0.6;

  size_t total = 0, differing = 0;
  const int64_t br0 = lo(cy + 1.3f * rad + 0.5f), br1 = hi(cy + 4 * rad, H);
  const int64_t bc0 = int64_t(std::floor(std::max(cx - rad / 2.0f, 0.0f) + 0.5f));
  const int64_t bc1 = hi(cx + rad / 2.0f, W);
  for (int64_t y = br0; y <= br1; ++y)
    for (int64_t x = bc0; x <= bc1; ++x) {
      if (wire(x, y)) continue;
      ++total;
      differing += std::fabs(luma(x, y) - med) > 0.3f * depth;
    }

  if (ctx.sky && in_sky) {
    size_t ground = 0;
    const int64_t gr0 = lo(cy - 2 * rad), gr1 = hi(cy + 2 * rad, H);
    const int64_t gc0 = lo(cx - 2 * rad), gc1 = hi(cx + 2 * rad, W);
    for (int64_t y = gr0; y <= gr1; ++y)
      for (int64_t x = gc0; x <= gc1; ++x)
        if (std::hypot(float(x) - cx, float(y) - cy) < 2 * rad && sky(x, y) < 0.15f && !wire(x, y))
          ++ground;
    if (ground >= 3) return false;
  }
  const float k2 = in_sky ? 4.2f : 11.0f;
  return depth > k2 * sig && dark_share < 0.04f && rad <= 22.0f * ctx.s && sky_around &&
         double(differing) <= 0.18 * double(total);
}

std::vector<float> luma_of(std::span<const float> rgb, uint32_t width, uint32_t height) {
  std::vector<float> L = big_zeroed(size_t(width) * height);
  each_index(L.size(), [&](size_t i) {
    L[i] = 0.3f * rgb[i * 3] + 0.59f * rgb[i * 3 + 1] + 0.11f * rgb[i * 3 + 2];
  });
  return L;
}

namespace {

constexpr float kScales[4] = {1.2f, 2.4f, 4.8f, 9.0f};

// The blur sizes of the dust search's four scales; s: the long side / 2000.
std::array<float, 4> scale_sigmas(float s) {
  std::array<float, 4> out;
  for (size_t k = 0; k < 4; ++k) out[k] = kScales[k] * s;
  return out;
}

}  // namespace

DustPrep prepare_dust(std::vector<float> luma, uint32_t width, uint32_t height) {
  const uint32_t W = width, H = height;
  const size_t n = size_t(W) * H;
  DustPrep prep;
  if (n == 0) return prep;
  const float longer = float(std::max(W, H)), s = longer / 2000.0f;
  const std::vector<float>& L = luma;
  auto each = [n](auto&& fn) { each_index(n, fn); };

  // Every blur of the luminance the search reads, by its box radius
  // (several sizes share one), made side by side; then the texture and the
  // four scales side by side, each on its own.
  const std::array<float, 4> sigmas = scale_sigmas(s);
  std::map<size_t, std::vector<float>> luma_blurs;
  std::vector<std::pair<float, std::vector<float>*>> to_make;
  for (float sigma : {1.0f, 1.2f * s, sigmas[0], 4.0f * sigmas[0], sigmas[1], 4.0f * sigmas[1],
                      sigmas[2], 4.0f * sigmas[2], sigmas[3], 4.0f * sigmas[3]}) {
    auto [it, fresh] = luma_blurs.try_emplace(refine::blur_radius(sigma));
    if (fresh) to_make.emplace_back(sigma, &it->second);
  }
  tbb::parallel_for(size_t(0), to_make.size(), [&](size_t k) {
    *to_make[k].second = refine::blur(L, W, H, 1, to_make[k].first);
  });
  auto luma_blur = [&](float sigma) -> const std::vector<float>& {
    return luma_blurs.at(refine::blur_radius(sigma));
  };
  std::vector<float> V;
  auto texture = [&] {
    V = big_zeroed(n);
    const std::vector<float>& fine = luma_blur(1.0f);
    each([&](size_t i) { V[i] = (L[i] - fine[i]) * (L[i] - fine[i]); });
    refine::box_blur_in_place(V, W, H, 1, std::max(nearest(longer / 100.0f), 6u));
    prep.base = std::max(4.0f * quantile(V, 0.1f), 0.000015f);
  };
  auto scale_at = [&](size_t j) {
    const float sigma = sigmas[j];
    const std::vector<float>& near = luma_blur(sigma);
    const std::vector<float>& far = luma_blur(4.0f * sigma);
    std::vector<float> D = big_zeroed(n), E = big_zeroed(n);
    each([&](size_t i) {
      D[i] = near[i] - far[i];
      E[i] = D[i] * D[i];
    });
    const float med = quantile(E, 0.5f);
    const float cap = std::pow(3.0f * (std::sqrt(med) + 0.00001f), 2.0f);
    each([&](size_t i) { E[i] = std::min(E[i], cap); });
    refine::box_blur_in_place(E, W, H, 1, std::max(nearest(8.0f * sigma), 8u));
    const float N = std::sqrt(quantile(E, 0.2f)) + 0.00001f;
    DustScale& scale = prep.scales[j];
    scale.noise = N;
    scale.quiet.resize(n);
    each([&](size_t i) { scale.quiet[i] = std::sqrt(E[i]) < 4.0f * N; });
    scale.contrast = std::move(D);
  };
  tbb::parallel_invoke(texture, [&] { tbb::parallel_for(size_t(0), size_t(4), scale_at); });
  prep.sharp_luma = std::move(luma_blurs.at(refine::blur_radius(1.2f * s)));
  prep.texture = std::move(V);
  prep.luma = std::move(luma);
  return prep;
}

std::pair<GrayMap, uint32_t> find_dust(const WorkImage& pic, const DustPrep& prep,
                                       const std::vector<float>* sky,
                                       std::span<const uint8_t> wires) {
  return find_dust(pic, prep, sky, [wires] { return wires; });
}

std::pair<GrayMap, uint32_t> find_dust(const WorkImage& pic, const DustPrep& prep,
                                       const std::vector<float>* sky,
                                       const std::function<std::span<const uint8_t>()>& wires) {
  const uint32_t W = pic.width, H = pic.height;
  const size_t n = size_t(W) * H;
  GrayMap out{std::vector<uint8_t>(n, 0), W, H};
  if (n == 0) return {std::move(out), 0};
  const float longer = float(std::max(W, H)), s = longer / 2000.0f;
  // The per-pixel steps below run over every core.
  auto each = [n](auto&& fn) { each_index(n, fn); };
  const std::vector<float>& L = prep.luma;
  const std::vector<float>& V = prep.texture;
  const float base = prep.base;
  const size_t smallest = std::max(nearest(7.0f * s * s), 5u);
  const float largest = std::numbers::pi_v<float> * (22.0f * s) * (22.0f * s);
  // The line map comes when the first surroundings are judged.
  DustContext context{prep.sharp_luma, W, H, sky, {}, s};
  bool have_wires = false;

  std::vector<uint8_t> taken(n, 0), cand(n), found(n), kept_cells;
  std::vector<float> flags;
  const std::array<float, 4> sigmas = scale_sigmas(s);
  for (size_t j = 0; j < 4; ++j) {
    const float sigma = sigmas[j];
    const std::vector<float>& D = prep.scales[j].contrast;
    const std::vector<uint8_t>& quiet = prep.scales[j].quiet;
    const float N = prep.scales[j].noise;
    const CandidateLimits limits{-std::max((sky ? 3.0f : 4.0f) * N, 0.0028f),
                                 -std::max(4.0f * N, 0.0028f), sky ? 200.0f * base : base,
                                 base / 3.0f};
    std::atomic<bool> any = false;
    each_range(n, [&](size_t begin, size_t end) {
      if (mark_candidates(cand.data(), found.data(), taken.data(), D.data(), quiet.data(), V.data(),
                          sky ? sky->data() : nullptr, limits, begin, end))
        any.store(true, std::memory_order_relaxed);
    });
    if (!any) continue;
    const uint32_t e =
        sigma > 1.6f * s ? std::max(nearest(2.0f * s), 2u) : std::max(nearest(s), 1u);
    // Candidates that fill a window of radius e, grown back by e: box means
    // of the flags, or counts where those are exact.
    if (box_mean_is_exact(e, 1.0f, 0.999f)) {
      kept_cells = cand;
      window_all(kept_cells, W, H, e);
      window_any(kept_cells, W, H, e);
      each_range(n, [&](size_t b, size_t e) { and_into(cand.data(), kept_cells.data(), b, e); });
    } else {
      flags.resize(n);
      each([&](size_t i) { flags[i] = cand[i] ? 1.0f : 0.0f; });
      refine::box_blur_in_place(flags, W, H, 1, e);
      each([&](size_t i) { flags[i] = flags[i] > 0.999f ? 1.0f : 0.0f; });
      refine::box_blur_in_place(flags, W, H, 1, e);
      each([&](size_t i) { cand[i] = cand[i] && flags[i] > 0.001f; });
    }

    // Blobs of the right shape are gathered in order, then judged on every
    // core; each judgement reads only its own blob and surroundings.
    std::vector<Blob> blobs;
    components(cand, W, H, [&](const std::vector<size_t>& group) {
      Blob blob{group, W, 0, H, 0};
      for (size_t p : group) {
        const uint32_t x = uint32_t(p % W), y = uint32_t(p / W);
        blob.minc = std::min(blob.minc, x), blob.maxc = std::max(blob.maxc, x);
        blob.minr = std::min(blob.minr, y), blob.maxr = std::max(blob.maxr, y);
      }
      if (blob.minc < 3 || blob.minr < 3 || blob.maxc + 3 >= W || blob.maxr + 3 >= H) return true;
      const size_t c = group.size();
      if (c < smallest || float(c) > largest) return true;
      const float bw = float(blob.maxc - blob.minc + 1), bh = float(blob.maxr - blob.minr + 1);
      if (!(std::max(bw, bh) / std::min(bw, bh) < 2.2f) || !(float(c) / (bw * bh) > 0.45f))
        return true;
      blobs.push_back(std::move(blob));
      return true;
    });
    std::vector<uint8_t> kept(blobs.size(), 0);
    // The wide luma is read at one pixel a blob: it is blurred only there.
    auto bright = [&](const Blob& blob) {
      const size_t p = blob.pixels[0];
      return refine::blur_at(L, W, H, 24.0f * s, p % W, p / W) > 0.3f;
    };
    if (have_wires) {
      // The dearest test, the colour blurs, comes last.
      tbb::parallel_for(size_t(0), blobs.size(), [&](size_t b) {
        kept[b] = bright(blobs[b]) && dust_context_ok(context, blobs[b]) &&
                  dust_colour_ok_around(pic, blobs[b], s);
      });
    } else {
      // The first blobs judged take their colour test while the line
      // search may still be running, and the surroundings, which read the
      // line map, after it. Every test reads only its own blob, so the
      // order changes nothing.
      tbb::parallel_for(size_t(0), blobs.size(), [&](size_t b) {
        kept[b] = bright(blobs[b]) && dust_colour_ok_around(pic, blobs[b], s);
      });
      if (std::find(kept.begin(), kept.end(), 1) != kept.end()) {
        context.wires = wires(), have_wires = true;
        tbb::parallel_for(size_t(0), blobs.size(), [&](size_t b) {
          kept[b] = kept[b] && dust_context_ok(context, blobs[b]);
        });
      }
    }
    bool accepted = false;
    for (size_t b = 0; b < blobs.size(); ++b) {
      if (!kept[b]) continue;
      for (size_t p : blobs[b].pixels) found[p] = 255;
      accepted = true;
    }
    if (!accepted) continue;
    const uint32_t reach = std::max(nearest(1.5f * sigma), 1u);
    if (box_mean_is_exact(reach, 255.0f, 0.001f)) {
      window_any(found, W, H, reach);
      each_range(n, [&](size_t b, size_t e) { or_into(taken.data(), found.data(), b, e); });
    } else {
      flags.resize(n);
      each([&](size_t i) { flags[i] = float(found[i]); });
      refine::box_blur_in_place(flags, W, H, 1, reach);
      each([&](size_t i) {
        if (flags[i] > 0.001f) taken[i] = 1;
      });
    }
  }
  // The spots are counted while their map is made.
  uint32_t count = 0;
  tbb::parallel_invoke(
      [&] {
        components(taken, W, H, [&](const std::vector<size_t>&) {
          ++count;
          return true;
        });
      },
      [&] {
        each_range(n, [&](size_t b, size_t e) { to_255(out.data.data(), taken.data(), b, e); });
        grow(out.data, W, H, std::max(nearest(4.0f * s), 2u));
      });
  return {std::move(out), count};
}

std::pair<GrayMap, uint32_t> find_dust(const WorkImage& pic, const std::vector<float>* sky,
                                       std::span<const uint8_t> wires) {
  return find_dust(pic,
                   prepare_dust(luma_of(pic.rgb, pic.width, pic.height), pic.width, pic.height),
                   sky, wires);
}

}  // namespace quenlory::ai::spots
