// The colour the canvas shows at a point, for the mixer's on-photo drag, and
// "Auto" on the develop screen.
#include "ui/app/display_sample.h"

#include <algorithm>
#include <cmath>

#include "engine/readback.h"
#include "ui/app/app.h"
#include "ui/app/coach_steps.h"

namespace quenlory {
namespace display_sample {

// Reads the colour shown at a canvas point as linear light in BT.2020 primaries, and computes the
// automatic adjustment of the active photo. Sampling picks its bytes from the small preview or
// from the main texture and passes both through the same conversion. The adjustment works from the
// stored base pixels in develop.auto_base, not from what is on screen.
std::optional<std::array<float, 3>> rgb2020_at(std::span<const uint8_t> rgba, uint32_t width,
                                               uint32_t height, float u, float v) {
  const auto cell = [](float f, uint32_t size) -> uint64_t {
    if (size == 0) return 0;
    // In a width of 4, 0.5 gives column 2, while 1.0 gives 4 and is pulled back to the last
    // column, 3.
    const double at = std::floor(std::fmax(double(f), 0.0) * size);  // fmax drops NaN
    return uint64_t(std::min(at, double(size) - 1));
  };
  const uint64_t x = cell(u, width), y = cell(v, height);
  const uint64_t at = (y * width + x) * 4;
  // This also catches an empty buffer, where both cells are 0.
  if (at + 4 > rgba.size()) return std::nullopt;
  double c[3];
  for (int i = 0; i < 3; ++i) {
    const double s = rgba[at + uint64_t(i)] / 255.0;
    // The sRGB curve is undone first, because the matrix below is only valid on linear values.
    c[i] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  }
  return std::array<float, 3>{float(0.6274039 * c[0] + 0.3292830 * c[1] + 0.0433131 * c[2]),
                              float(0.0690973 * c[0] + 0.9195404 * c[1] + 0.0113623 * c[2]),
                              float(0.0163914 * c[0] + 0.0880133 * c[1] + 0.8955953 * c[2])};
}

}  // namespace display_sample

std::optional<std::array<float, 3>> QuenloryApp::sample_display_rgb(float u, float v) {
  // Clipping marks, the mask overlay and Split are not the photo's colours.
  if (show_clipping || mask_overlay || view_mode == 1) {
    if (preview.small.empty()) return std::nullopt;
    return display_sample::rgb2020_at(preview.small, preview.small_width, preview.small_height, u,
                                      v);
  }
  if (!preview.main || !engine) return std::nullopt;
  // This path reads the texture back from the GPU on each call, unlike the small preview above,
  // which is already in memory.
  auto bytes = readback::read_texture(engine->device, engine->queue, *preview.main, 4);
  if (!bytes) return std::nullopt;
  return display_sample::rgb2020_at(*bytes, preview.main->width, preview.main->height, u, v);
}

void QuenloryApp::apply_auto_adjust() {
  const auto_tone::Base& base = develop.auto_base;
  // A base left from another photo would give values measured on the wrong picture.
  if (!active_photo || !base.valid || base.photo != active_photo) return;
  const auto facts = auto_tone::facts(base.pixels, base.scene);
  if (!facts) return;
  auto [light, color] = auto_tone::auto_values(*facts);
  // The cast may be empty when the photo has too little grey; balance_values receives it in that
  // form.
  auto balance =
      auto_tone::balance_values(coach_steps::cast_of(base.pixels, base.width, base.height));
  // A false result skips mark_recipe_changed, so no undo step is added.
  if (auto_tone::auto_tone(recipe.edits, {{"balance", std::move(balance)},
                                          {"light", std::move(light)},
                                          {"color", std::move(color)}}))
    mark_recipe_changed("Auto adjust");
}

}  // namespace quenlory
