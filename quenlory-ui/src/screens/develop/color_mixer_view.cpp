// Drawing of the colour mixer: its views, the on-photo drag switch, the
// band swatches and the band sliders.
#include <algorithm>
#include <string>

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/color_editors.h"

namespace quenlory::editors {
namespace {

using theme::col;
using theme::Family;

}  // namespace

// Edits a local copy of the value and writes it back only when the slider reports a change, so
// drawing a slider leaves params untouched. A missing parameter shows def. The parameter name
// serves as the ImGui ID, which keeps sliders that share a label apart.
bool band_slider(ParamMap& params, std::string_view label, const std::string& name, double min,
                 double max, double def, const Palette& p) {
  double v = param_value(params, name, def);
  ImGui::PushID(name.c_str());
  // The unit follows the parameter name, not the label: a name ending in Hue gets a degree sign,
  // others get no unit.
  const bool hue = name.ends_with("Hue");
  const bool changed = widgets::darkroom_slider(
                           label, v, hue ? std::optional<std::string>("\xC2\xB0") : std::nullopt,
                           widgets::kNeutral, p, min, max, def, 1, 0)
                           .changed;
  ImGui::PopID();
  if (changed) write_param(params, name, v);
  return changed;
}

// Returns true only when a slider wrote to params. Changes of view, band or drag are interface
// state and don't count.
bool color_mixer_editor(ParamMap& params, std::optional<char>& drag, const Palette& p) {
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID band_id = ImGui::GetID("mixer_band"), view_id = ImGui::GetID("mixer_view");
  // The stored numbers are clamped because they index the arrays below.
  int band = std::clamp(store->GetInt(band_id, 0), 0, 7);
  int view = std::clamp(store->GetInt(view_id, 0), 0, 3);
  const char* views[] = {"Color", "Hue", "Saturation", "Luminance"};
  for (int i = 0; i < 4; ++i) {
    if (i) ImGui::SameLine(0, 4);
    if (widgets::pill_button(views[i], i == view, p).clicked) {
      view = i;
      store->SetInt(view_id, i);
      drag = drag_after_view(i, drag);
    }
  }
  ImGui::SameLine(0, 6);
  Response tool =
      widgets::icon_pill_button(uint8_t(icons::Icon::Eyedropper), "", false, drag.has_value(), p);
  if (tool.hovered) ImGui::SetTooltip("Press a color in the photo and drag up or down");
  // The loop above has already updated view, so a view picked in this frame is the one used here.
  if (tool.clicked) drag = drag_after_toggle(view, drag);
  if (drag) {
    theme::label(Family::Proportional, 10, col(p.text_faint), "Drag on photo changes");
    for (const Property& prop : kProperties) {
      ImGui::SameLine(0, 4);
      if (widgets::pill_button(prop.short_label, *drag == prop.letter, p).clicked)
        drag = prop.letter;
    }
  }
  ImGui::Dummy(ImVec2(0, 4));
  bool changed = false;
  if (view == 0) {
    ImDrawList* d = ImGui::GetWindowDrawList();
    for (int i = 0; i < 8; ++i) {
      if (i) ImGui::SameLine(0, 4);
      // The position is read before the button, because placing an item moves the cursor.
      const ImVec2 a = ImGui::GetCursorScreenPos();
      // The eight buttons share one label, so the index must tell their IDs apart.
      ImGui::PushID(i);
      if (ImGui::InvisibleButton("band", ImVec2(18, 18))) {
        band = i;
        store->SetInt(band_id, i);
      }
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(kBands[size_t(i)].label).c_str());
      ImGui::PopID();
      const auto& rgb = kBands[size_t(i)].rgb;
      const ImVec2 c(a.x + 9, a.y + 9);
      if (i == band) {
        d->AddCircleFilled(c, 7, IM_COL32(rgb[0], rgb[1], rgb[2], 255));
        d->AddCircle(c, 8.5f, col(p.text), 0, 1.4f);
      } else {
        d->AddCircleFilled(c, 5.5f, IM_COL32(rgb[0], rgb[1], rgb[2], 255));
      }
    }
    ImGui::Dummy(ImVec2(0, 4));
    const std::string key(kBands[size_t(band)].key);
    // With |= the call on the right runs even when changed is already true, so a moved slider
    // doesn't hide the ones after it.
    for (const Property& prop : kProperties)
      changed |= band_slider(params, prop.label, key + prop.letter, -100, 100, 0, p);
  } else {
    // View 0 is handled above, so views 1 to 3 map to entries 0 to 2: Saturation is view 2 and
    // reads kProperties[1]. The order of the view names has to match that array.
    const char letter = kProperties[size_t(view - 1)].letter;
    for (const Band& b : kBands)
      changed |= band_slider(params, b.label, std::string(b.key) + letter, -100, 100, 0, p);
  }
  return changed;
}

}  // namespace quenlory::editors
