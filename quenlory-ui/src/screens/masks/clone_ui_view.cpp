// Drawing the clone and heal spots on the photo, and the tool's panel row.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/clone_ui.h"

namespace quenlory::clone_ui {
namespace {

using theme::col;
using theme::Family;

// Draws the spots over the photo and builds the tool's panel row, both working on the selection
// and settings in CloneUiState. The canvas side passes pointer events to press, drag and release
// first and then reads the list again, so it draws the result of the same frame. The panel side
// edits a copy of the list from its params and writes it back only after a change. A spot's size
// is its diameter as a fraction of the photo's longer side: 0.05 on 1000 by 600 gives a radius of
// 25 pixels, and 3 is the least drawn.
float radius(const edit::Box& photo, double size) {
  return std::max(float(0.5 * size * std::max(photo.w, photo.h)), 3.0f);
}

// Dashes of 4 pixels with gaps of 3, the last cut at the end: a length of 10 gives 0 to 4 and 7 to
// 10. Equal points return early, as the direction would divide by zero.
void dashed(ImDrawList* d, ImVec2 a, ImVec2 b, ImU32 c) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  if (len <= 0) return;
  const ImVec2 dir((b.x - a.x) / len, (b.y - a.y) / len);
  for (float t = 0; t < len; t += 7) {
    const float e = std::min(t + 4, len);
    d->AddLine(ImVec2(a.x + dir.x * t, a.y + dir.y * t), ImVec2(a.x + dir.x * e, a.y + dir.y * e),
               c, 1);
  }
}

}  // namespace

bool handle_clone_gizmos(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                         const Palette& p) {
  // With the clone tool folded away, its spots are neither drawn nor grabbed, and the pointer goes
  // on to the next tool.
  if (!app.expanded_tools.count("clone")) return false;
  CloneUiState& s = app.develop.masks.clone;
  if (ptr.pressed) press(app, photo, ptr.x, ptr.y);
  if (ptr.held && (ptr.dx != 0 || ptr.dy != 0)) drag(app, photo, ptr.x, ptr.y);
  if (ptr.released) release(app);
  const JsonValue::Array spots = spots_of(app.recipe);
  // The selection is an index, and the list may have become shorter since it was set; a stale one
  // would read past the end.
  if (s.selected && *s.selected >= spots.size()) s.selected.reset();
  ImDrawList* d = ImGui::GetWindowDrawList();
  // Circles near the border reach beyond the photo, so drawing is clipped to it until PopClipRect.
  d->PushClipRect(ImVec2(photo.x, photo.y), ImVec2(photo.x + photo.w, photo.y + photo.h), true);
  const auto at = [&](std::array<float, 2> q) {
    return ImVec2(photo.x + q[0] * photo.w, photo.y + q[1] * photo.h);
  };
  for (size_t i = 0; i < spots.size(); ++i) {
    const float r = radius(photo, spot_size(spots[i]));
    const ImVec2 to = at(spot_point(spots[i], "to"));
    const bool sel = s.selected == i;
    // The wider dark ring beneath keeps the light one visible on bright photos.
    d->AddCircle(to, r, IM_COL32(0, 0, 0, 102), 0, 3);
    d->AddCircle(to, r, sel ? IM_COL32_WHITE : IM_COL32(255, 255, 255, 140), 0, 1.5f);
    // Only the selected spot shows its source and the line to its target.
    if (!sel) continue;
    const ImVec2 from = at(spot_point(spots[i], "from"));
    d->AddCircle(from, r, col(p.accent), 0, 1);
    dashed(d, from, to, col(p.accent));
    d->AddCircleFilled(from, 4, col(p.accent));
  }
  if (s.placing && ptr.hovered && photo.contains(ptr.x, ptr.y))
    d->AddCircle(ImVec2(ptr.x, ptr.y), radius(photo, s.size), col(p.text), 0, 1);
  d->PopClipRect();
  // While placing, the tool claims the pointer even when idle; otherwise only a grabbed spot does,
  // so presses that hit nothing reach the later gizmos.
  return s.placing || s.grab.has_value();
}

