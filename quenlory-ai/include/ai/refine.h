// Image arithmetic shared by every AI map: the guide picture, resampling,
// box and Gaussian-like blurs, the guided filter, the refinement of coarse
// class maps, sky through branches, model-input normalisation and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ai/runtime.h"

namespace quenlory {
struct LinearImage;
}

namespace quenlory::ai {

// The sRGB picture (0..1, R G B per pixel, longer edge at most 2048) that
// maps are refined against.
struct Guide {
  std::vector<float> rgb;
  size_t width = 0;
  size_t height = 0;
  static Guide from_image(const LinearImage& picture);
};

namespace refine {

struct Tap {
  size_t index;
  float weight;
};
using Weights = std::vector<std::vector<Tap>>;

// t*t*(3 - 2t) with t = (x - e0) / (e1 - e0) clamped to 0..1.
float smoothstep(float e0, float e1, float x);
// min(truncate(clamp(v, 0, 1) * 255 + 0.5), 255)
uint8_t to_byte(float v);

// Area averaging when shrinking, linear with aligned centres when growing.
Weights resize_weights(size_t n, size_t m);
std::vector<float> resize(std::span<const float> src, size_t width, size_t height, size_t channels,
                          size_t new_width, size_t new_height);
// Window mean clipped to the picture; the cost does not depend on the radius.
std::vector<float> box_blur(std::span<const float> src, size_t width, size_t height,
                            size_t channels, size_t radius);
// box_blur with the result in place of the values.
void box_blur_in_place(std::span<float> values, size_t width, size_t height, size_t channels,
                       size_t radius);
// The radius of blur's box passes; 0 (a copy) below 0.3.
size_t blur_radius(float sigma);
// Three box passes with the variance sigma^2; below 0.3 a copy.
std::vector<float> blur(std::span<const float> src, size_t width, size_t height, size_t channels,
                        float sigma);
// blur of a one-channel map at the pixel (x, y) alone, from a crop reaching as
// far as its three box passes do.
float blur_at(std::span<const float> src, size_t width, size_t height, float sigma, size_t x,
              size_t y);
// The guide's own share of one guided filter: the reduced size and window
// radius, the guide at that size and the window means of its channels and
// their products (R G B, RR RG RB GG GB BB per pixel).
struct GuidedGuide {
  size_t width = 0, height = 0, radius = 1;
  std::vector<float> rgb, means;
};
GuidedGuide guided_guide(const Guide& guide, size_t max_step, float radius);
// Guided filter with a colour guide, coefficients at reduced size.
std::vector<float> guided(const Guide& guide, std::span<const float> map, size_t max_step,
                          float radius, float epsilon);
// The same with the guide's share made beforehand.
std::vector<float> guided(const Guide& guide, const GuidedGuide& ready, std::span<const float> map,
                          float epsilon);

// What the refinements read of the guide alone, made once for every map of
// one guide (and while the model that gives the maps runs).
struct GuideWork {
  GuidedGuide coarse, fine;  // refine's two guided filters
  // through_branches' narrow and far blurs of green; empty when not made.
  std::vector<float> green_near, green_far;
};
// `branches`: also the blurs through_branches reads.
GuideWork guide_work(const Guide& guide, bool branches);

// A coarse class map resized to the guide and snapped to its edges.
std::vector<float> refine(const Guide& guide, std::span<const float> coarse, size_t width,
                          size_t height);
std::vector<float> refine(const Guide& guide, const GuideWork& ready, std::span<const float> coarse,
                          size_t width, size_t height);
// Lets sky show through thin dark structures; `gate` has the guide's size;
// `ready`: the green blurs made beforehand, or none.
void through_branches(const Guide& guide, std::vector<float>& map, const std::vector<float>* gate,
                      const GuideWork* ready = nullptr);
// RGB 0..1 stretched to s x s, as ImageNet-normalised planes R, G, B.
std::vector<float> planar_imagenet(std::span<const float> rgb, size_t width, size_t height,
                                   size_t size);
GrayMap to_gray(std::span<const float> map, uint32_t width, uint32_t height);

}  // namespace refine
}  // namespace quenlory::ai
