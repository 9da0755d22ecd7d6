// Drawing of the tools panel: scope banner, search, group pills, the
// profile row and one card per chosen tool with its header and rows.
#include <algorithm>
#include <cmath>
#include <functional>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/ai_result_row.h"
#include "ui/screens/develop/color_editors.h"
#include "ui/screens/develop/curves_editor.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/develop/develop_view.h"
#include "ui/screens/develop/enlarge_ui.h"
#include "ui/screens/develop/lens_ui.h"
#include "ui/screens/develop/param_rows.h"
#include "ui/screens/develop/profile_picker.h"
#include "ui/screens/develop/tool_cards.h"
#include "ui/screens/develop/wb_presets.h"
#include "ui/screens/masks/asset_picker.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/clone_ui.h"
#include "ui/screens/masks/erase_object.h"
#include "ui/screens/masks/point_gizmo.h"

namespace quenlory::edit_panels {
namespace {

using theme::col;
using theme::Family;

// Screen position where the current row's free space ends. It depends on the cursor, so it has to
// be read before items are placed on the row.
float right_edge() { return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x; }

// Draws nothing unless a layer is chosen and its id is still found among the stashed layers, so an
// id without a layer leaves no empty banner.
void scope_banner(QuenloryApp& app, const Palette& p) {
  if (!app.develop.tools_layer || !app.layer_stash) return;
  const Layer* layer = nullptr;
  for (const Layer& l : app.layer_stash->layers)
    if (l.id == *app.develop.tools_layer) layer = &l;
  if (!layer) return;
  theme::label(Family::Proportional, 11, col(p.accent),
               "Tools edit layer \xE2\x80\x9C" + layer->name + "\xE2\x80\x9D");
  ImGui::SameLine();
  if (widgets::pill_button("Photo", false, p).clicked) app.develop.tools_layer.reset();
  ImGui::Dummy(ImVec2(0, 6));
}

void wb_combo(QuenloryApp& app, const Palette& p) {
  // Without a known camera value, the preset label is worked out against 5500 K.
  const double as_shot = app.as_shot_kelvin.value_or(5500.0f);
  double temp = 0, tint = 0;
  if (auto i = tool_edit(app.recipe, "balance")) {
    // With no balance edit, temp and tint stay 0, the same values a missing parameter falls back
    // to.
    const ParamMap& params = app.recipe.edits[*i].params;
    temp = tools::param_f32(params, "temp", 0);
    tint = tools::param_f32(params, "tint", 0);
  }
  const std::string shown = wb::preset_label(temp, tint, as_shot);
  // Keeps 30 pixels free for the eyedropper beside the combo, but never makes the combo narrower
  // than 100.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 30, 100.0f));
  // The pick is only noted while the list is open and applied after the row is drawn, so label and
  // list show one state for the whole frame.
  std::optional<std::string> chosen;
  if (ImGui::BeginCombo("##wb_preset", shown.c_str())) {
    for (const auto& row : wb::kPresets)
      if (ImGui::Selectable(std::string(row.label).c_str(), row.label == shown))
        chosen = std::string(row.key);
    if (ImGui::Selectable("Auto", false)) chosen = "auto";
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  Response drop = icons::icon_button(icons::Icon::Eyedropper, col(p.icon),
                                     app.develop.wb_eyedropper, col(p.accent), col(p.bg_hover), 12);
  if (drop.hovered) ImGui::SetTooltip("White Balance Eyedropper");
  if (drop.clicked) app.develop.wb_eyedropper = !app.develop.wb_eyedropper;
  // The combo writes the recipe itself, outside the card's working copy.
  if (chosen) param_rows::choose_wb(app, *chosen);
  ImGui::Dummy(ImVec2(0, 4));
}

// "Auto" of the profile row: balance, light and colour from the photo.
void auto_row(QuenloryApp& app, const Palette& p) {
  Response r = widgets::icon_pill_button(uint8_t(icons::Icon::Sparkle), "Auto", false, false, p);
  if (r.clicked) app.apply_auto_adjust();
  ImGui::Dummy(ImVec2(0, 6));
}

// One row per shown parameter; true when the working copy changed.
bool param_row_list(QuenloryApp& app, const ToolDef& tool, ParamMap& work, const Palette& p) {
  bool changed = false;
  // Curves, hsl and grade have editors of their own that replace the generic rows. Erase only puts
  // an extra row on top and then goes on to the list.
  if (tool.id == "curves") return curves_ui::curves_editor(work, app.histogram, p);
  if (tool.id == "hsl") return editors::color_mixer_editor(work, app.develop.hue_drag, p);
  if (tool.id == "grade") return editors::color_grading_editor(work, p);
  if (tool.id == "erase") erase_object::object_row(app, p);
  int zone = ImGui::GetStateStorage()->GetInt(ImGui::GetID(("harmony_zone" + tool.id).c_str()), 0);
  for (const ParamDef& def : tool.params) {
    // The test is given the working copy, so it sees changes that earlier rows made in this same
    // frame.
    if (!param_rows::param_shown(tool.id, work, def.name())) continue;
    // The parameter name keeps widget ids apart; without it, every colour row would share the id
    // "##c".
    ImGui::PushID(def.name().c_str());
    std::string label = def.label();
    if (tool.id == "harmony") {
      if (auto z = param_rows::harmony_zone(def.name())) {
        if (z->first != zone) {
          // The continue skips the PopID at the end of the loop, so the id has to be popped here
          // to keep the stack balanced.
          ImGui::PopID();
          continue;
        }
        if (def.name().ends_with("Red")) {
          ImGui::Dummy(ImVec2(0, 4));
          theme::label(Family::Proportional, 11, col(p.text_dim), "Color balance");
          const char* zones[] = {"Shadows", "Midtones", "Highlights"};
          for (int i = 0; i < 3; ++i) {
            ImGui::SameLine(0, 4);
            if (widgets::pill_button(zones[i], i == zone, p).clicked)
              ImGui::GetStateStorage()->SetInt(ImGui::GetID(("harmony_zone" + tool.id).c_str()), i);
          }
        }
        label = std::string(z->second);
      }
    }
    if (const auto* num = def.num()) {
      const JsonValue* v = work.find(def.name());
      // A missing value, or one that is not a number, shows the default. It is not stored until
      // the slider is moved.
      double value = v && v->is_number() ? v->as_f64().value_or(num->def) : num->def;
      uint8_t track = widgets::kNeutral;
      // Only the temperature track depends on the photo: the reference variant is used when the
      // as-shot value is known.
      if (tool.id == "balance" && def.name() == "temp")
        track = app.as_shot_kelvin ? widgets::kTemperatureRef : widgets::kTemperature;
      if (tool.id == "balance" && def.name() == "tint") track = widgets::kTint;
      if (widgets::darkroom_slider(label, value, num->unit, track, p, num->min, num->max, num->def,
                                   num->step, app.as_shot_kelvin.value_or(0))
              .changed) {
        work.set(def.name(), JsonValue(value));
        changed = true;
      }
    } else if (const auto* choice = std::get_if<ParamDef::Choice>(&def.kind)) {
      std::string current = std::string(tools::param_str(work, def.name(), choice->def));
      theme::label(Family::Proportional, 11, col(p.text_dim), label);
      for (const std::string& option : choice->options) {
        ImGui::SameLine(0, 4);
        if (widgets::pill_button(option, option == current, p).clicked) {
          work.set(def.name(), JsonValue(option));
          changed = true;
        }
      }
    } else if (const auto* toggle = std::get_if<ParamDef::Toggle>(&def.kind)) {
      const JsonValue* v = work.find(def.name());
      // A missing or non-boolean value falls back to the toggle's default.
      bool on = v && v->as_bool() ? *v->as_bool() : toggle->def;
      theme::label(Family::Proportional, 11, col(p.text_dim), label);
      ImGui::SameLine(std::max(ImGui::GetContentRegionAvail().x - 30, 120.0f));
      if (widgets::teal_switch(on, p).changed) {
        work.set(def.name(), JsonValue(on));
        changed = true;
      }
    } else if (const auto* data = std::get_if<ParamDef::Data>(&def.kind);
               data && data->kind == DataKind::Strokes) {
      // These helpers edit the working copy themselves and report a change. The |= runs the helper
      // even when an earlier row already changed, so the row is still drawn. Data of a kind not
      // handled here gets no widget.
      changed |= stroke_paint::stroke_row(app, tool.id, def.name(), label, work, p);
    } else if (data && data->kind == DataKind::Asset &&
               asset_picker::picker_kind(tool.id, def.name())) {
      changed |= asset_picker::picker(app, tool.id, def.name(), label, work, p);
    } else if (data && data->kind == DataKind::Spots) {
      changed |= clone_ui::clone_row(app, work, p);
    } else if (data && data->kind == DataKind::Point) {
      changed |= point_gizmo::point_row(app, tool.id, def.name(), label, work, data->def, p);
    } else if (const auto* colour = std::get_if<ParamDef::Color>(&def.kind)) {
      std::string text = std::string(tools::param_str(work, def.name(), colour->def));
      auto rgb = param_rows::hex_to_rgb(text);
      // An unreadable stored colour falls back to the parameter's default, and to white if that
      // cannot be read either.
      if (!rgb) rgb = param_rows::hex_to_rgb(colour->def);
      param_rows::Rgb shown = rgb.value_or(param_rows::Rgb{255, 255, 255});
      float c[3] = {shown[0] / 255.0f, shown[1] / 255.0f, shown[2] / 255.0f};
      theme::label(Family::Proportional, 11, col(p.text_dim), label);
      ImGui::SameLine();
      theme::label(Family::Proportional, 10.5f, col(p.text_faint), param_rows::rgb_to_hex(shown));
      ImGui::SameLine();
      if (ImGui::ColorEdit3("##c", c, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        // Turns 0 to 1 floats back into bytes. Rounding matters because 128 / 255 * 255 may land
        // just below 128, and plain truncation would then store 127.
        param_rows::Rgb next{uint8_t(std::lround(c[0] * 255)), uint8_t(std::lround(c[1] * 255)),
                             uint8_t(std::lround(c[2] * 255))};
        work.set(def.name(), JsonValue(param_rows::rgb_to_hex(next)));
        changed = true;
      }
    }
    ImGui::PopID();
  }
  return changed;
}

// Draws the header, then applies its clicks, then draws the rows if the card was open when the
// frame began. Row edits go to a copy of the parameters, which is written back only when a row
// reports a change.
void tool_card(QuenloryApp& app, const ToolDef& tool, const Palette& p) {
  auto index = tool_edit(app.recipe, tool.id);
  // Read once and used for the whole frame, so a click on the name or the chevron shows or hides
  // the rows from the next frame on.
  const bool expanded = app.expanded_tools.count(tool.id) > 0;
  bool enabled = index && app.recipe.edits[*index].enabled;
  // Depends on the parameters alone, so a switched-off tool with changed values still gets the dot
  // and the reset icon.
  const bool edited = index && !tools::is_neutral(tool.id, app.recipe.edits[*index].params);
  if (widgets::teal_switch(enabled, p).changed) switch_tool(app, tool, enabled);
  ImGui::SameLine(0, 8);
  const Family fam = expanded ? Family::Semibold : Family::Proportional;
  const ImVec2 ts = theme::text_size(fam, 12, tool.label);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The invisible button takes the click and the layout space; the name is then painted over it at
  // the position saved before.
  bool toggle = ImGui::InvisibleButton("name", ImVec2(ts.x, ts.y + 4));
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + 2), fam, 12,
                    col(expanded || enabled ? p.text : p.text_dim), tool.label);
  if (edited) {
    ImGui::SameLine(0, 4);
    const ImVec2 d = ImGui::GetCursorScreenPos();
    // Drawing on the draw list takes no layout space, so this reserves the dot's width for
    // whatever follows on the line.
    ImGui::Dummy(ImVec2(6, 6));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(d.x + 3, d.y + ts.y / 2 + 2), 2.4f,
                                                col(p.accent));
  }
  // The icons are placed from the right edge leftwards, 8 pixels in to match the card's padding.
  // In a card at x 0 that is 300 wide, right is 292, the chevron starts at 276, the mask icon at
  // 257 and the reset icon at 238.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 8;
  bool mask = false, reset = false;
  float x = right - 16;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(x, at.y));
  if (icons::icon_button(expanded ? icons::Icon::ChevronDown : icons::Icon::ChevronRight,
                         col(p.text_faint), false, col(p.accent), col(p.bg_hover), 10)
          .clicked)
    toggle = true;
  if (expanded) {
    x -= 19;
    ImGui::SetCursorScreenPos(ImVec2(x, at.y));
    // Lit only when the mask target belongs to no layer and carries the id of this tool's edit.
    const bool target = index && app.mask_target && !app.mask_target->layer &&
                        app.mask_target->id == app.recipe.edits[*index].id;
    Response m = icons::icon_button(icons::Icon::MaskDot, col(p.text_faint), target, col(p.accent),
                                    col(p.bg_hover), 11);
    if (m.hovered) ImGui::SetTooltip("Mask this tool");
    mask = m.clicked;
    if (edited) {
      x -= 19;
      ImGui::SetCursorScreenPos(ImVec2(x, at.y));
      Response r = icons::icon_button(icons::Icon::Reset, col(p.text_faint), false, col(p.accent),
                                      col(p.bg_hover), 11);
      if (r.hovered) ImGui::SetTooltip("Reset tool");
      reset = r.clicked;
    }
  }
  if (toggle) {
    if (expanded)
      app.expanded_tools.erase(tool.id);
    else
      app.expanded_tools.insert(tool.id);
  }
  // Mask and reset run after the whole header is drawn, because they may change the edits that
  // index refers to.
  if (mask) mask_tool(app, tool);
  if (reset) reset_tool(app, tool);
  if (!expanded) return;
  ImGui::Dummy(ImVec2(0, 6));
  if (tool.id == "balance") wb_combo(app, p);
  if (tool.id == "rawdetail" && app.fit_to_window) {
    theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                 "Fine detail shows at 50 % zoom and closer.");
    if (widgets::pill_button("Zoom to 100 %", false, p).clicked) app.zoom_to_100();
  }
  // Looked up again because the switch, mask, reset and white balance controls above can change
  // the recipe. The old index could then name another edit or lie past the end.
  index = tool_edit(app.recipe, tool.id);
  // A tool without an edit starts from its defaults. Merely drawing these rows adds nothing to the
  // recipe.
  ParamMap work = index ? app.recipe.edits[*index].params : tools::defaults(tool.id);
  if (tool.id == "aidenoise" || tool.id == "aisharpen" || tool.id == "restore")
    ai_run::run_row(app, tool.id, work, p);
  // The working copy is moved away here, so nothing below may read it.
  if (param_row_list(app, tool, work, p)) apply_tool_params(app, tool, std::move(work));
  if (tool.id == "lens") lens_ui::lens_rows(app, p);
  if (tool.id == "balance" && app.as_shot_kelvin)
    theme::label(Family::Proportional, 10, col(p.text_faint), camera_note(*app.as_shot_kelvin));
}

}  // namespace

