// Drawing of the edits list, the crop and straighten panel and the layers
// tab; their clicks go through the develop actions.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/kit/letter_case.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/crop_panel.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/develop/develop_view.h"
#include "ui/screens/develop/edits_list.h"
#include "ui/screens/develop/layer_card.h"
#include "ui/screens/develop/layers_ui.h"
#include "ui/screens/masks/masks_panel.h"

namespace quenlory {
namespace {

using theme::col;
using theme::Family;

// Draws the edits list, the crop panel and the layers tab afresh each frame from the recipe and
// the develop state. In the edits list and the layer cards a click is noted during the loop and
// carried out after it, because the action may change the vector being walked. The crop panel
// mostly acts at once, so the order of its widgets decides what the rest of the frame sees.
Response small_icon(icons::Icon icon, const char* tip, const Palette& p) {
  Response r =
      icons::icon_button(icon, col(p.text_faint), false, col(p.accent), col(p.bg_hover), 9);
  if (r.hovered) ImGui::SetTooltip("%s", tip);
  return r;
}

void section_label(const char* text, const Palette& p) {
  ImGui::Dummy(ImVec2(0, 8));
  theme::label(Family::Proportional, 10.5f, col(p.text_faint), text);
}

}  // namespace

namespace edits_list {

void show_edits_list(QuenloryApp& app, const Palette& p) {
  // Points into the stash and serves just the heading, which names the layer whose tools are open.
  // If its id is not found, the plain heading is used.
  const Layer* layer = nullptr;
  if (app.develop.tools_layer && app.layer_stash)
    for (const Layer& l : app.layer_stash->layers)
      if (l.id == *app.develop.tools_layer) layer = &l;
  const size_t n = app.recipe.edits.size();
  const std::string heading =
      layer ? "EDITS \xC2\xB7 " + upper_ascii(layer->name) + " (" + std::to_string(n) + ")"
            : "EDITS (" + std::to_string(n) + ")";
  // Taken before the heading is drawn, since drawing moves the cursor; the saving state is then
  // painted at the right end of the same line.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const float y = ImGui::GetCursorScreenPos().y;
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), heading);
  // Either label stands for a change still waiting, so one of them is enough to show the saving
  // text.
  const char* state = app.pending_label || app.held_label ? "Saving\xE2\x80\xA6" : "Saved";
  const float sw = theme::text_size(Family::Proportional, 10.5f, state).x;
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(right - sw, y), Family::Proportional, 10.5f,
                    col(p.text_faint), state);
  ImGui::Dummy(ImVec2(0, 4));
  // One action is kept per frame, and a later click in the loop would replace an earlier one.
  enum class Kind { None, Toggle, Open, Move, Delete } kind = Kind::None;
  size_t at = 0, to = 0;
  bool on = false;
  ImGui::BeginChild("active_edits_list", ImVec2(0, 0), false);
  for (size_t i = 0; i < n; ++i) {
    const Edit& e = app.recipe.edits[i];
    // The rows reuse the same widget names, so the index keeps their ImGui ids apart.
    ImGui::PushID(int(i));
    // The switch works on this copy; the edit itself changes later through toggle.
    bool enabled = e.enabled;
    if (widgets::teal_switch(enabled, p).changed) {
      kind = Kind::Toggle;
      at = i;
      on = enabled;
    }
    ImGui::SameLine(0, 6);
    const ToolDef* tool = tools::find_tool(e.tool);
    // A tool that is not in the registry shows its raw id.
    std::string name = tool ? tool->label : e.tool;
    if (e.mask && !e.mask->nodes.empty()) name += " \xC2\xB7 mask";
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 ts = theme::text_size(Family::Proportional, 11.5f, name);
    // The button only catches the click; the name is painted over the same place afterwards.
    if (ImGui::InvisibleButton("name", ImVec2(ts.x, ts.y + 4))) {
      kind = Kind::Open;
      at = i;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open this tool");
    theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(a.x, a.y + 2), Family::Proportional, 11.5f,
                      col(p.text), name);
    // The icons are placed from the right edge inwards, 16 apart. A missing arrow takes no space,
    // so in the first and last rows the summary, which ends 6 before the leftmost icon, reaches
    // further right.
    float x = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 16;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(x, a.y));
    if (small_icon(icons::Icon::Trash, "Delete", p).clicked) {
      kind = Kind::Delete;
      at = i;
    }
    // The last row has no down arrow and the first no up arrow, so the target index stays inside
    // the list.
    if (i + 1 < n) {
      x -= 16;
      ImGui::SetCursorScreenPos(ImVec2(x, a.y));
      if (small_icon(icons::Icon::ChevronDown, "Move down", p).clicked) {
        kind = Kind::Move;
        at = i;
        to = i + 1;
      }
    }
    if (i > 0) {
      x -= 16;
      ImGui::SetCursorScreenPos(ImVec2(x, a.y));
      if (small_icon(icons::Icon::ChevronUp, "Move up", p).clicked) {
        kind = Kind::Move;
        at = i;
        to = i - 1;
      }
    }
    const std::string summary = edit_summary(e);
    if (!summary.empty()) {
      const float w = theme::text_size(Family::Proportional, 10.5f, summary).x;
      theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(x - 6 - w, a.y + 3),
                        Family::Proportional, 10.5f, col(p.text_faint), summary);
    }
    ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + ts.y + 8));
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The edit references from the loop are no longer in use here, so adding, moving or erasing
  // edits is possible.
  switch (kind) {
    case Kind::Toggle:
      toggle(app, at, on);
      break;
    case Kind::Open:
      open(app, at);
      break;
    case Kind::Move:
      move(app, at, to);
      break;
    case Kind::Delete:
      remove(app, at);
      break;
    default:
      break;
  }
}

}  // namespace edits_list

