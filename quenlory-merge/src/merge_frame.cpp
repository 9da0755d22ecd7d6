// The merge frame: decode budget, error texts, frame checks, timing and the
// report pieces the HDR merge and the focus stack share.
#include <algorithm>
#include <cmath>

#include "merge_common.h"

namespace quenlory {

std::string merge_error_text(const MergeError& e) {
  switch (e.kind) {
    case MergeError::Kind::TooFewPhotos:
      return "need at least 2 photos to merge";
    case MergeError::Kind::SizeMismatch:
      return "photos must have matching dimensions for HDR/Focus merge";
    case MergeError::Kind::NoOverlap:
      // Only this kind uses first and second, which are photo numbers counted from 1.
      return merge_detail::format(
          "photos %u and %u don't overlap: shoot about a third of each frame again in the next one",
          e.first, e.second);
  }
  return {};
}

// Picks the longer side at which all frames together hold about 125 million pixels; no value means
// they fit at full size. Ten photos of 6000x4000 may have 12.5 million each, so f = 0.7217 and the
// edge is 4330.
std::optional<uint32_t> decode_edge(size_t frame_count, uint32_t width, uint32_t height) {
  const double c = static_cast<double>(std::max<size_t>(frame_count, 1));
  const double w = std::max<uint32_t>(width, 1);
  const double h = std::max<uint32_t>(height, 1);
  const double f = std::sqrt(125'000'000.0 / c / (w * h));
  if (f >= 1.0) return std::nullopt;
  // The floor of 512 takes precedence over the budget, so a very long list of frames can exceed
  // it.
  return std::max(static_cast<uint32_t>(std::trunc(std::max(w, h) * f)), 512u);
}

namespace merge_detail {

std::optional<MergeError> check_frames(const std::vector<LinearImage>& frames, bool same_size) {
  if (frames.size() < 2) return MergeError::too_few_photos();
  if (same_size) {
    for (const auto& f : frames)
      if (f.width != frames[0].width || f.height != frames[0].height)
        return MergeError::size_mismatch();
  }
  return std::nullopt;
}

float Stopwatch::seconds() const {
  const auto ns = elapsed().count();
  return static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
}

uint64_t Stopwatch::milliseconds() const {
  const auto ns = elapsed().count();
  // Rounds down: 2.0019 seconds give 2001.
  return static_cast<uint64_t>(ns / 1'000'000'000) * 1000 +
         static_cast<uint64_t>(ns % 1'000'000'000) / 1'000'000;
}

std::string aligned_part(float max_shift) {
  return format(" \u00b7 aligned (max %.1f px)", static_cast<double>(max_shift));
}

// full_width and full_height are set to the size of the merged picture, not copied from the
// reference. pixels must hold four floats per pixel and is moved in without a copy.
LinearImage result_image(std::vector<float> pixels, uint32_t width, uint32_t height,
                         const LinearImage& reference) {
  LinearImage out;
  out.pixels = std::move(pixels);
  out.width = out.full_width = width;
  out.height = out.full_height = height;
  out.camera = reference.camera;
  out.as_shot_kelvin = reference.as_shot_kelvin;
  out.scene_referred = reference.scene_referred;
  return out;
}

MergeResult timed_result(std::string report, const Stopwatch& clock, std::vector<float> pixels,
                         uint32_t width, uint32_t height, const LinearImage& reference) {
  // The clock is read once, so the report text and the returned seconds describe the same moment.
  const float seconds = clock.seconds();
  report += format(" \u00b7 %.2fs", static_cast<double>(seconds));
  return MergeResult{result_image(std::move(pixels), width, height, reference), std::move(report),
                     seconds};
}

}  // namespace merge_detail
}  // namespace quenlory
