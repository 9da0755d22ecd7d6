// Crop handle drags measured from the press, and the ruler's straightening.
#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/screens/develop/crop_math.h"
#include "ui/screens/develop/crop_panel.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/masks/crop_overlay.h"

namespace quenlory::crop_overlay {

// Handles the pointer gestures of cropping: dragging the frame or its handles, and drawing a ruler
// line to straighten the photo. press records the starting point, the grabbed handle and the crop
// as it was; move works out a new crop from those; release ends the gesture and reports it. The
// handles are known by their index in this table, which grab_at returns, so its tests must keep
// the same order. Each dx and dy names the side that moves: -1 for left or top, 1 for right or
// bottom, and 0, 0 for the whole frame.
const std::array<CropHandle, 9>& crop_handles() {
  static const std::array<CropHandle, 9> table{{{"move", 0, 0},
                                                {"l", -1, 0},
                                                {"r", 1, 0},
                                                {"t", 0, -1},
                                                {"b", 0, 1},
                                                {"tl", -1, -1},
                                                {"tr", 1, -1},
                                                {"bl", -1, 1},
                                                {"br", 1, 1}}};
  return table;
}

// Returns an index into crop_handles, or -1 for no hit. The areas reach outside the frame, by 6
// pixels at the edges and 8 at the corners.
int grab_at(const edit::Box& c, float x, float y) {
  const float l = c.x, t = c.y, r = c.x + c.w, b = c.y + c.h;
  const auto in = [&](float x0, float x1, float y0, float y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
  };
  const bool hits[9] = {in(l + 8, r - 8, t + 8, b - 8), in(l - 6, l + 6, t + 8, b - 8),
                        in(r - 6, r + 6, t + 8, b - 8), in(l + 8, r - 8, t - 6, t + 6),
                        in(l + 8, r - 8, b - 6, b + 6), in(l - 8, l + 8, t - 8, t + 8),
                        in(r - 8, r + 8, t - 8, t + 8), in(l - 8, l + 8, b - 8, b + 8),
                        in(r - 8, r + 8, b - 8, b + 8)};
  // Goes from the corners down to the inside, so on a small frame, where areas overlap, a corner
  // wins over an edge.
  for (int i = 8; i >= 0; --i)
    if (hits[i]) return i;
  return -1;
}

edit::Box crop_box(const QuenloryApp& app, const edit::Box& photo) {
  const auto& c = app.recipe.geometry.crop;
  return {photo.x + c[0] * photo.w, photo.y + c[1] * photo.h, c[2] * photo.w, c[3] * photo.h};
}

// Gives the turn from the nearest horizontal or vertical, above -45 and up to 45 degrees. A line
// of 100 across and 5 down gives 2.86, and so does the same line drawn backwards: -177.14 leaves
// -87.14, plus 90. A line at 80 degrees gives -10.
float ruler_turn(std::array<float, 2> a, std::array<float, 2> b) {
  const double deg = std::atan2(double(b[1] - a[1]), double(b[0] - a[0])) * 57.29578;
  double r = std::fmod(deg, 90.0);
  if (r < 0) r += 90;
  if (r > 45) r -= 90;
  return float(r);
}

void press(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  MaskState& m = app.develop.masks;
  m.press_at = {x, y};
  m.crop_grab = -1;
  // With the ruler on, only the starting point is kept; crop_grab stays -1, so move does nothing.
  if (app.develop.crop.ruler) return;
  m.crop_grab = int8_t(grab_at(crop_box(app, photo), x, y));
  const auto& c = app.recipe.geometry.crop;
  m.crop_start = {c[0], c[1], c[2], c[3]};
}

void move(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  MaskState& m = app.develop.masks;
  const auto size = crop_panel::source_size(app);
  if (m.crop_grab < 0 || !size) return;
  // The distance is taken from the press and applied to crop_start, not to the last crop, so
  // limits met on the way don't add up. 50 pixels on a photo 1000 wide make 0.05.
  const float dx = (x - m.press_at[0]) / std::max(photo.w, 1.0f);
  const float dy = (y - m.press_at[1]) / std::max(photo.h, 1.0f);
  const CropHandle& h = crop_handles()[size_t(m.crop_grab)];
  const Geometry& g = app.recipe.geometry;
  const auto [w, ht] = *size;
  const crop_math::Rect next =
      h.dx == 0 && h.dy == 0 ? crop_math::move_crop(g, w, ht, m.crop_start, dx, dy)
                             : crop_math::size_crop(g, w, ht, m.crop_start, h.dx, h.dy, dx, dy);
  app.recipe.geometry.crop = {next[0], next[1], next[2], next[3]};
  app.rerender = true;
}

void release(QuenloryApp& app, float x, float y) {
  MaskState& m = app.develop.masks;
  if (app.develop.crop.ruler) {
    // A line of 10 pixels or less is too short to give a direction; the ruler stays on for another
    // try.
    if (std::hypot(x - m.press_at[0], y - m.press_at[1]) <= 10) return;
    app.develop.crop.ruler = false;
    const auto size = crop_panel::source_size(app);
    if (!size) return;
    const Geometry& g = app.recipe.geometry;
    // The turn adds to the present angle within 45 degrees either way: 43 plus 5 ends at 45.
    const float angle = std::clamp(g.angle + ruler_turn(m.press_at, {x, y}), -45.0f, 45.0f);
    crop_panel::store_geometry(app, crop_panel::set_angle(g, size->first, size->second, angle),
                               "Straighten");
    return;
  }
  // Without a grab there is nothing to report. With one, the whole drag is reported once, here,
  // while move only asks for rendering.
  if (m.crop_grab < 0) return;
  m.crop_grab = -1;
  app.mark_recipe_changed("Crop");
}

}  // namespace quenlory::crop_overlay