// Draws content in a bordered child whose height was measured the frame before. A card that grows
// or shrinks therefore gets its right height one frame late, and a new card starts at 40.
void card_frame(Rgba fill, Rgba border, const std::function<void()>& content) {
  // A child of last frame's measured height, so rows get the card's width.
  ImGuiStorage* store = ImGui::GetStateStorage();
  // Storage and key are both taken before BeginChild, so they belong to the parent window and stay
  // usable after EndChild. The key follows the id stack: the caller must push an id per card, or
  // the cards would share one height.
  const ImGuiID key = ImGui::GetID("card_height");
  const float h = store->GetFloat(key, 40.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(border));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
  ImGui::BeginChild("card", ImVec2(0, h), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                        ImGuiWindowFlags_NoScrollWithMouse);
  const float top = ImGui::GetCursorPosY();
  content();
  const float used = ImGui::GetCursorPosY() - top;
  ImGui::EndChild();
  // These counts must match the three style variables and two colours pushed above.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  // The measured height ends with one item spacing that no item follows, so it is taken off; 12
  // adds the padding of 6 above and below. With 104 used and a spacing of 4, the next height is
  // 112.
  store->SetFloat(key, std::max(used - ImGui::GetStyle().ItemSpacing.y + 12, 20.0f));
}

