// Brush painting on the photo: strokes into a brush part of the selected
// mask or into a tool's stroke list, the mapping of erase strokes to the
// source photo, the marks drawn back, and the brush bar.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "contract/mask.h"
#include "contract/recipe.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace stroke_overlay {

// The photo as shown against the source photo.
struct PhotoMap {
  Geometry geometry;
  uint32_t width = 1, height = 1;

  // Canvas pixels per unit of the source's longer side, for a shown width.
  double scale(float shown_width) const;
  // A stroke on the shown photo (fractions of the rectangle, size of its
  // longer side) in source terms.
  Stroke stroke_to_photo(const Stroke& stroke, const edit::Box& photo) const;
};
// The active photo's map: 1 × 1 and the default geometry without a photo.
PhotoMap photo_map(const QuenloryApp& app);

struct StrokePath {
  std::vector<std::array<float, 2>> points;  // canvas points
  float width = 2;
  bool erase = false;
};
std::vector<StrokePath> stroke_paths(const std::vector<Stroke>& strokes, const edit::Box& photo,
                                     const PhotoMap& map);
// Empties a computed erase result and its mask after its strokes changed.
void clear_stale_result(std::string_view tool, ParamMap& params);
// Appends strokes to the first erase edit (made when missing, enabled) and
// drops its result computed from the old strokes.
void append_erase_strokes(QuenloryApp& app, const std::vector<Stroke>& strokes);
// The erase tool's marks while they matter.
void draw_erase_marks(QuenloryApp& app, const edit::Box& photo, const Palette& p);

}  // namespace stroke_overlay

namespace stroke_paint {

// Appends the stroke to the list under `key`, or extends its last stroke.
void add_point(ParamMap& params, std::string_view key, bool new_stroke, const Stroke& stroke);
// The panel row of a stroke parameter; true when "Clear" emptied the list.
bool stroke_row(QuenloryApp& app, const std::string& tool, const std::string& key,
                const std::string& label, ParamMap& params, const Palette& p);
// "Clear": an empty list, and no result computed from the old strokes.
void clear_list(std::string_view tool, const std::string& key, ParamMap& params);
// Starts or stops painting into (tool, key).
void toggle_target(QuenloryApp& app, const std::string& tool, const std::string& key);

}  // namespace stroke_paint

namespace canvas_tools {

// The pointer went down on the canvas while brush mode is on.
void brush_press(QuenloryApp& app);
// One frame of the drag: a point at screen (x, y) when it is on the photo.
void brush_drag(QuenloryApp& app, const edit::Box& photo, float x, float y);
// The drag ended: one undo step under the target's label.
void brush_release(QuenloryApp& app);
// "Brush Mask", "Erase: marked", ...
std::string brush_label(const QuenloryApp& app);
// Cursor and brush bar; the bar's rectangle is kept out of painting.
void draw_brush(QuenloryApp& app, const edit::Box& canvas, const edit::Box& photo,
                const Palette& p);
// The brush bar's rectangle on the canvas.
edit::Box brush_bar_box(const edit::Box& canvas);

}  // namespace canvas_tools
}  // namespace quenlory
