// The colour mixer's on-photo drag: the bands of the colour under the
// pointer, the values a vertical drag gives them, and the canvas handler.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;
struct Palette;
}  // namespace quenlory

namespace quenlory::hue_drag {

// Band index (0 red ... 7 magenta) and weight in (0.18, 1], heaviest first, at most two.
using Bands = std::vector<std::pair<int, double>>;

struct DragRecord {
  Bands bands;
  std::vector<double> start_values;
  float start_y = 0;
};

// r, g, b linear Rec.2020.
Bands bands_at(float r, float g, float b);
// (parameter name, whole value in -100..100) per band.
std::vector<std::pair<std::string, double>> drag_values(const Bands& bands,
                                                        const std::vector<double>& start_values,
                                                        char letter, bool fine, float distance);
// "orangeS +12 · yellowS +6".
std::string status_line(const std::vector<std::pair<std::string, double>>& values);

// The press at (u, v) of the photo, pointer at `y`: the drag record, or the
// "No color here" status when nothing coloured is under it.
bool start(QuenloryApp& app, float u, float v, float y);
// A drag frame with the pointer at `y`: writes the bands into the first hsl edit.
void drag_to(QuenloryApp& app, float y, bool fine);
void stop(QuenloryApp& app);

// Each frame while the mixer's drag property is set; `pic` is the photo on screen.
void handle_hue_drag(QuenloryApp& app, const edit::Box& pic, bool hovered, bool pressed,
                     bool active, bool released, const Palette& p);

}  // namespace quenlory::hue_drag
