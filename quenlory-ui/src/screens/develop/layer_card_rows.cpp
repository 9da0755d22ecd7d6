// The rows of a layer card: the sliders a picture layer shows and how they
// map to its fields, and the names of the blend modes.
#include "ui/screens/develop/layers_ui.h"

namespace quenlory::layers_ui {

const std::array<LayerSlider, 4> kPictureSliders = {{
    {"Scale", "%", &Layer::scale, 100, 2, 400, 50, "Layer scale"},
    {"Rotation", "\xC2\xB0", &Layer::rotate, 1, -180, 180, 0, "Layer rotation"},
    {"X", "%", &Layer::x, 100, -50, 150, 50, "Layer position"},
    {"Y", "%", &Layer::y, 100, -50, 150, 50, "Layer position"},
}};

const std::array<std::string_view, 11> kBlendNames = {
    "Normal", "Multiply", "Screen",     "Overlay", "Soft light", "Hard light",
    "Darken", "Lighten",  "Difference", "Color",   "Luminosity"};

std::string_view blend_name(Blend blend) {
  const size_t i = size_t(blend);
  return i < kBlendNames.size() ? kBlendNames[i] : kBlendNames[0];
}

double slider_value(const Layer& layer, const LayerSlider& slider) {
  return double(layer.*slider.field) * slider.shown;
}

void set_from_slider(Layer& layer, const LayerSlider& slider, double value) {
  layer.*slider.field = float(value / slider.shown);
}

}  // namespace quenlory::layers_ui
