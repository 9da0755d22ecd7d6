// The card of one layer in the layers panel.
#pragma once

#include <cstddef>
#include <optional>

#include "ui/kit/palette.h"
#include "ui/screens/develop/layers_ui.h"

namespace quenlory {
struct QuenloryApp;

namespace layers_ui {

// Draws the card of the recipe's layer `index`; what its controls ask for.
// Changes of sliders, switches and the blend are already in the layer.
std::optional<LayerAction> layer_card(QuenloryApp& app, std::size_t index, const Palette& p);
// The card of the photo itself: its library thumbnail, "Photo" and "Base";
// a click while a layer is scoped sends the tools back to the photo.
void base_card(QuenloryApp& app, const Palette& p);

}  // namespace layers_ui
}  // namespace quenlory