// Returns true only if it wrote to params; changing the tool's own settings with no spot selected
// returns false.
bool clone_row(QuenloryApp& app, ParamMap& params, const Palette& p) {
  CloneUiState& s = app.develop.masks.clone;
  const JsonValue* v = params.find("spots");
  JsonValue::Array spots = v && v->as_array() ? *v->as_array() : JsonValue::Array{};
  if (s.selected && *s.selected >= spots.size()) s.selected.reset();
  // Another active canvas tool ends placing. This comes before the button, so its label is right
  // and a click on it starts from the corrected state.
  if (app.crop_mode || app.brush_mode || app.develop.masks.color_pick_armed ||
      app.develop.masks.object_pick_armed || app.develop.wb_eyedropper || app.develop.hue_drag ||
      app.develop.placing_layer)
    s.placing = false;
  bool changed = false;
  if (widgets::pill_button(s.placing ? "Finish" : "Place spots", s.placing, p).clicked) {
    s.placing = !s.placing;
    // Starting or finishing clears the selection, so the controls below then show the tool's
    // settings.
    s.selected.reset();
    if (s.placing) start_placing(app);
  }
  // Points into the local list, so it must not be used after the erase further down. It stays null
  // if the selected entry is no object.
  JsonObject* chosen = s.selected ? spots[*s.selected].as_object() : nullptr;
  const bool heal = chosen ? spot_heals(spots[*s.selected]) : s.heal;
  for (bool mode : {true, false}) {
    ImGui::SameLine(0, 4);
    if (widgets::pill_button(mode ? "Heal" : "Clone", heal == mode, p).clicked) {
      // The choice goes to the tool as well as to the selected spot, so the next spot placed gets
      // the same mode.
      s.heal = mode;
      if (chosen) {
        chosen->set("mode", JsonValue(std::string(mode ? "heal" : "clone")));
        changed = true;
      }
    }
  }
  if (s.placing || s.selected) {
    struct Row {
      const char* label;
      const char* key;
      double* tool;
      // The limits, default and step are in shown units. Size is stored as a fraction and shown
      // times 100: 0.05 appears as 5%, and the range 0.2 to 40 stores 0.002 to 0.4.
      double lo, hi, def, step, shown_scale;
      const char* unit;
    } rows[] = {{"Size", "size", &s.size, 0.2, 40, 6, 0.1, 100, "%"},
                {"Softness", "softness", &s.softness, 0, 100, 60, 1, 1, nullptr},
                {"Opacity", "opacity", &s.opacity, 0, 100, 100, 1, 1, nullptr}};
    for (const Row& r : rows) {
      // The selected spot's own number comes first; the tool's setting fills in if it is missing
      // or no number.
      const JsonValue* own = chosen ? chosen->find(r.key) : nullptr;
      double value =
          (own && own->is_number() ? own->as_f64().value_or(*r.tool) : *r.tool) * r.shown_scale;
      if (widgets::darkroom_slider(r.label, value,
                                   r.unit ? std::optional<std::string>(r.unit) : std::nullopt,
                                   widgets::kNeutral, p, r.lo, r.hi, r.def, r.step, 0)
              .changed) {
        *r.tool = value / r.shown_scale;
        // The slider has already set the tool's value, divided back to stored units; the spot gets
        // the same one.
        if (chosen) {
          chosen->set(r.key, JsonValue(*r.tool));
          changed = true;
        }
      }
    }
  }
  if (s.placing)
    theme::label(Family::Proportional, 10, col(p.text_faint),
                 "Click a place to cover it, or press and drag to choose the source.",
                 ImGui::GetContentRegionAvail().x);
  const std::string count = std::to_string(spots.size()) + (spots.size() == 1 ? " spot" : " spots");
  theme::label(Family::Proportional, 10, col(p.text_faint), count);
  if (s.selected) {
    ImGui::SameLine(0, 6);
    if (widgets::pill_button("Remove", false, p).clicked) {
      // Later spots move down one index, so the selection is cleared rather than left on a
      // neighbour.
      spots.erase(spots.begin() + std::ptrdiff_t(*s.selected));
      s.selected.reset();
      changed = true;
    }
  }
  if (changed) params.set("spots", JsonValue(std::move(spots)));
  return changed;
}

}  // namespace quenlory::clone_ui
