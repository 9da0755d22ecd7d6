// The masks section of the Layers tab: the add menus, one card per mask with
// its parts, and the selected mask's settings. Cards and settings work on a
// copy and hand it back with one undo label.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/app/app.h"
#include "ui/dialogs/presets/user_presets.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/develop_view.h"
#include "ui/screens/masks/masks_panel.h"
#include "ui/screens/masks/masks_ui.h"

namespace quenlory {

namespace masks_ui {
namespace {

using theme::col;
using theme::Family;

// Both id and layer flag must agree, as an edit and a layer are looked up in different lists.
bool same(const std::optional<MaskTarget>& a, const MaskTarget& b) {
  return a && a->id == b.id && a->layer == b.layer;
}

}  // namespace

bool small_icon_button(icons::Icon icon, bool selected, const char* tip, const Palette& p) {
  Response r =
      icons::icon_button(icon, col(p.text_faint), selected, col(p.accent), col(p.bg_hover), 11);
  if (r.hovered) ImGui::SetTooltip("%s", tip);
  return r.clicked;
}

// These entries add to the current target, and add_mask_node() makes a new Light edit when there
// is none. choice_buttons() is the variant for a given mask and operation.
void add_menu_list(QuenloryApp& app) {
  for (const Choice& c : shape_choices())
    if (ImGui::Selectable(c.label.c_str())) add_mask_node(app, c, MaskOp::Add);
  ImGui::Separator();
  ImGui::TextDisabled("Found by the computer");
  for (const Choice& c : ai_choices())
    if (ImGui::Selectable(c.label.c_str())) add_mask_node(app, c, MaskOp::Add);
}

void add_menu_with_paste(QuenloryApp& app) {
  add_menu_list(app);
  ImGui::Separator();
  // The entry stays visible but disabled while the clipboard is empty, so the menu keeps its
  // shape.
  if (ImGui::Selectable("Paste mask", false,
                        app.develop.masks.clipboard ? 0 : ImGuiSelectableFlags_Disabled))
    paste_mask(app);
}

// Offers shapes and found areas in one list. The target is passed on explicitly because the card
// whose menu is open need not be the selected one; add_to() then makes it current.
void choice_buttons(QuenloryApp& app, const MaskTarget& target, MaskOp op) {
  std::vector<Choice> all = shape_choices();
  for (Choice& c : ai_choices()) all.push_back(std::move(c));
  for (const Choice& c : all)
    if (ImGui::Selectable(c.label.c_str())) add_to(app, target, c, op);
}

void combine_menus(QuenloryApp& app, const MaskTarget& target) {
  const std::pair<const char*, MaskOp> menus[] = {
      {"Add", MaskOp::Add}, {"Subtract", MaskOp::Subtract}, {"Intersect", MaskOp::Intersect}};
  for (const auto& [name, op] : menus)
    if (ImGui::BeginMenu(name)) {
      choice_buttons(app, target, op);
      ImGui::EndMenu();
    }
}

// Runs once per frame. It drops a stale target, draws the add buttons, then one card per mask, and
// last the settings of the selected mask. Cards and buttons can change the recipe while this runs,
// so each step looks the mask up again.
void show_masks(QuenloryApp& app, const Palette& p) {
  // The edit or layer may have been deleted since the last frame. Without this reset the settings
  // would have no mask and the selected part would name nothing.
  if (app.mask_target && !mask_slot(app.recipe, *app.mask_target)) {
    app.mask_target.reset();
    app.develop.masks.selected_part.reset();
  }
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), "MASKS");
  ImGui::SameLine(ImGui::GetContentRegionAvail().x - 14);
  // The cards have a "+" button as well; the pushed id keeps them apart. OpenPopup and BeginPopup
  // must both stay inside it, since a popup is found by its id at the same level.
  ImGui::PushID("masks_head");
  if (ImGui::SmallButton("+")) ImGui::OpenPopup("add_mask");
  if (ImGui::BeginPopup("add_mask")) {
    add_menu_with_paste(app);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  // Each pill names a list and a place in it: true means ai_choices(), false shape_choices().
  // {true, 2} is People and {false, 1} is Linear gradient, so a change of order in those lists
  // must be made here too.
  const std::pair<const char*, std::pair<bool, size_t>> pills[] = {
      {"+ Subject", {true, 0}}, {"+ Sky", {true, 1}},     {"+ People", {true, 2}},
      {"+ Brush", {false, 0}},  {"+ Linear", {false, 1}}, {"+ Radial", {false, 2}}};
  // Right edge in screen coordinates, to compare with the cursor's screen position when wrapping.
  const float right = ImGui::GetContentRegionAvail().x + ImGui::GetCursorScreenPos().x;
  for (size_t i = 0; i < std::size(pills); ++i) {
    const auto& [text, which] = pills[i];
    if (i) {
      // Expected width of the next pill: its text plus 20 for the space around it.
      const float next = theme::text_size(Family::Proportional, theme::kSmall, text).x + 20;
      ImGui::SameLine();
      // The cursor already stands after the previous pill here. With right = 300, a cursor at 250
      // and a pill of 70 the end would be 320, so the pill moves to a new line.
      if (ImGui::GetCursorScreenPos().x + next > right) ImGui::NewLine();
    }
    if (widgets::pill_button(text, false, p).clicked) {
      std::vector<Choice> list = which.first ? ai_choices() : shape_choices();
      add_mask_node(app, list[which.second], MaskOp::Add);
    }
  }
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + 50 > right) ImGui::NewLine();
  ImGui::PushStyleColor(ImGuiCol_Text, theme::col4(p.text_dim));
  if (ImGui::SmallButton("+ More")) ImGui::OpenPopup("more_masks");
  // Popped before the popup opens, so the dim colour stays on the button and doesn't reach the
  // menu's text.
  ImGui::PopStyleColor();
  if (ImGui::BeginPopup("more_masks")) {
    add_menu_list(app);
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
  // The loop runs over a list of copied ids, so a card may remove its mask without disturbing it.
  for (const MaskEntry& e : all_masks(app.recipe))
    masks_tree::mask_rows(app, MaskTarget{e.id, e.layer}, e.label, p);
  // Looked up anew, since a card above may just have removed or replaced this mask, or selected
  // another.
  if (app.mask_target)
    if (const auto* slot = mask_slot(app.recipe, *app.mask_target); slot && *slot)
      masks_tree::mask_settings(app, *app.mask_target, **slot, p);
}

}  // namespace masks_ui

