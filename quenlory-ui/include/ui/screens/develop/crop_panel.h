// The crop and straighten panel: its state, the geometry setters behind its
// sliders and buttons, the ratio pills' rules and the texts it shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/recipe.h"
#include "ui/screens/develop/crop_math.h"

namespace quenlory::crop_panel {

inline constexpr std::array<std::string_view, 8> kRatios{"original", "free", "3:2",  "4:3",
                                                         "4:5",      "1:1",  "16:9", "5:7"};
inline constexpr std::array<std::string_view, 5> kGuides{"Thirds", "Golden ratio", "Diagonals",
                                                         "Grid", "No guides"};

struct CropState {
  std::optional<size_t> marked_suggestion;
  std::vector<crop_math::Suggestion> suggestions;
  std::string level_note;
  std::optional<Geometry> geometry_before;
  int guides = 0;  // kept when crop mode ends
  int overlay_drag = 0;
  bool ruler = false;
  bool searched = false;

  // Clears everything but the guide choice.
  void reset();
};

Geometry set_angle(const Geometry& g, uint32_t w, uint32_t h, float angle);
Geometry set_vertical(const Geometry& g, uint32_t w, uint32_t h, float value);
Geometry set_horizontal(const Geometry& g, uint32_t w, uint32_t h, float value);
Geometry set_stretch(const Geometry& g, uint32_t w, uint32_t h, float value);
Geometry flip_h(const Geometry& g);
Geometry flip_v(const Geometry& g);

struct RatioPill {
  bool selected = false;
  std::string text;
};
RatioPill ratio_pill(std::string_view id, const Geometry& g, uint32_t w, uint32_t h);

// "{} × {} px" of the crop in output pixels.
std::string output_size(const Geometry& g, uint32_t w, uint32_t h);
// The straight preview's size: at most 512 on the long side, 8 at least.
std::pair<uint32_t, uint32_t> preview_size(const Geometry& g, uint32_t w, uint32_t h);
// The render geometry of the straight preview.
Geometry preview_geometry(const Geometry& g, bool straight);

// The auto-level outcome: the new geometry (none when unchanged) and note.
struct LevelResult {
  std::optional<Geometry> geometry;
  std::string note;
};
LevelResult level_with(const Geometry& g, uint32_t w, uint32_t h, std::optional<float> tilt);

// "{ratio}  ·  {reason}", "original" shown as "Original".
std::string suggestion_text(const crop_math::Suggestion& s);
std::string_view empty_suggestions_text(bool searched);

}  // namespace quenlory::crop_panel
