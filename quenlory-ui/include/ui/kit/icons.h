// The interface's vector icons, stroked with the painter in one colour at any
// size, and the small frameless icon button.
#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

#include "ui/kit/response.h"

namespace quenlory::icons {

enum class Icon : uint8_t {
  Sun,
  Moon,
  Gear,
  Export,
  Import,
  Search,
  ChevronDown,
  ChevronUp,
  ChevronRight,
  ChevronLeft,
  ArrowLeft,
  Plus,
  Cross,
  Check,
  Flag,
  StarFilled,
  StarOutline,
  Folder,
  Picture,
  Clock,
  Heart,
  Sliders,
  Calendar,
  People,
  Copy,
  Clipboard,
  Trash,
  Crop,
  Brush,
  MaskDot,
  Undo,
  Redo,
  Reset,
  Sparkle,
  Eyedropper,
  Warning,
  Sort,
  More,
  Info,
  RotateLeft,
  RotateRight,
  Swap,
  UpDown,
};
inline constexpr uint8_t kIconCount = 43;
inline constexpr uint8_t kNoIcon = 255;

// Stroke width of an icon drawn at `size`.
float stroke_width(float size);

// Draws the icon into the rectangle, at its shorter side and centred.
void paint_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, Icon icon, ImU32 colour);

// A square of side size + 6 that senses clicks.
Response icon_button(Icon icon, ImU32 colour, bool selected, ImU32 selected_colour,
                     ImU32 hover_fill, float size);

std::vector<ImVec2> gear_outline(float cx, float cy, float r);
std::vector<ImVec2> moon_outline(float cx, float cy, float r);

}  // namespace quenlory::icons