namespace masks_tree {

using masks_ui::small_icon_button;
using theme::col;
using theme::Family;

// Draws one card. Changes to parts are made on the copy and collected as an undo label, then
// written once after the card is finished; the card's add menu and selection act on the app
// directly.
void mask_rows(QuenloryApp& app, const MaskTarget& target, const std::string& label,
               const Palette& p) {
  const auto* slot = masks_ui::mask_slot(app.recipe, target);
  if (!slot || !*slot) return;
  // The copy keeps the loop below valid even when a menu in this card adds a part to the recipe in
  // the same frame.
  Mask work = **slot;
  const bool selected = masks_ui::same(app.mask_target, target);
  std::optional<std::string> undo;
  std::optional<size_t> remove_part;
  bool remove_mask = false;
  ImGui::Dummy(ImVec2(0, 4));
  // The prefix separates a layer from an edit that has the same id; otherwise their buttons would
  // share ids.
  ImGui::PushID(((target.layer ? "L" : "E") + target.id).c_str());
  edit_panels::card_frame(
      selected ? p.accent_tint : p.bg_control, selected ? p.accent_tint_strong : p.line_control,
      [&] {
        const float right = ImGui::GetContentRegionAvail().x;
        theme::label(Family::Semibold, 11.5f, col(p.text), label);
        if (ImGui::IsItemClicked()) masks_ui::select(app, target);
        const std::string sum = masks_ui::summary(work);
        if (!sum.empty()) {
          ImGui::SameLine(0, 6);
          theme::label(Family::Proportional, 10, col(p.text_faint), sum);
        }
        // Leaves 17 pixels for each of the four buttons at the right, but never starts left of 60:
        // a width of 250 gives 182, a width of 100 gives 60.
        ImGui::SameLine(std::max(right - 4 * 17.0f, 60.0f));
        if (ImGui::SmallButton("+")) ImGui::OpenPopup("card_add");
        if (ImGui::BeginPopup("card_add")) {
          masks_ui::combine_menus(app, target);
          ImGui::EndPopup();
        }
        ImGui::SameLine(0, 0);
        if (small_icon_button(icons::Icon::Copy, false, "Copy mask", p))
          masks_ui::copy_mask(app, work);
        ImGui::SameLine(0, 0);
        // The button is drawn even with an empty clipboard; the second test makes that click do
        // nothing. Unlike paste_mask(), this pastes into the card's own mask, not the current
        // target.
        if (small_icon_button(icons::Icon::Clipboard, false, "Paste mask here", p) &&
            app.develop.masks.clipboard) {
          work = masks_ui::mask_for_other(*app.develop.masks.clipboard);
          undo = "Mask: pasted";
        }
        ImGui::SameLine(0, 0);
        if (small_icon_button(icons::Icon::Trash, false, "Delete mask", p)) remove_mask = true;
        for (size_t i = 0; i < work.nodes.size(); ++i) {
          MaskNode& n = work.nodes[i];
          // Every row has the same buttons, so the index keeps their ids distinct.
          ImGui::PushID(int(i));
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10);
          // A first part that adds has no pill, as there is nothing before it to combine with. If
          // its operation is something else, the pill shows so the user can see and change it.
          if (i > 0 || n.op != MaskOp::Add) {
            Response pill = widgets::pill_button(masks_ui::op_pill(n.op), false, p);
            if (pill.hovered) ImGui::SetTooltip("Add, subtract or intersect");
            if (pill.clicked) {
              n.op = masks_ui::next_op(n.op);
              undo = "Mask: combine";
            }
            ImGui::SameLine(0, 4);
          }
          // The card must be selected too. With no part selected the comparison is false.
          const bool part_selected = selected && app.develop.masks.selected_part == n.id;
          theme::label(Family::Proportional, 11.5f,
                       col(part_selected ? p.accent
                           : n.enabled   ? p.text
                                         : p.text_faint),
                       n.name);
          if (ImGui::IsItemClicked()) {
            // Clicking a part also makes its mask current, so the settings below switch to both
            // together.
            app.mask_target = target;
            app.develop.masks.selected_part = n.id;
            app.rerender = true;
          }
          if (n.invert) {
            ImGui::SameLine(0, 4);
            theme::label(Family::Proportional, 10, col(p.text_faint), "Inv");
          }
          ImGui::SameLine(std::max(right - 56, 80.0f));
          // Only noted here; erasing inside the loop would shift the parts still to be drawn.
          if (small_icon_button(icons::Icon::Trash, false, "Delete part", p)) remove_part = i;
          ImGui::SameLine(0, 2);
          Response sw = widgets::teal_switch(n.enabled, p);
          if (sw.hovered) ImGui::SetTooltip("Turn this part on or off");
          if (sw.changed) undo = "Mask: part on or off";
          ImGui::PopID();
        }
      });
  ImGui::PopID();
  // Removing the last part leaves an empty list, which replace_mask() turns into no mask at all,
  // so the card disappears.
  if (remove_part && *remove_part < work.nodes.size()) {
    work.nodes.erase(work.nodes.begin() + std::ptrdiff_t(*remove_part));
    undo = "Mask: part removed";
  }
  // Deletion is tested first and wins over other changes from the same frame. If nothing was
  // touched there is no write and no undo step.
  if (remove_mask)
    masks_ui::replace_mask(app, target, std::nullopt, "Mask: removed");
  else if (undo)
    masks_ui::replace_mask(app, target, std::move(work), *undo);
}

