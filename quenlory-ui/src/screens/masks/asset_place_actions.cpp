// Placing skies and overlays by dragging on the photo, and the built-in
// sky objects' placement.
#include <algorithm>
#include <cmath>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/screens/masks/asset_picker.h"

namespace quenlory {

namespace asset_catalog {

// Adds a drag, given as fractions of the photo's width and height, to the two position parameters
// of the kind; other kinds are left alone. With a factor of 200, a quarter of the width moves x by
// 50, and the full width covers the whole range from -100 to 100.
void apply_place_drag(std::string_view kind, ParamMap& params, float dx, float dy) {
  struct Key {
    const char* name;
    double factor;
  };
  Key keys[2];
  if (kind == "overlay") {
    keys[0] = {"x", 200};
    keys[1] = {"y", 200};
  } else if (kind == "sky") {
    keys[0] = {"offsetX", 200};
    keys[1] = {"horizon", 285.7143};
  } else {
    return;
  }
  const float d[2] = {dx, dy};
  for (size_t i = 0; i < 2; ++i) {
    const JsonValue* v = params.find(keys[i].name);
    // A missing or non-numeric value counts as 0, so the drag then starts from the centre of the
    // range.
    const double now = v && v->is_number() ? v->as_f64().value_or(0) : 0;
    const double next = std::clamp(now + double(d[i]) * keys[i].factor, -100.0, 100.0);
    // Keeps one decimal: a sky drag of 0.1 downwards from 0 gives 28.57143, stored as 28.6.
    params.set(keys[i].name, JsonValue(std::round(next * 10) / 10));
  }
}

}  // namespace asset_catalog

namespace sky_objects {

// Sets blend, scale, position and sky for a listed object. A name outside the table gets only
// blend and sky, so its scale and position stay as they were.
void apply_object_defaults(std::string_view name, ParamMap& params) {
  struct Row {
    const char* name;
    const char* blend;
    double scale, x, y;
    bool sky;
  };
  static constexpr Row rows[] = {
      {"moon-full", "screen", 22, 45, -55, true},
      {"moon-half", "screen", 22, 45, -55, true},
      {"moon-crescent", "screen", 22, 50, -60, true},
      {"moon-rising", "screen", 30, -30, 20, true},
      {"planet-ringed", "screen", 40, 35, -50, true},
      {"planet-giant", "screen", 30, -40, -50, true},
      {"comet", "screen", 80, 0, -35, true},
      {"meteor", "screen", 70, 10, -45, true},
      {"lightning-bolt", "screen", 70, 20, -15, true},
      {"lightning-wide", "screen", 100, 0, -40, true},
      {"rainbow", "screen", 100, 0, 0, false},
      {"rainbow-double", "screen", 100, 0, 0, false},
      {"aurora-curtain", "screen", 100, 0, -30, true},
      {"birds-gulls", "multiply", 60, 0, -40, true},
      {"birds-geese", "multiply", 60, 20, -50, true},
      {"birds-flock", "multiply", 80, 0, -45, true},
      {"cloud-puff", "screen", 70, 0, -45, true},
      {"cloud-wisp", "screen", 90, 0, -50, true},
  };
  for (const Row& r : rows)
    if (r.name == name) {
      params.set("blend", JsonValue(std::string(r.blend)));
      params.set("scale", JsonValue(r.scale));
      params.set("x", JsonValue(r.x));
      params.set("y", JsonValue(r.y));
      params.set("sky", JsonValue(r.sky));
      return;
    }
  params.set("blend", JsonValue(std::string("screen")));
  params.set("sky", JsonValue(false));
}

}  // namespace sky_objects

namespace asset_picker {
namespace {

// Returns the first edit of the tool, or null. The pointer must not be kept across adding or
// removing edits.
Edit* edit_of(QuenloryApp& app, const std::string& tool) {
  for (Edit& e : app.recipe.edits)
    if (e.tool == tool) return &e;
  return nullptr;
}

}  // namespace

// Stores the parameters as they are at the press, or the tool's defaults when it has no edit yet.
// No edit is created until the pointer moves.
void place_press(QuenloryApp& app, float x, float y) {
  MaskState& m = app.develop.masks;
  if (!m.placing_asset) return;
  const Edit* e = edit_of(app, *m.placing_asset);
  m.place_start = e ? e->params : tools::defaults(*m.placing_asset);
  m.place_press = {x, y};
  m.place_moved = false;
}

void place_drag(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  MaskState& m = app.develop.masks;
  if (!m.placing_asset || !m.place_start) return;
  // Each step starts again from the stored parameters and uses the whole distance since the press.
  // Rounding therefore does not add up, and a drag past the limit of 100 follows the pointer again
  // as soon as it comes back.
  ParamMap params = *m.place_start;
  asset_catalog::apply_place_drag(*m.placing_asset, params,
                                  (x - m.place_press[0]) / std::max(photo.w, 1.0f),
                                  (y - m.place_press[1]) / std::max(photo.h, 1.0f));
  Edit* e = edit_of(app, *m.placing_asset);
  if (!e) {
    app.recipe.edits.push_back(Edit::make(*m.placing_asset, std::move(params)));
  } else {
    e->params = std::move(params);
    // Dragging a switched-off edit turns it on, so the movement shows.
    e->enabled = true;
  }
  m.place_moved = true;
  app.rerender = true;
}

void place_release(QuenloryApp& app) {
  MaskState& m = app.develop.masks;
  if (!m.placing_asset || !m.place_start) return;
  // Dropping the start makes place_drag ignore movement until the next press.
  m.place_start.reset();
  // The recipe is marked once per drag, here, and not at all for a click without movement.
  if (!m.place_moved) return;
  const ToolDef* def = tools::find_tool(*m.placing_asset);
  app.mark_recipe_changed(def ? def->label : "Place");
}

}  // namespace asset_picker
}  // namespace quenlory
