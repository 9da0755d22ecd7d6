// The on-photo drag on the canvas: sampling the pressed colour, writing the
// matched bands of the first hsl edit as the pointer moves.
#include <algorithm>

#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/hue_drag.h"

namespace quenlory::hue_drag {
namespace {

// Lets the user drag on the photo to change the mixer bands of the colour under the pointer.
// handle_hue_drag turns a press into start, which stores the matched bands, their present values
// and the pointer height in hue_record. While the button is held, drag_to works out new values
// from that record and writes them to the first hsl edit; stop drops the record.
Edit* first_hsl(Recipe& recipe) {
  for (Edit& e : recipe.edits)
    if (e.tool == "hsl") return &e;
  return nullptr;
}

}  // namespace

bool start(QuenloryApp& app, float u, float v, float y) {
  // Cleared first, so that a press on a colourless place leaves no old record for drag_to to use.
  app.develop.hue_record.reset();
  const auto rgb = app.sample_display_rgb(u, v);
  Bands bands = rgb ? bands_at((*rgb)[0], (*rgb)[1], (*rgb)[2]) : Bands{};
  if (bands.empty()) {
    app.status = "No color here. Press on a colored place.";
    return false;
  }
  const char letter = app.develop.hue_drag.value_or('S');
  DragRecord record;
  const Edit* hsl = first_hsl(app.recipe);
  for (const auto& band : bands) {
    // Zero distance is passed just to get the parameter's name, such as "redS", so names are built
    // in one place.
    const std::string name = drag_values({band}, {0.0}, letter, false, 0).front().first;
    const JsonValue* value = hsl ? hsl->params.find(name) : nullptr;
    // A missing edit or parameter counts as 0, which keeps one start value per band.
    record.start_values.push_back(value ? value->as_f64().value_or(0.0) : 0.0);
  }
  record.bands = std::move(bands);
  record.start_y = y;
  app.develop.hue_record = std::move(record);
  return true;
}

void drag_to(QuenloryApp& app, float y, bool fine) {
  if (!app.develop.hue_record || !app.develop.hue_drag) return;
  const DragRecord& r = *app.develop.hue_record;
  // Measured from the start of the drag, so repeated frames do not add up. Screen y grows
  // downwards, so dragging up raises the values.
  const auto values =
      drag_values(r.bands, r.start_values, *app.develop.hue_drag, fine, r.start_y - y);
  app.status = status_line(values);
  if (Edit* hsl = first_hsl(app.recipe)) {
    for (const auto& [name, v] : values) hsl->params.set(name, JsonValue(v));
    hsl->enabled = true;
  } else {
    ParamMap params;
    for (const auto& [name, v] : values) params.set(name, JsonValue(v));
    app.recipe.edits.push_back(Edit::make("hsl", std::move(params)));
  }
  app.mark_recipe_changed("Color mixer: on-photo drag");
}

void stop(QuenloryApp& app) { app.develop.hue_record.reset(); }

void handle_hue_drag(QuenloryApp& app, const edit::Box& pic, bool hovered, bool pressed,
                     bool active, bool released, const Palette& p) {
  if (!app.develop.hue_drag) return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  if (hovered && pic.contains(m.x, m.y))
    ImGui::GetWindowDrawList()->AddCircle(m, 7, theme::col(p.accent), 0, 1.4f);
  if (pressed && pic.contains(m.x, m.y)) {
    // The minimum of 1 avoids dividing by zero for an empty picture box.
    const float u = std::clamp((m.x - pic.x) / std::max(pic.w, 1.0f), 0.0f, 1.0f);
    const float v = std::clamp((m.y - pic.y) / std::max(pic.h, 1.0f), 0.0f, 1.0f);
    start(app, u, v, m.y);
  }
  // No test against the picture here: a drag goes on outside it.
  if (active && app.develop.hue_record) drag_to(app, m.y, ImGui::GetIO().KeyShift);
  if (released) stop(app);
}

}  // namespace quenlory::hue_drag
