// The layers panel: what a layer card asks for, how the layer list and the
// tools' layer scope follow it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/recipe.h"

namespace quenlory::layers_ui {

enum class LayerActionKind : int {
  Changed = 0,  // the card already changed the layer; carries the undo label
  MoveUp = 1,
  MoveDown = 2,
  Delete = 3,
  AddMask = 4,
  Scope = 5,  // edit this layer with the tools
  Place = 6,  // switch placing on the photo
};

struct LayerAction {
  LayerActionKind kind = LayerActionKind::Changed;
  std::size_t index = 0;
  std::string label;  // for Changed
};

std::optional<std::string> scope_after(const std::vector<std::string>& ids,
                                       const std::optional<std::string>& scope,
                                       const LayerAction& action);
// Applies the action to the layer list; the undo label when it changed.
std::optional<std::string> apply_layer_action(std::vector<Layer>& layers,
                                              const LayerAction& action);
// Whether placing is on after the action; unchanged for other kinds.
bool placing_after(const std::vector<Layer>& layers, bool placing, const LayerAction& action);

// A slider of a picture layer's card, showing the field times `shown` in
// whole steps.
struct LayerSlider {
  const char* label;
  const char* unit;
  float Layer::*field;
  double shown, min, max, def;
  const char* undo;
};
extern const std::array<LayerSlider, 4> kPictureSliders;
double slider_value(const Layer& layer, const LayerSlider& slider);
void set_from_slider(Layer& layer, const LayerSlider& slider, double value);

// The blend modes as the card's list shows them, in value order.
extern const std::array<std::string_view, 11> kBlendNames;
std::string_view blend_name(Blend blend);

}  // namespace quenlory::layers_ui
