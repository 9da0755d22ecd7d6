// The sliders a picture layer's card shows and how they map to its fields.
#include "ui/screens/develop/layers_ui.h"

namespace quenlory::layers_ui {

const std::array<LayerSlider, 4> kPictureSliders = {{
    {"Scale", "%", &Layer::scale, 100, 2, 400, 50, "Layer scale"},
    {"Rotation", "\xC2\xB0", &Layer::rotate, 1, -180, 180, 0, "Layer rotation"},
    {"X", "%", &Layer::x, 100, -50, 150, 50, "Layer position"},
    {"Y", "%", &Layer::y, 100, -50, 150, 50, "Layer position"},
}};

double slider_value(const Layer& layer, const LayerSlider& slider) {
  return double(layer.*slider.field) * slider.shown;
}

void set_from_slider(Layer& layer, const LayerSlider& slider, double value) {
  layer.*slider.field = float(value / slider.shown);
}

}  // namespace quenlory::layers_ui
