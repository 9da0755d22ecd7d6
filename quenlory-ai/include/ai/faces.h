// Face detection with whole-picture and tiled detector runs, overlap
// removal, and identity vectors of aligned faces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ai/runtime.h"

namespace quenlory::ai {

// Places an output raster on the picture: (u, v) lies at
// (tx + a u - b v, ty + b u + a v).
struct CropTransform {
  float a = 1, b = 0, tx = 0, ty = 0;
};

struct DetectedFace {
  std::vector<float> embedding;      // unit length, empty unless asked for
  float x = 0, y = 0, w = 0, h = 0;  // fractions of the picture
  float score = 0;
};

namespace faces {

// sRGB-encoded 0..1, R G B per pixel.
struct Rgb {
  std::vector<float> data;
  size_t width = 0;
  size_t height = 0;
  static Rgb from_image(const LinearImage& picture);
};

struct Window {
  float x = 0, y = 0, w = 0, h = 0;
};

struct Stride {
  std::vector<float> cls, obj, bbox, kps;
  size_t stride = 8;
};

// Box, five landmarks (x then y) and score, in picture pixels.
struct Face {
  float x = 0, y = 0, w = 0, h = 0;
  float landmarks[10] = {};
  float score = 0;
};

struct Colour {
  float r, g, b;
};

// Orders floats by the IEEE 754 total order.
int32_t total_order_key(float f);
// Mean of n x n bilinear samples under one output pixel.
Colour sample_pixel(const Rgb& picture, const CropTransform& crop, size_t n, size_t column,
                    size_t row);
// Planes of side x side (R G B, or B G R), the sampled cols x rows in the
// top-left corner, values 0..255.
std::vector<float> sample_planes(const Rgb& picture, const CropTransform& crop, size_t n,
                                 size_t cols, size_t rows, size_t side, bool bgr);
std::vector<Face> decode(const std::vector<Stride>& levels, float x, float y, float scale);
std::vector<Face> keep_best(std::vector<Face> faces, float threshold);
// Top-left corners of the detector tiles; empty below 901 pixels.
std::vector<Window> tiles(size_t width, size_t height);
// The inverse of the similarity that maps the landmarks onto the template.
CropTransform alignment(const Face& face);

}  // namespace faces
}  // namespace quenlory::ai
