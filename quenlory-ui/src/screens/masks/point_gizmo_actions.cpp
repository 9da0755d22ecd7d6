// Point parameters: reading and writing [x, y], the pick click and the drag
// of a puck, with one undo step at release.
#include <algorithm>
#include <cmath>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/screens/masks/point_gizmo.h"

namespace quenlory::point_gizmo {
namespace {

// Keeps point parameters in the recipe's edits as two fractions of the photo, and moves them by
// mouse. A press either places the point armed in point_target or takes hold of a puck in
// point_grab; drag then rewrites the point and release closes the move with one recipe step. Those
// two optionals in app.develop.masks carry the state between calls, so press has to come before
// drag and release. Stored values that aren't arrays starting with two numbers are passed over for
// the default.
std::optional<std::array<float, 2>> as_point(const JsonValue* v) {
  const JsonValue::Array* a = v ? v->as_array() : nullptr;
  if (!a || a->size() < 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return std::array<float, 2>{float((*a)[0].as_f64().value_or(0.5)),
                              float((*a)[1].as_f64().value_or(0.5))};
}

// The result can lie outside 0 to 1 when the pointer leaves the photo; set_point does the
// clamping.
std::array<float, 2> mapped(const edit::Box& photo, float x, float y) {
  return {(x - photo.x) / std::max(photo.w, 1.0f), (y - photo.y) / std::max(photo.h, 1.0f)};
}

// A NaN passes through std::clamp unchanged and JSON has no form for it, so it is stored as null.
// as_point then rejects the array and point_value uses its fallback.
JsonValue number(float v) { return std::isfinite(v) ? JsonValue(double(v)) : JsonValue(nullptr); }

}  // namespace

std::array<float, 2> point_value(const ParamMap& params, const std::string& name,
                                 const JsonValue& def) {
  if (auto p = as_point(params.find(name))) return *p;
  if (auto p = as_point(&def)) return *p;
  return {0.5f, 0.5f};
}

// Writes to the first edit of the tool, or appends a new edit if there is none. It asks for a
// render but records no undo step, which lets drag call it repeatedly; the caller must call
// mark_recipe_changed.
void set_point(QuenloryApp& app, const std::string& tool, const std::string& name,
               std::array<float, 2> point) {
  const JsonValue value(JsonValue::Array{number(std::clamp(point[0], 0.0f, 1.0f)),
                                         number(std::clamp(point[1], 0.0f, 1.0f))});
  for (Edit& e : app.recipe.edits)
    if (e.tool == tool) {
      e.params.set(name, value);
      app.rerender = true;
      return;
    }
  ParamMap params;
  params.set(name, value);
  app.recipe.edits.push_back(Edit::make(tool, std::move(params)));
  app.rerender = true;
}

std::vector<Puck> pucks(const QuenloryApp& app) {
  std::vector<Puck> out;
  for (const std::string& id : app.expanded_tools) {
    const ToolDef* def = tools::find_tool(id);
    if (!def) continue;
    // Takes the first edit of the tool, the same one set_point writes to, so a puck shows the
    // value a drag changes.
    const Edit* edit = nullptr;
    for (const Edit& e : app.recipe.edits)
      if (e.tool == id && !edit) edit = &e;
    for (const ParamDef& pd : def->params) {
      const auto* data = std::get_if<ParamDef::Data>(&pd.kind);
      if (!data || data->kind != DataKind::Point) continue;
      out.push_back({id, pd.name(), def->label, pd.label(),
                     point_value(edit ? edit->params : ParamMap{}, pd.name(), data->def)});
    }
  }
  return out;
}

// True means the press is used up. With a pick armed, a press outside the photo is used up too,
// and the pick stays armed.
bool press(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  MaskState& m = app.develop.masks;
  m.point_grab.reset();
  if (m.point_target) {
    if (!photo.contains(x, y)) return true;
    // This copies both strings, since the reset below destroys the pair they come from.
    const auto [tool, name] = *m.point_target;
    m.point_target.reset();
    set_point(app, tool, name, mapped(photo, x, y));
    app.mark_recipe_changed("Place point");
    return true;
  }
  // The reach is a square of 11 px each way, and the first match wins where pucks overlap. A point
  // at 0.25 on an 800 px wide photo starting at 100 sits at 400 and is caught from 389 to 411.
  for (const Puck& puck : pucks(app))
    if (std::abs(photo.x + puck.point[0] * photo.w - x) <= 11 &&
        std::abs(photo.y + puck.point[1] * photo.h - y) <= 11) {
      m.point_grab = std::pair{puck.tool, puck.name};
      return true;
    }
  return false;
}

void drag(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  const auto& grab = app.develop.masks.point_grab;
  if (grab) set_point(app, grab->first, grab->second, mapped(photo, x, y));
}

void release(QuenloryApp& app) {
  auto& grab = app.develop.masks.point_grab;
  if (!grab) return;
  const ToolDef* def = tools::find_tool(grab->first);
  // The label is copied before the reset, because grab->first is gone afterwards.
  const std::string label = def ? def->label : grab->first;
  grab.reset();
  app.mark_recipe_changed(label);
}

}  // namespace quenlory::point_gizmo
