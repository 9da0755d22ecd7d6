// What the layer cards' actions do to the layer list, the scope and placing.
#include <algorithm>

#include "ui/screens/develop/layers_ui.h"

namespace quenlory::layers_ui {

// Works out what one card action does to the scoped layer id, the layer list and the placing mode.
// Each function checks action.index against the list before using it. Just one of them changes the
// list, so on a delete the scope has to be worked out from the ids as they stood before the erase.
std::optional<std::string> scope_after(const std::vector<std::string>& ids,
                                       const std::optional<std::string>& scope,
                                       const LayerAction& action) {
  bool valid = action.index < ids.size();
  if ((action.kind == LayerActionKind::Scope || action.kind == LayerActionKind::Place) && valid)
    return ids[action.index];
  if (action.kind == LayerActionKind::Delete && valid && scope == ids[action.index])
    return std::nullopt;
  return scope;
}

std::optional<std::string> apply_layer_action(std::vector<Layer>& layers,
                                              const LayerAction& action) {
  const std::size_t i = action.index, n = layers.size();
  switch (action.kind) {
    case LayerActionKind::Changed:
      return action.label;
    case LayerActionKind::MoveUp:
      // Up means towards the end of the vector, which the layers tab draws first.
      if (i + 1 >= n) return std::nullopt;
      std::swap(layers[i], layers[i + 1]);
      return "Move layer up";
    case LayerActionKind::MoveDown:
      if (i == 0 || i >= n) return std::nullopt;
      std::swap(layers[i], layers[i - 1]);
      return "Move layer down";
    case LayerActionKind::Delete:
      if (i >= n) return std::nullopt;
      layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
      return "Delete layer";
    case LayerActionKind::AddMask:
      // A layer that already has a mask is refused, so its mask is not replaced by an empty one.
      if (i >= n || layers[i].mask) return std::nullopt;
      layers[i].mask = Mask{};
      return "Add layer mask";
    default:
      return std::nullopt;
  }
}

bool placing_after(const std::vector<Layer>& layers, bool placing, const LayerAction& action) {
  bool picture = action.index < layers.size() && layers[action.index].kind == LayerKind::Image;
  // Place on a picture switches placing on or off; on another kind of layer it ends placing.
  if (action.kind == LayerActionKind::Place) return picture && !placing;
  if (action.kind == LayerActionKind::Scope) return picture;
  return placing;
}

}  // namespace quenlory::layers_ui
