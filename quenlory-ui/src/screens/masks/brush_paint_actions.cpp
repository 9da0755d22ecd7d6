// Brush strokes from pointer drags: into a brush part of the selected mask
// or a tool's stroke list, erase strokes in source coordinates, and the
// stale erase result.
#include <algorithm>
#include <cmath>

#include "contract/recipe_json.h"
#include "contract/tools.h"
#include "engine/geometry.h"
#include "ui/app/app.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/masks_ui.h"

namespace quenlory {

namespace stroke_overlay {

// Gives the length, in shown pixels, that the source's longer side would have at the current zoom.
// With a 6000 by 4000 source, a crop width of 0.5 and 900 shown, c is 3000, so the result is 900 /
// 3000 * 6000 = 1800. After an odd number of quarter turns the shown width runs along the source
// height.
double PhotoMap::scale(float shown_width) const {
  const double n = geometry.quarter % 2 == 1 ? height : width;
  const double c = std::max(std::round(double(geometry.crop[2]) * n), 1.0);
  return double(shown_width) / c * double(std::max(width, height));
}

// Converts a stroke from the shown, cropped photo to the uncropped source, so it stays on the same
// spot when the crop changes. Points with fewer than two numbers are passed through as they are.
Stroke PhotoMap::stroke_to_photo(const Stroke& stroke, const edit::Box& photo) const {
  Stroke out = stroke;
  for (auto& pt : out.points)
    if (pt.size() >= 2) {
      const auto [x, y] = geometry::out_to_source(geometry, width, height, pt[0], pt[1]);
      pt[0] = x;
      pt[1] = y;
    }
  // Size is a fraction of the longer side, so it is rescaled to keep the same width on screen: 0.1
  // of a 900 wide photo is 90 pixels, which is 0.05 at a scale of 1800. The tiny minimum keeps the
  // division from hitting zero.
  out.size =
      float(double(stroke.size) * std::max(photo.w, photo.h) / std::max(scale(photo.w), 0.000001));
  return out;
}

// Takes the source size from the photo's record when both sides are known, otherwise from the
// loaded texture. With neither, or without an active photo, the map keeps its default size.
PhotoMap photo_map(const QuenloryApp& app) {
  PhotoMap map;
  if (!app.active_photo) return map;
  map.geometry = app.recipe.geometry;
  if (const Photo* rec = app.active_record(); rec && rec->width && rec->height) {
    map.width = rec->width;
    map.height = rec->height;
  } else if (app.src_tex) {
    map.width = std::max(app.src_tex->width, 1u);
    map.height = std::max(app.src_tex->height, 1u);
  }
  return map;
}

// The way back from stroke_to_photo: source points become screen positions under the current crop.
// Empty strokes are dropped, but one whose points are all too short still yields a path without
// points, which the caller must expect.
std::vector<StrokePath> stroke_paths(const std::vector<Stroke>& strokes, const edit::Box& photo,
                                     const PhotoMap& map) {
  std::vector<StrokePath> out;
  const double k = map.scale(photo.w);
  for (const Stroke& s : strokes) {
    if (s.points.empty()) continue;
    StrokePath path;
    for (const auto& pt : s.points) {
      if (pt.size() < 2) continue;
      const auto [u, v] =
          geometry::source_to_out(map.geometry, map.width, map.height, pt[0], pt[1]);
      path.points.push_back({photo.x + photo.w * u, photo.y + photo.h * v});
    }
    // Lines never get thinner than 2 pixels, so small strokes stay visible when zoomed out.
    path.width = float(std::max(double(s.size) * k, 2.0));
    path.erase = s.erase.value_or(false);
    out.push_back(std::move(path));
  }
  return out;
}

// Empties the erase tool's stored outcome, which no longer matches once its strokes change. Keys
// that are missing or hold something other than text are left alone, and other tools are not
// touched.
void clear_stale_result(std::string_view tool, ParamMap& params) {
  if (tool != "erase") return;
  for (const char* key : {"result", "maskAsset"}) {
    JsonValue* v = params.find(key);
    if (v && v->as_string() && !v->as_string()->empty()) *v = JsonValue(std::string());
  }
}

void append_erase_strokes(QuenloryApp& app, const std::vector<Stroke>& strokes) {
  auto it = std::find_if(app.recipe.edits.begin(), app.recipe.edits.end(),
                         [](const Edit& e) { return e.tool == "erase"; });
  if (it == app.recipe.edits.end()) {
    app.recipe.edits.push_back(Edit::make("erase", tools::defaults("erase")));
    // The old iterator may be invalid after push_back, so the new last element is fetched again.
    it = app.recipe.edits.end() - 1;
  }
  it->enabled = true;
  JsonValue* list = it->params.find("strokes");
  // A missing or malformed list is replaced by an empty one, then looked up again because set may
  // have stored a new value.
  if (!list || !list->is_array()) {
    it->params.set("strokes", JsonValue(JsonValue::Array{}));
    list = it->params.find("strokes");
  }
  for (const Stroke& s : strokes) list->as_array()->push_back(recipe_json::stroke_value(s));
  clear_stale_result("erase", it->params);
}

}  // namespace stroke_overlay

namespace stroke_paint {

// Adds either a whole stroke or only its points to the last stroke in the list. In the second case
// the size, softness and flow stored with the first point stay in force.
void add_point(ParamMap& params, std::string_view key, bool new_stroke, const Stroke& stroke) {
  JsonValue* list = params.find(key);
  if (!list || !list->is_array()) {
    params.set(std::string(key), JsonValue(JsonValue::Array{}));
    list = params.find(key);
  }
  JsonValue::Array& items = *list->as_array();
  if (!new_stroke && !items.empty()) {
    if (JsonObject* last = items.back().as_object()) {
      if (JsonValue* points = last->find("points"); points && points->is_array()) {
        for (const auto& pt : stroke.points) {
          if (pt.size() < 2) continue;
          JsonValue::Array xy(2);
          xy[0] = JsonValue(double(pt[0]));
          xy[1] = JsonValue(double(pt[1]));
          points->as_array()->emplace_back(std::move(xy));
        }
        return;
      }
    }
  }
  // Reached for a new stroke, for an empty list, and when the last entry has no usable points
  // array, so the points are never dropped for want of a stroke to join.
  items.push_back(recipe_json::stroke_value(stroke));
}

void clear_list(std::string_view tool, const std::string& key, ParamMap& params) {
  params.set(key, JsonValue(JsonValue::Array{}));
  // The erased picture goes with its strokes, as an export would see it.
  stroke_overlay::clear_stale_result(tool, params);
}

// Pressing the active target switches the brush off; pressing another one moves the brush straight
// over to it. Both the tool and the key must match, as one tool can have several stroke lists.
void toggle_target(QuenloryApp& app, const std::string& tool, const std::string& key) {
  MaskState& m = app.develop.masks;
  const bool active = app.brush_mode && m.stroke_target && m.stroke_target->first == tool &&
                      m.stroke_target->second == key;
  if (active) {
    app.brush_mode = false;
    m.stroke_target.reset();
    return;
  }
  m.stroke_target = std::make_pair(tool, key);
  m.erase_pick = false;
  app.brush_mode = true;
  if (app.crop_mode) crop_panel::leave_crop(app, true);
  app.rerender = true;
}

}  // namespace stroke_paint

namespace canvas_tools {

// Only arms the drag. Nothing enters the recipe until brush_drag meets a point on the photo.
void brush_press(QuenloryApp& app) {
  app.develop.masks.new_stroke_due = true;
  app.develop.masks.painting = true;
}

void brush_drag(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  MaskState& m = app.develop.masks;
  // Points off the photo are skipped without ending the stroke, so a drag that leaves and comes
  // back goes on in the same one.
  if (!m.painting || !photo.contains(x, y)) return;
  const float u = std::clamp((x - photo.x) / std::max(photo.w, 1.0f), 0.0f, 1.0f);
  const float v = std::clamp((y - photo.y) / std::max(photo.h, 1.0f), 0.0f, 1.0f);
  // Each drag begins its own stroke at its first point on the photo.
  const bool first = m.new_stroke_due;
  // Cleared only after a point has landed on the photo; brush_release reads this flag to tell
  // whether anything was painted.
  m.new_stroke_due = false;
  Stroke stroke;
  stroke.points = {{u, v}};
  stroke.size = m.size;
  stroke.softness = m.softness;
  stroke.flow = m.flow;
  if (m.erase_mode) stroke.erase = true;
  if (m.stroke_target) {
    const auto& [tool, key] = *m.stroke_target;
    // Only erase strokes are kept in source coordinates; the others stay relative to the photo as
    // shown. Both position and size are converted before storing.
    if (tool == "erase") stroke = stroke_overlay::photo_map(app).stroke_to_photo(stroke, photo);
    auto it = std::find_if(app.recipe.edits.begin(), app.recipe.edits.end(),
                           [&](const Edit& e) { return e.tool == tool; });
    if (it == app.recipe.edits.end()) {
      app.recipe.edits.push_back(Edit::make(tool, tools::defaults(tool)));
      it = app.recipe.edits.end() - 1;
    }
    it->enabled = true;
    stroke_paint::add_point(it->params, key, first, stroke);
    stroke_overlay::clear_stale_result(tool, it->params);
  } else {
    Mask& mask = masks_ui::target_mask_mut(app);
    MaskNode* node = nullptr;
    // A selected brush part takes the paint. Failing that, the loop below runs without a break and
    // so ends on the last brush part of the mask; a new part is added only if there is none.
    for (MaskNode& n : mask.nodes)
      if (m.selected_part && n.id == *m.selected_part &&
          std::holds_alternative<MaskShape::Brush>(n.shape.v))
        node = &n;
    if (!node)
      for (MaskNode& n : mask.nodes)
        if (std::holds_alternative<MaskShape::Brush>(n.shape.v)) node = &n;
    if (!node) {
      masks_ui::Choice brush{MaskShape{MaskShape::Brush{}}, "Brush", false};
      mask.nodes.push_back(masks_ui::new_node(brush, MaskOp::Add));
      node = &mask.nodes.back();
    }
    auto& strokes = std::get<MaskShape::Brush>(node->shape.v).strokes;
    // Later points join the last stroke and leave its settings alone, so each stroke has one size,
    // softness and flow.
    if (first || strokes.empty())
      strokes.push_back(std::move(stroke));
    else
      strokes.back().points.push_back({u, v});
  }
  app.rerender = true;
}

// Names the step for the recipe change. Any target other than background and erase is labelled as
// dodge and burn, where the key "dark" means darken and every other key lighten.
std::string brush_label(const QuenloryApp& app) {
  const auto& t = app.develop.masks.stroke_target;
  if (!t) return "Brush Mask";
  if (t->first == "background") return "Background: marked";
  if (t->first == "erase") return "Erase: marked";
  return t->second == "dark" ? "Dodge and burn: darken" : "Dodge and burn: lighten";
}

void brush_release(QuenloryApp& app) {
  MaskState& m = app.develop.masks;
  // A release without a press before it does nothing.
  if (!m.painting) return;
  m.painting = false;
  // A drag that never reached the photo changed nothing.
  if (m.new_stroke_due) return;
  m.new_stroke_due = false;
  // The change is marked once, after the whole stroke, while the drag itself only asks for a new
  // rendering.
  app.mark_recipe_changed(brush_label(app));
}

}  // namespace canvas_tools
}  // namespace quenlory
