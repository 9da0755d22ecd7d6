// Small helpers shared by the merges: luminance, the frame checks, the
// monotonic timer, float total order and printf-style report formatting.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "merge/merge.h"

namespace quenlory::merge_detail {

// BT.2020 luminance weights.
inline float luminance(float r, float g, float b) { return 0.2627f * r + 0.678f * g + 0.0593f * b; }
inline float luminance(const float* px) { return luminance(px[0], px[1], px[2]); }

// Fewer than two frames, then frames of unequal size.
std::optional<MergeError> check_frames(const std::vector<LinearImage>& frames, bool same_size);

// Seconds since start as whole seconds plus nanoseconds / 1e9, in f32.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  std::chrono::nanoseconds elapsed() const { return std::chrono::steady_clock::now() - start_; }
  float seconds() const;
  uint64_t milliseconds() const;

 private:
  std::chrono::steady_clock::time_point start_;
};

// Key whose signed integer order is the IEEE total order of floats.
inline int32_t total_order_key(float v) {
  int32_t i;
  std::memcpy(&i, &v, sizeof i);
  return i ^ ((i >> 31) & 0x7fffffff);
}
inline bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, fmt, args...);
  return s;
}

// " · aligned (max 1.2 px)"
std::string aligned_part(float max_shift);

// The result picture: pixels and size, metadata of the reference frame.
LinearImage result_image(std::vector<float> pixels, uint32_t width, uint32_t height,
                         const LinearImage& reference);

// HDR and focus stack: appends the elapsed time to the report and builds the result.
MergeResult timed_result(std::string report, const Stopwatch& clock, std::vector<float> pixels,
                         uint32_t width, uint32_t height, const LinearImage& reference);

// Writes colour sums over their weight sum (at least 0.000001) and alpha 1.
inline void store_weighted(float* out, const float sum[3], float weights) {
  const float norm = weights > 0.000001f ? weights : 0.000001f;
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / norm;
  out[3] = 1.0f;
}

}  // namespace quenlory::merge_detail