// work comes by value and is the copy that the controls edit. Whichever of them changes it sets
// undo, and one replace_mask() at the end stores everything; the overlay controls act on the app
// and leave undo alone.
void mask_settings(QuenloryApp& app, const MaskTarget& target, Mask work, const Palette& p) {
  MaskState& m = app.develop.masks;
  std::optional<std::string> undo;
  // The widget works on a double, so the float field is written back only on a real change; a mere
  // redraw leaves the stored value and the undo list untouched.
  const auto slider = [&](const char* name, float& field, double lo, double hi, double def,
                          const char* label) {
    double v = field;
    if (widgets::darkroom_slider(name, v, std::nullopt, widgets::kNeutral, p, lo, hi, def, 1, 0)
            .changed) {
      field = float(v);
      undo = label;
    }
  };
  // Returns whether the value changed and leaves the reaction to the caller, because some switches
  // belong to the mask and others only to the view.
  const auto switch_row = [&](const char* name, bool& value) {
    theme::label(Family::Proportional, 11, col(p.text_dim), name);
    ImGui::SameLine(std::max(ImGui::GetContentRegionAvail().x - 30, 120.0f));
    // The switch gets no label of its own, so the row's name serves as its id.
    ImGui::PushID(name);
    const bool changed = widgets::teal_switch(value, p).changed;
    ImGui::PopID();
    return changed;
  };
  const auto heading = [&](const std::string& text) {
    theme::label(Family::Semibold, 10.5f, col(p.text_faint), text);
  };
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushID("mask_settings");
  MaskNode* part = nullptr;
  // Stays null if no part is selected or the selected one is in another mask; then only the
  // whole-mask settings appear.
  for (MaskNode& n : work.nodes)
    if (m.selected_part && n.id == *m.selected_part) part = &n;
  if (part) {
    std::string upper = part->name;
    // The cast matters: toupper() is undefined for negative values, which bytes beyond ASCII can
    // be where char is signed.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    heading(upper);
    if (auto* c = std::get_if<MaskShape::Color>(&part->shape.v)) {
      theme::label(Family::Proportional, 11, col(p.text_dim), "Color");
      ImGui::SameLine(0, 8);
      // The stored colour is converted to display bytes for the swatch only; the part keeps its
      // own values.
      const auto b = masks_ui::swatch_bytes(c->color);
      const ImVec2 a = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(18, 14));
      ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + 18, a.y + 14),
                                                IM_COL32(b[0], b[1], b[2], 255), 2);
      ImGui::SameLine(0, 6);
      if (small_icon_button(icons::Icon::Eyedropper, m.color_pick_armed,
                            "Pick the color on the photo", p))
        m.color_pick_armed = !m.color_pick_armed;
    } else if (auto* o = std::get_if<MaskShape::Object>(&part->shape.v)) {
      theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                   "Click the object on the photo; right-click or Alt-click takes areas away.",
                   ImGui::GetContentRegionAvail().x);
      if (widgets::pill_button("Pick on photo", m.object_pick_armed, p).clicked)
        m.object_pick_armed = !m.object_pick_armed;
      if (!o->points.empty()) {
        ImGui::SameLine(0, 4);
        if (widgets::pill_button("Clear clicks", false, p).clicked) {
          // Points and picture are cleared together, so no old picture remains without its clicks.
          // A worker still running is ignored later, because apply_result() compares its points
          // with the part's.
          o->points.clear();
          o->asset.clear();
          undo = "Mask: object cleared";
        }
      }
    } else if (std::holds_alternative<MaskShape::Brush>(part->shape.v)) {
      if (widgets::pill_button("Paint", app.brush_mode, p).clicked) {
        app.brush_mode = !app.brush_mode;
        // Paint goes into this part, not into a tool's stroke list.
        m.stroke_target.reset();
      }
    }
    // The rows point into part's shape inside work, so a slider edits the copy directly. One undo
    // label serves all of them.
    for (const masks_ui::ShapeParam& row : masks_ui::shape_params(part->shape))
      slider(row.label, *row.value, row.min, row.max, row.def, "Mask: part setting");
    const std::pair<const char*, MaskOp> ops[] = {
        {"Add", MaskOp::Add}, {"Subtract", MaskOp::Subtract}, {"Intersect", MaskOp::Intersect}};
    for (size_t i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine(0, 4);
      // Clicking the operation already in use is ignored, so it adds no undo step.
      if (widgets::pill_button(ops[i].first, part->op == ops[i].second, p).clicked &&
          part->op != ops[i].second) {
        part->op = ops[i].second;
        undo = "Mask: combine";
      }
    }
    if (switch_row("Invert part", part->invert)) undo = "Mask: inverted";
    slider("Part opacity", part->opacity, 0, 100, 100, "Mask: part opacity");
    ImGui::Separator();
  }
  // From here on the values belong to the whole mask and are shown even when no part is selected.
  heading("WHOLE MASK");
  slider("Feather", work.feather, 0, 100, 0, "Mask: feather");
  slider("Edge shift", work.shift, -100, 100, 0, "Mask: edge shift");
  slider("Density", work.density, 0, 100, 100, "Mask: density");
  if (switch_row("Invert", work.invert)) undo = "Mask: inverted";
  // Showing the mask is a view setting, so it asks for a render and sets no undo label.
  if (switch_row("Show the mask (O)", app.mask_overlay)) app.rerender = true;
  static const char* views[] = {"Color", "On white", "On black", "Mask only"};
  ImGui::SetNextItemWidth(120);
  // The min keeps the lookup within the four names if the stored style is larger than 3.
  if (ImGui::BeginCombo("##mask-view", views[std::min<size_t>(app.overlay_style, 3)])) {
    for (uint8_t i = 0; i < 4; ++i)
      if (ImGui::Selectable(views[i], i == app.overlay_style) && i != app.overlay_style) {
        app.overlay_style = i;
        // Picking a style also turns the overlay on, so the choice is visible at once.
        app.mask_overlay = true;
        app.rerender = true;
      }
    ImGui::EndCombo();
  }
  ImGui::SameLine(0, 6);
  // With no colour chosen yet, the editor starts from the default 224, 90, 90.
  const auto shown =
      app.overlay_color.value_or(std::array<float, 3>{224 / 255.0f, 90 / 255.0f, 90 / 255.0f});
  float c[3];
  // Snapped to whole 8-bit steps, so the editor starts from a value it can show exactly: 0.5
  // becomes 128 / 255.
  for (size_t i = 0; i < 3; ++i) c[i] = float(std::min(std::lround(shown[i] * 255), 255L)) / 255.0f;
  if (ImGui::ColorEdit3("Mask color", c,
                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    std::array<float, 3> next{};
    for (size_t i = 0; i < 3; ++i) next[i] = float(std::lround(c[i] * 255)) / 255.0f;
    app.overlay_color = next;
    app.rerender = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Mask color");
  ImGui::PopID();
  // Must stay last, since it moves work away and part points into it. It may also reset the
  // current target.
  if (undo) masks_ui::replace_mask(app, target, std::move(work), *undo);
}

}  // namespace masks_tree
}  // namespace quenlory