// The search text is read before the list is drawn, so typing filters the cards in the same frame.
// Search, pills and profile row stay outside the scrolling child and remain in view.
void show_tools_panel(QuenloryApp& app, const Palette& p) {
  scope_banner(app, p);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, theme::col4(p.bg_field));
  ImGui::SetNextItemWidth(-1);
  char buf[128];
  // The buffer takes at most 127 bytes and a terminator; snprintf cuts longer text instead of
  // overrunning it.
  std::snprintf(buf, sizeof buf, "%s", app.develop.tool_search.c_str());
  if (ImGui::InputTextWithHint("##tool_search", "Find a tool or slider", buf, sizeof buf))
    app.develop.tool_search = buf;
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 6));
  // Both edges are measured before the first pill, since the cursor moves with each one.
  const float start = ImGui::GetCursorScreenPos().x, end = right_edge();
  for (uint8_t g = 0; g < tools::kGroupLabels.size(); ++g) {
    std::string text(tools::kGroupLabels[g]);
    const bool on = app.tool_group == g;
    if (on) text += " \xE2\x80\xA2";
    const float w = theme::text_size(Family::Proportional, 11.5f, text).x + 18;
    if (g) {
      ImGui::SameLine(0, 6);
      // SameLine has already moved the cursor to where this pill would start, so start plus width
      // tells whether it fits. With end at 300, a cursor at 250 and a width of 60, the pill would
      // reach 310 and goes to a new line at the left edge.
      if (ImGui::GetCursorScreenPos().x + w > end) {
        ImGui::NewLine();
        ImGui::SetCursorScreenPos(ImVec2(start, ImGui::GetCursorScreenPos().y));
      }
    }
    ImGui::PushID(g);
    if (on) {
      widgets::pill_button(text, true, p);
    } else {
      // Saved before the button moves the cursor, so that the text lands on top of the click area.
      const ImVec2 a = ImGui::GetCursorScreenPos();
      if (ImGui::InvisibleButton("g", ImVec2(w - 8, 22))) app.tool_group = g;
      theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(a.x + 4, a.y + 4), Family::Proportional,
                        11.5f, col(p.text_dim), text);
    }
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
  const ProfileFacts profile = profile_facts(app);
  profile_picker(profile.enabled, profile.label, profile.custom, app, p);
  ImGui::SameLine(0, 6);
  auto_row(app, p);
  // Size 0 by 0 takes all the space left in the panel.
  ImGui::BeginChild("tool_list", ImVec2(0, 0), false);
  const std::string key = search_key(app.develop.tool_search);
  for (const ToolDef& tool : tools::tool_table()) {
    if (!tool_shown(tool, key, app.tool_group)) continue;
    const bool expanded = app.expanded_tools.count(tool.id) > 0;
    // Gives each card its own id scope, which also keeps the heights stored by card_frame apart.
    ImGui::PushID(tool.id.c_str());
    card_frame(expanded ? p.bg_control : p.bg_panel, expanded ? p.line_control : p.line,
               [&] { tool_card(app, tool, p); });
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 4));
  }
  // Enlarge is not drawn through tool_card, so it has its own test and comes after all the tool
  // cards.
  if (enlarge_shown(key, app.tool_group)) enlarge_ui::show_enlarge(app, p);
  ImGui::EndChild();
}

}  // namespace quenlory::edit_panels
