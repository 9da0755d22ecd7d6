// The brush cursor and brush bar, the panel row of a stroke parameter, and
// the erase tool's marks over the photo.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "contract/recipe_json.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/masks/brush_paint.h"

namespace quenlory {

namespace stroke_overlay {
namespace {

// All four premultiplied channels times f, rounded up from half.
Rgba times(Rgba c, float f) {
  // Alpha is scaled with the colours, as premultiplied values need to keep their hue. For example,
  // 255 at 0.5 gives 127.5, stored as 128; the cap keeps factors above 1 from wrapping around.
  const auto ch = [&](uint8_t v) { return uint8_t(std::min(int(float(v) * f + 0.5f), 255)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

}  // namespace

// Shows the erase strokes while they are being painted or the tool's panel is open, but only until
// a result exists. Since new strokes empty that result through clear_stale_result, the marks come
// back as soon as painting resumes.
void draw_erase_marks(QuenloryApp& app, const edit::Box& photo, const Palette& p) {
  const auto& t = app.develop.masks.stroke_target;
  const bool wanted =
      (app.brush_mode && t && t->first == "erase") || app.expanded_tools.count("erase") > 0;
  if (!wanted) return;
  auto it = std::find_if(app.recipe.edits.begin(), app.recipe.edits.end(),
                         [](const Edit& e) { return e.tool == "erase"; });
  if (it == app.recipe.edits.end() || it->params.empty()) return;
  if (const JsonValue* r = it->params.find("result");
      r && r->as_string() && !r->as_string()->empty())
    return;
  const JsonValue* list = it->params.find("strokes");
  if (!list || !list->as_array()) return;
  std::vector<Stroke> strokes;
  for (const JsonValue& v : *list->as_array()) {
    auto s = recipe_json::read_stroke(v);
    // One unreadable stroke hides all marks, because drawing starts only after the whole list has
    // been read.
    if (!s) return;
    strokes.push_back(std::move(*s));
  }
  ImDrawList* d = ImGui::GetWindowDrawList();
  const ImU32 mark = theme::col(times(p.red, 0.5f)), unmark = theme::col(times(p.bg_deep, 0.6f));
  // Paths are drawn in list order, so an unmarking stroke covers the marks made before it and
  // later marks lie over it.
  for (const StrokePath& path : stroke_paths(strokes, photo, photo_map(app))) {
    if (path.points.empty()) continue;
    const ImU32 c = path.erase ? unmark : mark;
    const ImVec2 first(path.points.front()[0], path.points.front()[1]);
    const ImVec2 last(path.points.back()[0], path.points.back()[1]);
    // The polyline has flat ends, so circles of half its width round them off. A single click has
    // no line and shows as one dot.
    if (path.points.size() > 1) {
      std::vector<ImVec2> v;
      for (const auto& q : path.points) v.emplace_back(q[0], q[1]);
      d->AddPolyline(v.data(), int(v.size()), c, 0, path.width);
    }
    d->AddCircleFilled(first, path.width * 0.5f, c);
    if (path.points.size() > 1) d->AddCircleFilled(last, path.width * 0.5f, c);
  }
}

}  // namespace stroke_overlay

namespace stroke_paint {

// Returns true only when Clear has emptied the list in params. The paint button acts on the app's
// state through toggle_target and is not reported as a parameter change.
bool stroke_row(QuenloryApp& app, const std::string& tool, const std::string& key,
                const std::string& label, ParamMap& params, const Palette& p) {
  const JsonValue* list = params.find(key);
  // A missing or malformed list counts as no strokes, which also hides the Clear button.
  const size_t n = list && list->as_array() ? list->as_array()->size() : 0;
  const auto& t = app.develop.masks.stroke_target;
  const bool active = app.brush_mode && t && t->first == tool && t->second == key;
  if (widgets::pill_button("Paint: " + label, active, p).clicked) toggle_target(app, tool, key);
  ImGui::SameLine(0, 6);
  const std::string count = std::to_string(n) + (n == 1 ? " stroke" : " strokes");
  theme::label(theme::Family::Proportional, 10, theme::col(p.text_faint), count);
  if (n == 0) return false;
  ImGui::SameLine(0, 6);
  if (!widgets::pill_button("Clear", false, p).clicked) return false;
  clear_list(tool, key, params);
  return true;
}

}  // namespace stroke_paint

namespace canvas_tools {

// Centres the bar and keeps 12 free at each side on narrow canvases. A canvas 1000 wide gives a
// bar of 640 starting at 180; its lower edge sits 48 + 33 - 66 = 15 above the canvas bottom.
edit::Box brush_bar_box(const edit::Box& canvas) {
  const float w = std::min(canvas.w - 24, 640.0f);
  return {canvas.x + (canvas.w - w) / 2, canvas.y + canvas.h - 48 - 33, w, 66};
}

void draw_brush(QuenloryApp& app, const edit::Box& canvas, const edit::Box& photo,
                const Palette& p) {
  MaskState& m = app.develop.masks;
  ImDrawList* d = ImGui::GetWindowDrawList();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const edit::Box bar = brush_bar_box(canvas);
  // The ring is hidden over the bar, which can overlap the photo, so the bar's controls are not
  // mistaken for a place to paint.
  if (ImGui::IsWindowHovered() && photo.contains(mouse.x, mouse.y) &&
      !bar.contains(mouse.x, mouse.y)) {
    // Half of the stroke's width, as size is a fraction of the longer shown side: 0.1 on a photo
    // 900 long gives a radius of 45. The inner ring shrinks with softness, at 0.55 to 0.725 of
    // that, about 33.
    const float r = std::max(std::max(photo.w, photo.h) * m.size * 0.5f, 4.0f);
    d->AddCircle(mouse, r, theme::col(m.erase_mode ? p.danger : p.accent), 0, 1.4f);
    d->AddCircle(mouse, r * (1 - m.softness * 0.5f), IM_COL32(255, 255, 255, 110), 0, 0.8f);
  }
  ImGui::SetCursorScreenPos(ImVec2(bar.x, bar.y));
  // The colours are divided by 236 to offset the alpha of 236 / 255: 22 / 236 * 236 / 255 leaves
  // 22 / 255 after blending.
  ImGui::PushStyleColor(ImGuiCol_ChildBg,
                        ImVec4(22 / 236.0f, 22 / 236.0f, 22 / 236.0f, 236 / 255.0f));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(p.line_strong));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 5));
  if (ImGui::BeginChild("brush_bar", ImVec2(bar.w, bar.h), true,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                            ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    if (widgets::pill_button("Paint", !m.erase_mode, p).clicked) m.erase_mode = false;
    ImGui::SameLine(0, 4);
    if (widgets::pill_button("Erase", m.erase_mode, p).clicked) m.erase_mode = true;
    ImGui::SameLine(0, 4);
    if (widgets::pill_button("Overlay", app.mask_overlay, p).clicked) {
      app.mask_overlay = !app.mask_overlay;
      app.rerender = true;
    }
    const float done_w =
        theme::text_size(theme::Family::Proportional, theme::kSmall, "Done").x + 24;
    // Places "Done" against the right edge. The 10 added is the window padding, because SameLine
    // counts from the window's edge: in a bar of 640 with a button of 50 it starts at 620 + 10 -
    // 50 = 580 and ends at 630.
    ImGui::SameLine(std::max(ImGui::GetContentRegionAvail().x + 10 - done_w, 200.0f));
    if (widgets::primary_icon_button(icons::kNoIcon, "Done", p).clicked) {
      app.brush_mode = false;
      // Without a target, the next brush drag goes into a mask instead of a tool's stroke list.
      m.stroke_target.reset();
    }
    // Three sliders share the row with two gaps of 8, so 620 available gives about 201 each; 180
    // is the least.
    const float w = std::max((ImGui::GetContentRegionAvail().x - 16) / 3, 180.0f);
    struct Row {
      const char* label;
      float* field;
      double lo, hi, def;
    } rows[] = {{"Size", &m.size, 0.2, 40, 10},
                {"Softness", &m.softness, 0, 100, 55},
                {"Flow", &m.flow, 1, 100, 85}};
    for (size_t i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine(0, 8);
      ImGui::BeginGroup();
      ImGui::PushID(rows[i].label);
      ImGui::PushItemWidth(w);
      ImGui::BeginChild("slider", ImVec2(w, 24), false, ImGuiWindowFlags_NoScrollbar);
      // The fields hold fractions while the sliders work in percent, so a size of 0.1 shows as 10.
      // The value is written back only on a change, which keeps the round trip from altering an
      // untouched setting.
      double v = double(*rows[i].field) * 100;
      if (widgets::darkroom_slider(rows[i].label, v, std::string("%"), widgets::kNeutral, p,
                                   rows[i].lo, rows[i].hi, rows[i].def, 0.1, 0)
              .changed)
        *rows[i].field = float(v / 100);
      ImGui::EndChild();
      ImGui::PopItemWidth();
      ImGui::PopID();
      ImGui::EndGroup();
    }
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if. The
  // pops below must match the three style values and two colours pushed above.
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

}  // namespace canvas_tools
}  // namespace quenlory
