// What the masks panel, the canvas pickers and brush painting keep across
// frames: the selected part, the copied mask, the armed pickers, the brush
// and a handle being dragged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "contract/json.h"
#include "contract/mask.h"

namespace quenlory {
namespace ai {
struct SamEmbedding;
}

// Clone and heal: the tool's values for new spots and the spot in hand.
struct CloneUiState {
  std::optional<size_t> selected;
  std::optional<size_t> dragging;               // a placed spot whose source follows the pointer
  std::optional<std::pair<size_t, bool>> grab;  // a handle: spot and whether its source
  double size = 0.06, softness = 60, opacity = 100;
  bool placing = false;
  bool heal = true;
  std::array<float, 2> press_at{};
  bool changed = false;
};

struct MaskState {
  std::optional<std::string> selected_part;
  std::optional<Mask> clipboard;  // kept across photos for the run
  bool color_pick_armed = false;
  bool object_pick_armed = false;
  bool erase_pick = false;  // clicks mark whole objects for the erase tool
  // The click-to-select embedding of one photo, reused by later clicks.
  std::optional<std::pair<int64_t, std::shared_ptr<const ai::SamEmbedding>>> sam_cache;
  // The brush: Paint or Erase, diameter as a fraction of the longer side.
  bool erase_mode = false;
  float size = 0.10f;
  float softness = 0.55f;
  float flow = 0.85f;
  // A tool's stroke list (tool id, parameter key); none paints into the mask.
  std::optional<std::pair<std::string, std::string>> stroke_target;
  bool new_stroke_due = false;  // the next point begins a stroke
  bool painting = false;        // a brush drag is under way
  int8_t gradient_grab = -1;    // the gradient handle being dragged
  CloneUiState clone;
  // Placing a sky or overlay: the tool, and its params when the drag began.
  std::optional<std::string> placing_asset;
  std::optional<JsonObject> place_start;
  std::array<float, 2> place_press{};
  bool place_moved = false;
  // A tool's point parameter (tool id, name): picked by the next click, or dragged.
  std::optional<std::pair<std::string, std::string>> point_target;
  std::optional<std::pair<std::string, std::string>> point_grab;
  // A crop handle drag: the handle, where it was pressed and the crop then.
  int8_t crop_grab = -1;
  std::array<float, 2> press_at{};
  std::array<float, 4> crop_start{};
};

}  // namespace quenlory
