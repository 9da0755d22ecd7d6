// Fill layers under a recipe and the colour and coverage of a picture layer
// from its renders over a fill and over black.
#include "export/psd_fills.h"

#include <algorithm>
#include <cmath>

#include "codecs/linear_image.h"

namespace quenlory::psd_fills {

Recipe with_fill(const Recipe& recipe, std::string_view asset, uint32_t width, uint32_t height) {
  const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
  Layer fill;
  fill.id = "fill-" + std::string(asset);
  fill.asset = std::string(asset);
  // A placed picture: the engine draws only image layers from their asset.
  fill.kind = LayerKind::Image;
  fill.scale = 2 * std::max(w, h) / std::min(w, h);
  Recipe out = recipe;
  out.layers.clear();
  out.layers.reserve(recipe.layers.size() + 1);
  out.layers.push_back(std::move(fill));
  out.layers.insert(out.layers.end(), recipe.layers.begin(), recipe.layers.end());
  return out;
}

std::array<float, 3> fill_colour(std::span<const float> pixels) {
  if (pixels.size() < 3) return {1, 1, 1};
  std::array<float, 3> out;
  for (int c = 0; c < 3; ++c) out[c] = std::isnan(pixels[c]) ? 0.5f : std::max(pixels[c], 0.5f);
  return out;
}

void separate(std::span<const float> over_fill, std::span<float> over_black,
              const std::array<float, 3>& fill) {
  const size_t pixels = std::min(over_fill.size(), over_black.size()) / 4;
  for (size_t p = 0; p < pixels; ++p) separate_pixel(&over_fill[4 * p], &over_black[4 * p], fill);
}

void separate_pixel(const float* w, float* b, const std::array<float, 3>& fill) {
  const float spread = (w[0] - b[0]) / fill[0] + (w[1] - b[1]) / fill[1] + (w[2] - b[2]) / fill[2];
  const float alpha = std::clamp(1 - spread / 3, 0.0f, 1.0f);
  const float k = alpha > 1e-4f ? 1 / alpha : 0;
  for (int c = 0; c < 3; ++c) b[c] = colour::srgb_encode(std::clamp(b[c] * k, 0.0f, 1.0f));
  b[3] = alpha < 1e-4f ? 0 : alpha;
}

}  // namespace quenlory::psd_fills
