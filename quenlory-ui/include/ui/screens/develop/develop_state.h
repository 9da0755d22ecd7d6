// What the develop screen keeps across frames beyond the shell's view state:
// the crop panel's state, the tools panel's search, the layer the tools
// edit, placing, the pointer's colour and the armed picking tools.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "codecs/lensfun.h"

#include "ui/screens/develop/auto_tone.h"
#include "ui/screens/develop/crop_panel.h"
#include "ui/screens/develop/hue_drag.h"
#include "ui/screens/masks/asset_picker.h"
#include "ui/screens/masks/mask_state.h"

namespace quenlory {

struct DevelopState {
  crop_panel::CropState crop;
  std::string tool_search;
  std::optional<std::string> tools_layer;  // the layer whose edits the tools change
  bool placing_layer = false;
  int8_t layer_grab = -1;
  std::optional<std::array<float, 3>> probe;  // display colour under the pointer
  float fit_percent = 0;
  bool wb_eyedropper = false;
  std::optional<char> hue_drag;                                // 'H', 'S' or 'L'
  std::optional<::quenlory::hue_drag::DragRecord> hue_record;  // from the press to the release
  auto_tone::Base auto_base;  // the active photo unedited, for "Auto"
  std::string command_text;   // the Coach tab's command box
  std::string lens_note;      // said after a lens profile was applied
  // The lens profile of a photo, matched once.
  std::optional<std::pair<std::optional<int64_t>, std::optional<lensfun::LensMatch>>> lens_match;
  MaskState masks;
  AssetThumbs asset_thumbs;
};

}  // namespace quenlory