namespace crop_panel {

void show_crop_panel(QuenloryApp& app, const Palette& p) {
  auto size = source_size(app);
  // Without a source size the ratios and the output size cannot be worked out, so nothing is
  // drawn.
  if (!size) return;
  const auto [w, h] = *size;
  theme::label(Family::Proportional, 14, col(p.text), "Crop");
  ImGui::SameLine(ImGui::GetContentRegionAvail().x - 40);
  // Runs before the geometry is copied below, so the controls already show the reset values in
  // this frame.
  if (widgets::pill_button("Reset", false, p).clicked) reset(app);
  // Leaves 40 below for Cancel and Done, which stay outside the scrolling body and so remain in
  // view.
  ImGui::BeginChild("crop_body", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - 40, 40.0f)));
  // A copy, so the controls below show one state for the whole frame even when a click changes the
  // recipe midway.
  const Geometry g = app.recipe.geometry;
  section_label("RATIO", p);
  const float start = ImGui::GetCursorScreenPos().x;
  const float end = start + ImGui::GetContentRegionAvail().x;
  for (size_t i = 0; i < kRatios.size(); ++i) {
    RatioPill pill = ratio_pill(kRatios[i], g, w, h);
    // The extra 18 is room around the text. SameLine first moves the cursor to where the pill
    // would go, and the line is broken if the pill would pass the right edge.
    const float pw = theme::text_size(Family::Proportional, theme::kSmall, pill.text).x + 18;
    if (i) {
      ImGui::SameLine(0, 4);
      if (ImGui::GetCursorScreenPos().x + pw > end) ImGui::NewLine();
    }
    ImGui::PushID(int(i));
    if (widgets::pill_button(pill.text, pill.selected, p).clicked) choose_ratio(app, kRatios[i]);
    ImGui::PopID();
  }
  ImGui::SameLine(0, 4);
  Response swap = widgets::icon_pill_button(uint8_t(icons::Icon::Swap), "Swap", false, false, p);
  if (swap.hovered) ImGui::SetTooltip("Swap width and height (X)");
  if (swap.clicked) swap_sides(app);
  theme::label(Family::Proportional, 11, col(p.text_dim), output_size(g, w, h));
  Response left =
      widgets::icon_pill_button(uint8_t(icons::Icon::RotateLeft), "-90\xC2\xB0", false, false, p);
  if (left.hovered) ImGui::SetTooltip("Turn left");
  if (left.clicked) turn(app, -1);
  ImGui::SameLine(0, 4);
  Response right =
      widgets::icon_pill_button(uint8_t(icons::Icon::RotateRight), "+90\xC2\xB0", false, false, p);
  if (right.hovered) ImGui::SetTooltip("Turn right");
  if (right.clicked) turn(app, +1);
  ImGui::SameLine(0, 4);
  Response fh = widgets::pill_button("Flip H", g.flipX, p);
  if (fh.hovered) ImGui::SetTooltip("Flip left to right");
  if (fh.clicked) flip(app, true);
  ImGui::SameLine(0, 4);
  Response fv = widgets::pill_button("Flip V", g.flipY, p);
  if (fv.hovered) ImGui::SetTooltip("Flip top to bottom");
  if (fv.clicked) flip(app, false);
  ImGui::SetNextItemWidth(140);
  auto& c = app.develop.crop;
  // guides is used as an index into kGuides, so it must stay within that array.
  if (ImGui::BeginCombo("##crop_guides", std::string(kGuides[size_t(c.guides)]).c_str())) {
    for (size_t i = 0; i < kGuides.size(); ++i)
      if (ImGui::Selectable(std::string(kGuides[i]).c_str(), int(i) == c.guides)) c.guides = int(i);
    ImGui::EndCombo();
  }
  section_label("LEVEL", p);
  Response ruler = widgets::pill_button("Ruler", c.ruler, p);
  if (ruler.hovered) ImGui::SetTooltip("Draw a line on the photo that should be level");
  if (ruler.clicked) c.ruler = !c.ruler;
  ImGui::SameLine(0, 4);
  Response autob = widgets::pill_button("Auto", false, p);
  if (autob.hovered) ImGui::SetTooltip("Find the horizon or long straight lines");
  if (autob.clicked) auto_level(app);
  if (!c.level_note.empty())
    theme::label(Family::Proportional, 10.5f, col(p.text_faint), c.level_note,
                 ImGui::GetContentRegionAvail().x);
  // Holds what differs between the sliders. The setter returns a new geometry instead of changing
  // one in place, which lets one lambda serve all four.
  struct Row {
    const char* label;
    const char* unit;
    float value;
    double range;
    Geometry (*set)(const Geometry&, uint32_t, uint32_t, float);
  };
  auto slider = [&](const Row& r) {
    double v = r.value;
    ImGui::PushID(r.label);
    // Ranges run evenly to both sides of 0. Angle, with a range of 45, gets 0.1 where the others,
    // with 100, get 1.
    Response s = widgets::darkroom_slider(
        r.label, v, r.unit ? std::optional<std::string>(r.unit) : std::nullopt, widgets::kNeutral,
        p, -r.range, r.range, 0, r.range > 50 ? 1 : 0.1, 0);
    ImGui::PopID();
    if (!s.changed) return;
    // Starts from the recipe and not from the copy g, so a change made by a button earlier in this
    // frame is kept.
    app.recipe.geometry = r.set(app.recipe.geometry, w, h, float(v));
    std::string label = "Crop: " + std::string(r.label);
    // Index 6 is the first letter after "Crop: ", so "Angle" gives "Crop: angle". The cast matters
    // because tolower is undefined for negative char values.
    label[6] = char(std::tolower(static_cast<unsigned char>(label[6])));
    app.mark_recipe_changed(label);
  };
  slider({"Angle", "\xC2\xB0", g.angle, 45, set_angle});
  section_label("PERSPECTIVE", p);
  slider({"Vertical", nullptr, g.vertical, 100, set_vertical});
  slider({"Horizontal", nullptr, g.horizontal, 100, set_horizontal});
  slider({"Stretch", nullptr, g.scaleX, 100, set_stretch});
  section_label("SUGGESTIONS", p);
  if (widgets::icon_pill_button(uint8_t(icons::Icon::Sparkle), "Find", false, false, p).clicked)
    find_suggestions(app);
  // Applied after the loop, since applying a suggestion may change the list being drawn.
  std::optional<size_t> chosen;
  for (size_t i = 0; i < c.suggestions.size(); ++i) {
    ImGui::PushID(int(i));
    Response r =
        widgets::pill_button(suggestion_text(c.suggestions[i]), c.marked_suggestion == i, p);
    // Set on hover and not cleared here when the pointer leaves, so the last one pointed at stays
    // marked.
    if (r.hovered) c.marked_suggestion = i;
    if (r.clicked) chosen = i;
    ImGui::PopID();
  }
  if (c.suggestions.empty())
    theme::label(Family::Proportional, 10.5f, col(p.text_faint), empty_suggestions_text(c.searched),
                 ImGui::GetContentRegionAvail().x);
  if (chosen) apply_suggestion(app, *chosen);
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 6));
  Response cancel = widgets::pill_button("Cancel", false, p);
  if (cancel.hovered) ImGui::SetTooltip("Put the crop back (Esc)");
  ImGui::SameLine(0, 6);
  Response done = widgets::primary_icon_button(icons::kNoIcon, "Done", p);
  if (done.hovered) ImGui::SetTooltip("Keep this crop (Enter)");
  // Both buttons are drawn before either acts; false puts the crop back and true keeps it.
  if (cancel.clicked) leave_crop(app, false);
  if (done.clicked) leave_crop(app, true);
}

}  // namespace crop_panel

