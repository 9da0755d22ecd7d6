// Clone and heal spots: the records in the clone edit, placing a spot with
// its source beside it, and the drags of targets and sources.
#include <algorithm>
#include <cmath>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/masks/clone_ui.h"

namespace quenlory::clone_ui {
namespace {

// Keeps the clone and heal spots as JSON in the recipe's first clone edit and changes them from
// pointer input. Each change takes a copy of the list with spots_of, edits it and writes it back
// through store, which also enables the edit and asks for a new render. A gesture runs press,
// drag, release: press chooses between grabbing a spot and placing one, drag moves what press
// recorded, and release reports the change once for the whole gesture. Positions are fractions of
// the photo box, and non-finite numbers are stored as null.
JsonValue number(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr); }

// The clamp lets NaN through, number then stores null, and spot_point reads that back as 0.5.
JsonValue pair(std::array<float, 2> p) {
  return JsonValue(
      JsonValue::Array{number(std::clamp(p[0], 0.0f, 1.0f)), number(std::clamp(p[1], 0.0f, 1.0f))});
}

std::array<float, 2> normalised(const edit::Box& photo, float x, float y) {
  return {std::clamp((x - photo.x) / std::max(photo.w, 1.0f), 0.0f, 1.0f),
          std::clamp((y - photo.y) / std::max(photo.h, 1.0f), 0.0f, 1.0f)};
}

// Writes the list back into the clone edit: enabled, rendered again.
void store(QuenloryApp& app, JsonValue::Array spots) {
  Edit& e = clone_edit(app);
  e.params.set("spots", JsonValue(std::move(spots)));
  e.enabled = true;
  app.rerender = true;
}

}  // namespace

// Positions are clamped to 0 to 1 by pair, but size, softness and opacity are stored as given.
JsonValue new_spot(bool heal, std::array<float, 2> to, std::array<float, 2> from, double size,
                   double softness, double opacity) {
  JsonObject o;
  o.set("from", pair(from));
  o.set("mode", JsonValue(std::string(heal ? "heal" : "clone")));
  o.set("opacity", number(opacity));
  o.set("size", number(size));
  o.set("softness", number(softness));
  o.set("to", pair(to));
  return JsonValue(std::move(o));
}

// Each coordinate falls back to 0.5 by itself: [0.2] reads as 0.2, 0.5, and a spot that is no
// object reads as the centre.
std::array<float, 2> spot_point(const JsonValue& spot, std::string_view key) {
  std::array<float, 2> out{0.5f, 0.5f};
  const JsonObject* o = spot.as_object();
  const JsonValue* v = o ? o->find(key) : nullptr;
  const JsonValue::Array* a = v ? v->as_array() : nullptr;
  if (!a) return out;
  for (size_t i = 0; i < 2 && i < a->size(); ++i)
    if (auto f = (*a)[i].as_f64(); f && (*a)[i].is_number()) out[i] = float(*f);
  return out;
}

double spot_size(const JsonValue& spot) {
  const JsonObject* o = spot.as_object();
  const JsonValue* v = o ? o->find("size") : nullptr;
  return v && v->is_number() ? v->as_f64().value_or(0.05) : 0.05;
}

// Only the exact text "clone" means clone; a missing or unknown mode counts as heal.
bool spot_heals(const JsonValue& spot) {
  const JsonObject* o = spot.as_object();
  const JsonValue* v = o ? o->find("mode") : nullptr;
  return !(v && v->as_string() && *v->as_string() == "clone");
}

// Returns a copy, so changes to it reach the recipe only through store. Only the first clone edit
// is looked at, the same one clone_edit returns.
JsonValue::Array spots_of(const Recipe& recipe) {
  for (const Edit& e : recipe.edits)
    if (e.tool == "clone") {
      const JsonValue* v = e.params.find("spots");
      return v && v->as_array() ? *v->as_array() : JsonValue::Array{};
    }
  return {};
}

// Adds the edit when there is none, so a mere lookup should use spots_of. Don't hold the reference
// while the edit list changes.
Edit& clone_edit(QuenloryApp& app) {
  for (Edit& e : app.recipe.edits)
    if (e.tool == "clone") return e;
  app.recipe.edits.push_back(Edit::make("clone", {}));
  return app.recipe.edits.back();
}

