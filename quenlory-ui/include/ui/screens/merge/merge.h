// The merge screen: the selected photos to merge, the mode's options, what
// will be made, and the start of the merge.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace screens {

// Texts of one merge mode.
struct MergeModeTexts {
  const char* tab;
  const char* panel_title;
  const char* strip_title;
  const char* strip_hint;
  const char* button;
  size_t limit;
};
const MergeModeTexts& merge_mode_texts(uint8_t mode);

// The rows of the RESULT box.
std::vector<std::pair<std::string, std::string>> merge_summary(uint8_t mode, uint8_t projection,
                                                               const std::string& photos_text);

// A card click: the photo leaves the merge or comes back.
void toggle_left_out(QuenloryApp& app, int64_t id);

void show_merge(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);

}  // namespace screens
}  // namespace quenlory
