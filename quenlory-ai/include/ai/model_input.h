// Filling planar model inputs from 8-bit display pictures by nearest
// sampling, with per-channel mean and standard deviation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quenlory::ai {

struct Normalisation {
  float mean[3];
  float std[3];
};
inline constexpr Normalisation kImageNet = {{0.485f, 0.456f, 0.406f}, {0.229f, 0.224f, 0.225f}};
inline constexpr Normalisation kClip = {{0.48145467f, 0.4578275f, 0.40821072f},
                                        {0.26862955f, 0.2613026f, 0.2757771f}};

// Planes R, G, B of out_w x out_h from RGBA bytes of w x h: output row y
// takes source row min(y * h / out_h, h - 1), likewise for columns.
std::vector<float> nearest_planar(std::span<const uint8_t> rgba, size_t w, size_t h, size_t out_w,
                                  size_t out_h, const Normalisation& norm);

// R, G, B of RGBA bytes divided by 255.
std::vector<float> unit_rgb(std::span<const uint8_t> rgba);

// 1 / (1 + e^-v)
float sigmoid(float v);

// Divides by max(L2 norm, floor).
void normalise_l2(std::vector<float>& v, float floor);

}  // namespace quenlory::ai