void add_spot(QuenloryApp& app, std::array<float, 2> point, float aspect) {
  CloneUiState& s = app.develop.masks.clone;
  // The source starts beside the target, towards the middle. Size 0.05 at aspect 1.5 gives 0.105,
  // so a target at x 0.3 gets its source at 0.405 and one at 0.7 at 0.595.
  const float offset = float(1.4 * s.size * std::max(aspect, 1.0f));
  const float fx = std::clamp(point[0] < 0.5f ? point[0] + offset : point[0] - offset, 0.0f, 1.0f);
  JsonValue::Array spots = spots_of(app.recipe);
  spots.push_back(new_spot(s.heal, point, {fx, point[1]}, s.size, s.softness, s.opacity));
  // Selecting the new spot also tells press which index to drag.
  s.selected = spots.size() - 1;
  store(app, std::move(spots));
}

void move_spot(QuenloryApp& app, size_t i, bool source, std::array<float, 2> point) {
  JsonValue::Array spots = spots_of(app.recipe);
  if (i >= spots.size()) return;
  // An entry that is no object cannot take a key, so it is first replaced by a default heal spot.
  if (!spots[i].as_object()) {
    const CloneUiState& s = app.develop.masks.clone;
    spots[i] = new_spot(true, {0.5f, 0.5f}, {0.5f, 0.5f}, 0.05, s.softness, s.opacity);
  }
  spots[i].as_object()->set(source ? "from" : "to", pair(point));
  store(app, std::move(spots));
}

void press(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  CloneUiState& s = app.develop.masks.clone;
  s.grab.reset();
  s.dragging.reset();
  s.press_at = {x, y};
  const JsonValue::Array spots = spots_of(app.recipe);
  if (s.selected && *s.selected >= spots.size()) s.selected.reset();
  // The hit area is a square reaching 9 pixels each way from the point, whatever the spot's size.
  const auto near = [&](std::array<float, 2> p) {
    return std::abs(photo.x + p[0] * photo.w - x) <= 9 &&
           std::abs(photo.y + p[1] * photo.h - y) <= 9;
  };
  // The selected spot's source is tested first, so it can still be grabbed where it lies over a
  // target.
  if (s.selected && near(spot_point(spots[*s.selected], "from"))) {
    s.grab = std::pair{*s.selected, true};
    return;
  }
  // Where targets overlap, the earliest in the list wins.
  for (size_t i = 0; i < spots.size(); ++i)
    if (near(spot_point(spots[i], "to"))) {
      s.selected = i;
      s.grab = std::pair{i, false};
      return;
    }
  if (!s.placing || !photo.contains(x, y)) return;
  add_spot(app, normalised(photo, x, y), std::max(photo.w, 1.0f) / std::max(photo.h, 1.0f));
  // A new spot uses dragging, not grab, so that drag can tell placing from moving and wait for a
  // real movement.
  s.dragging = *s.selected;
  s.changed = true;
}

void drag(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  CloneUiState& s = app.develop.masks.clone;
  // A grabbed point follows at once. After placing, the source moves only once the pointer is more
  // than 6 pixels from the press, so a plain click keeps the automatic source; changed is already
  // set by then.
  if (s.grab) {
    move_spot(app, s.grab->first, s.grab->second, normalised(photo, x, y));
    s.changed = true;
  } else if (s.dragging && std::hypot(x - s.press_at[0], y - s.press_at[1]) > 6) {
    move_spot(app, *s.dragging, true, normalised(photo, x, y));
  }
}

void release(QuenloryApp& app) {
  CloneUiState& s = app.develop.masks.clone;
  s.grab.reset();
  s.dragging.reset();
  // A press that only selected a spot leaves changed false and records nothing.
  if (!s.changed) return;
  s.changed = false;
  app.mark_recipe_changed(s.heal ? "Heal a spot" : "Clone a spot");
}

// Ends the other canvas tools. This must happen when placing begins, because clone_row switches
// placing off whenever it finds one of several of them active.
void start_placing(QuenloryApp& app) {
  app.brush_mode = false;
  app.develop.masks.stroke_target.reset();
  app.develop.masks.color_pick_armed = false;
  app.develop.masks.object_pick_armed = false;
  app.develop.masks.erase_pick = false;
  app.develop.wb_eyedropper = false;
  app.develop.hue_drag.reset();
  app.develop.placing_layer = false;
  if (app.crop_mode) crop_panel::leave_crop(app, true);
}

}  // namespace quenlory::clone_ui
