// HDR merge: exposure keys, the median reference, optional alignment to it,
// and the weighted per-pixel fusion with ghost rejection.
#include "merge/hdr.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "merge_common.h"

namespace quenlory {

using merge_detail::luminance;

namespace hdr {

// Geometric mean of the luminance over every seventh pixel. Pixels near black or near clipping are
// left out, as they say little about the exposure.
float frame_key_exposure(const LinearImage& frame) {
  const size_t count = frame.pixels.size() / 4;
  double sum = 0;
  size_t counted = 0;
  for (size_t i = 0; i < count; i += 7) {
    const float l = luminance(&frame.pixels[i * 4]);
    if (l > 0.002f && l < 0.92f) {
      sum += std::log2(static_cast<double>(l + 0.002f));
      ++counted;
    }
  }
  // With no usable pixel the mean would be 0 / 0, so a fixed mid-grey key stands in.
  if (counted == 0) return 0.18f;
  return std::exp2(static_cast<float>(sum / static_cast<double>(counted)));
}

// Takes the upper median in ascending key order: of four frames, the third darkest. The total
// order keeps the sort well defined even for NaN keys, and the stable sort leaves equal keys in
// input order. keys must not be empty.
size_t reference_index(const std::vector<float>& keys) {
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return merge_detail::total_less(keys[a], keys[b]); });
  return order[order.size() / 2];
}

// Tasks finish in any order, so each fills its own slot, and the slots are then moved out in input
// order. That keeps frames[k] matched with ratios[k] later. With align off the frames are borrowed
// and the shifts stay 0.
AlignedFrames hdr_align_frames(const std::vector<LinearImage>& frames, size_t reference,
                               bool align) {
  std::vector<std::optional<AlignedFrame>> slots(frames.size());
  std::vector<float> shifts(frames.size(), 0.0f);
  tbb::parallel_for(size_t{0}, frames.size(), [&](size_t i) {
    if (!align || i == reference) {
      slots[i] = AlignedFrame::borrow(frames[i]);
      return;
    }
    const Similarity s = align::estimate(frames[reference], frames[i], false);
    shifts[i] = align::shift_of(s, frames[i].width, frames[i].height);
    slots[i] = align::aligned(frames[i], s, shifts[i]);
  });
  AlignedFrames out;
  for (size_t i = 0; i < frames.size(); ++i) {
    out.frames.push_back(std::move(*slots[i]));
    out.max_shift = std::max(out.max_shift, shifts[i]);
  }
  return out;
}

// Divides each frame by its exposure ratio to the reference and averages the results. The weight
// grows with the ratio, so brighter exposures dominate until their highlights approach clipping.
std::vector<float> hdr_merge_pixels(const std::vector<AlignedFrame>& frames, size_t reference,
                                    const std::vector<float>& ratios, float deghost_ev) {
  const LinearImage& ref = frames[reference].image();
  const uint32_t W = ref.width, H = ref.height;
  std::vector<float> out(size_t{W} * H * 4, 0.0f);
  tbb::parallel_for(uint32_t{0}, H, [&](uint32_t y) {
    for (size_t p = size_t{y} * W; p < size_t{y + 1} * W; ++p) {
      const float lr = std::max(luminance(&ref.pixels[p * 4]), 0.0001f);
      // When the reference itself is close to clipping, its luminance is no measure of what the
      // others should show, so ghost rejection is off for that pixel.
      const bool deghost = deghost_ev > 0.0f && lr <= 0.85f;
      float sum[3] = {0, 0, 0};
      float weights = 0;
      for (size_t k = 0; k < frames.size(); ++k) {
        const float* px = &frames[k].image().pixels[p * 4];
        const float m = std::fmax(std::fmax(px[0], px[1]), px[2]);
        float h;
        if (m <= 0.8f) {
          h = 1.0f;
        } else if (m >= 0.96f) {
          h = 0.0f;
        } else {
          // Smooth fade between full and no trust in the brightest channel, taken before the
          // exposure is divided out: m = 0.88 gives t = 0.5 and h = 0.5.
          const float t = (m - 0.8f) / 0.16f;
          h = 1.0f - t * t * (3.0f - 2.0f * t);
        }
        if (deghost && k != reference) {
          // Distance from the reference in stops after matching exposure; the 0.005 offset calms
          // noise in the shadows. With ratio 2, luminance 0.6 becomes 0.3, and against 0.2 in the
          // reference that is log2(0.305 / 0.205) = 0.57, which a limit of 0.42 rejects.
          const float d =
              std::fabs(std::log2((luminance(px) / ratios[k] + 0.005f) / (lr + 0.005f)));
          if (d > deghost_ev) h = 0.0f;
        }
        // The small constant keeps weights positive when every frame is clipped, so the pixel
        // becomes a plain average of the exposure-matched values instead of black.
        const float w = ratios[k] * h + 0.00001f;
        for (int c = 0; c < 3; ++c) sum[c] += px[c] / ratios[k] * w;
        weights += w;
      }
      merge_detail::store_weighted(&out[p * 4], sum, weights);
    }
  });
  return out;
}

}  // namespace hdr

MergeOutcome merge_hdr_opts(const std::vector<LinearImage>& frames, bool align, float deghost_ev) {
  if (frames.size() < 2) return err(MergeError::too_few_photos());
  const merge_detail::Stopwatch clock;
  if (auto e = merge_detail::check_frames(frames, true)) return err(*e);

  std::vector<float> keys(frames.size());
  tbb::parallel_for(size_t{0}, frames.size(),
                    [&](size_t i) { keys[i] = hdr::frame_key_exposure(frames[i]); });
  const size_t r = hdr::reference_index(keys);
  const float kr = std::max(keys[r], 0.0001f);
  std::vector<float> ratios(frames.size());
  // Ratios are exposures relative to the reference: keys 0.05, 0.2 and 0.8 give 0.25, 1 and 4. The
  // floors matter because the merge divides by these values.
  for (size_t i = 0; i < frames.size(); ++i) ratios[i] = std::max(keys[i] / kr, 0.001f);

  hdr::AlignedFrames aligned = hdr::hdr_align_frames(frames, r, align);
  std::vector<float> pixels = hdr::hdr_merge_pixels(aligned.frames, r, ratios, deghost_ev);
  // Drops the aligned frames before the result is built. max_shift is a separate field and is
  // still read for the report.
  aligned.frames.clear();

  // The range compares the darkest and brightest keys: 0.05 and 0.8 are log2(16) = 4 EV apart.
  const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end(), merge_detail::total_less);
  const float ev = std::log2(*hi / *lo);
  const uint32_t W = frames[0].width, H = frames[0].height;
  std::string report =
      merge_detail::format("HDR %ux%u \u00b7 %.1f EV range", W, H, static_cast<double>(ev));
  if (align) report += merge_detail::aligned_part(aligned.max_shift);
  return merge_detail::timed_result(std::move(report), clock, std::move(pixels), W, H, frames[r]);
}

}  // namespace quenlory
