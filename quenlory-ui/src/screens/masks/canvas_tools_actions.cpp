// The canvas pickers' clicks: the colour of a colour-range part and the
// white-balance eyedropper, both read through the photo's framing.
#include <algorithm>
#include <cmath>

#include "engine/geometry.h"
#include "ui/app/app.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/masks_ui.h"

namespace quenlory {

namespace masks_ui {

// Turns a click on the photo into a mask colour or a white-balance point. Clicks arrive as
// fractions of the photo as shown; shown_to_source maps them through the recipe's geometry to
// fractions of the source image. There pick_color_at averages a few pixels with sample_linear_2020
// and writes the result into the selected colour part, while pick_wb_at hands the point to
// sample_wb_at. Both switch their tool off before anything else, so one arming serves one click
// even if no colour is found.
std::optional<std::array<float, 3>> sample_linear_2020(const LinearImage& img, float u, float v) {
  if (img.width == 0 || img.height == 0 ||
      img.pixels.size() < size_t(img.width) * size_t(img.height) * 4)
    return std::nullopt;
  // NaN and infinity fall to cell 0. The clamp keeps 1.0 inside the image: with size 100 it gives
  // 100, then 99.
  const auto cell = [](float f, uint32_t size) {
    const double t = std::isfinite(f) ? std::trunc(double(f) * size) : 0.0;
    return int64_t(std::clamp<double>(t, 0, double(size) - 1));
  };
  const int64_t cx = cell(u, img.width), cy = cell(v, img.height);
  std::array<double, 3> sum{0, 0, 0};
  double count = 0;
  // The block is 5 by 5 pixels, cut at the borders, so a click on a corner pixel of a larger image
  // averages 9.
  for (int64_t y = std::max<int64_t>(cy - 2, 0); y <= std::min<int64_t>(cy + 2, img.height - 1);
       ++y)
    for (int64_t x = std::max<int64_t>(cx - 2, 0); x <= std::min<int64_t>(cx + 2, img.width - 1);
         ++x) {
      const float* px = img.pixels.data() + (size_t(y) * img.width + size_t(x)) * 4;
      // NaN and negative values enter as 0 but still count in the average.
      for (size_t c = 0; c < 3; ++c) sum[c] += std::isnan(px[c]) ? 0.0f : std::max(px[c], 0.0f);
      ++count;
    }
  return std::array<float, 3>{float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)};
}

void pick_color_at(QuenloryApp& app, float u, float v) {
  MaskState& m = app.develop.masks;
  m.color_pick_armed = false;
  std::optional<std::array<float, 3>> colour;
  if (app.active_image && app.active_image->second && app.active_image->first == app.active_photo) {
    const auto [x, y] = canvas_tools::shown_to_source(app, u, v);
    colour = sample_linear_2020(*app.active_image->second, x, y);
  }
  // If the image gave no sample, the probe is used: its values go through the sRGB decoding curve,
  // then from Rec. 709 to Rec. 2020 primaries. Each matrix row sums to 1, so greys stay grey.
  if (!colour && app.develop.probe) {
    static constexpr double to2020[3][3] = {{0.6274039, 0.329283, 0.0433131},
                                            {0.0690973, 0.9195404, 0.0113623},
                                            {0.0163914, 0.0880133, 0.8955953}};
    std::array<double, 3> lin{};
    for (size_t c = 0; c < 3; ++c) {
      const double s = (*app.develop.probe)[c];
      lin[c] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    }
    colour = std::array<float, 3>{};
    for (size_t r = 0; r < 3; ++r)
      (*colour)[r] = float(to2020[r][0] * lin[0] + to2020[r][1] * lin[1] + to2020[r][2] * lin[2]);
  }
  if (!colour || !app.mask_target || !m.selected_part) return;
  const std::optional<Mask>* slot = mask_slot(app.recipe, *app.mask_target);
  if (!slot || !*slot) return;
  // Works on a copy, so the recipe is replaced only when the selected part is found and is a
  // colour part.
  Mask copy = **slot;
  for (MaskNode& n : copy.nodes)
    if (n.id == *m.selected_part)
      if (auto* c = std::get_if<MaskShape::Color>(&n.shape.v)) {
        c->color = *colour;
        replace_mask(app, *app.mask_target, std::move(copy), "Mask: color picked");
        return;
      }
}

}  // namespace masks_ui

namespace canvas_tools {

std::array<float, 2> shown_to_source(const QuenloryApp& app, float u, float v) {
  // Without an image the mapping runs on a 1 by 1 size, and the maximum keeps zero sizes out of
  // it.
  uint32_t w = 1, h = 1;
  if (app.active_image && app.active_image->second) {
    w = std::max(app.active_image->second->width, 1u);
    h = std::max(app.active_image->second->height, 1u);
  }
  const auto [x, y] = geometry::out_to_source(app.recipe.geometry, w, h, u, v);
  return {x, y};
}

void pick_wb_at(QuenloryApp& app, float u, float v) {
  app.develop.wb_eyedropper = false;
  const auto [x, y] = shown_to_source(app, std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f));
  app.sample_wb_at(x, y);
}

}  // namespace canvas_tools
}  // namespace quenlory