namespace edit_panels {

void show_layers_and_masks(QuenloryApp& app, const Palette& p) {
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), "LAYERS");
  ImGui::SameLine(ImGui::GetContentRegionAvail().x - 24);
  if (icons::icon_button(icons::Icon::Plus, col(p.icon), false, col(p.accent), col(p.bg_hover), 12)
          .clicked)
    ImGui::OpenPopup("add_layer");
  if (ImGui::BeginPopup("add_layer")) {
    // Adding happens before the cards are drawn, so a layer added at once already has its card in
    // this frame.
    if (ImGui::Selectable("Picture from a file\xE2\x80\xA6")) add_picture_layer(app);
    if (ImGui::Selectable("Adjustment of this photo")) add_adjustment_layer(app);
    ImGui::EndPopup();
  }
  ImGui::Dummy(ImVec2(0, 4));
  std::optional<layers_ui::LayerAction> action;
  auto& layers = app.recipe.layers;
  // Counts down from the last layer, so the topmost one comes first and the base card ends the
  // stack. Testing before the decrement keeps the unsigned index from wrapping, also for an empty
  // list.
  for (size_t k = layers.size(); k-- > 0;) {
    // The layer's own id is used instead of its index, so ImGui's state for a card follows the
    // layer when it moves.
    ImGui::PushID(layers[k].id.c_str());
    if (auto chosen = layers_ui::layer_card(app, k, p)) action = std::move(chosen);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 4));
  }
  layers_ui::base_card(app, p);
  // Waits until the cards are done, because a move or delete would shift the layers under the
  // loop, but runs before the masks so they are drawn from the new state.
  if (action) layer_action(app, *action);
  ImGui::Dummy(ImVec2(0, 10));
  masks_ui::show_masks(app, p);
}

}  // namespace edit_panels

}  // namespace quenlory
