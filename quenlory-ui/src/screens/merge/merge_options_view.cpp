// The merge screen's options panel: alignment and deghosting for HDR, the
// projection and edges of a panorama, the blend of a focus stack.
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/merge/merge_ui.h"

namespace quenlory::merge_ui {

using theme::col;
using theme::Family;

// Draws the controls of the current merge mode and writes their values straight into app's fields.
// There is no apply step: run_merge reads the fields when it starts, and a merge already running
// keeps the values in its job. Switching modes hides the other controls without resetting what
// they hold.
void section_title(std::string_view text, const Palette& p) {
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), text);
  ImGui::Dummy(ImVec2(0, 6));
}

// The text is drawn first as a group, because its measured height is needed to centre the switch
// beside it.
void toggle_row(std::string_view name, std::string_view hint, bool& field, const Palette& p) {
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  theme::label(Family::Proportional, 12.0f, col(p.text), name);
  // Wrapping 50 px short of the full width keeps the hint clear of the switch, which starts 36 px
  // from the right edge.
  theme::label(Family::Proportional, 10.5f, col(p.text_faint), hint, w - 50);
  ImGui::EndGroup();
  const float h = ImGui::GetItemRectSize().y;
  const ImVec2 after = ImGui::GetCursorScreenPos();
  // A text block 30 px high puts the 18 px switch 6 px below the row's top.
  ImGui::SetCursorScreenPos(ImVec2(start.x + w - 36, start.y + (h - 18) * 0.5f));
  // The form with two pointers is used because a string_view need not end in a null character. The
  // name also keeps the switches of one panel apart.
  ImGui::PushID(name.data(), name.data() + name.size());
  widgets::teal_switch(field, p);
  ImGui::PopID();
  // The cursor goes back below the text, or the next row would be laid out from the switch's
  // position.
  ImGui::SetCursorScreenPos(after);
  ImGui::Dummy(ImVec2(0, 6));
}

void projection_pills(uint8_t& projection, const Palette& p) {
  // The index is the value stored, so this order has to match the names in merge_summary.
  static const char* kNames[] = {"Auto", "Spherical", "Cylindrical", "Perspective"};
  for (uint8_t i = 0; i < 4; ++i) {
    ImGui::PushID(i);
    if (i) ImGui::SameLine(0, 4);
    // The value changes in mid-loop, so a pill already drawn to the left keeps its active look
    // until the next frame.
    if (widgets::pill_button(kNames[i], projection == i, p).clicked) projection = i;
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 14));
}

namespace {

// The widget works on a double while the field is a float. The field is written back only on a
// change, so drawing alone never alters it.
void slider(const char* label, float& field, std::optional<std::string> unit, double min,
            double max, double reset, double step, const Palette& p) {
  double v = field;
  if (widgets::darkroom_slider(label, v, std::move(unit), widgets::kNeutral, p, min, max, reset,
                               step, 0)
          .changed)
    field = float(v);
}

}  // namespace

// Modes other than 0 and 1 show the focus stack options, in line with the clamp in
// merge_mode_texts.
void show_options(QuenloryApp& app, const Palette& p) {
  if (app.merge_mode == 0) {
    section_title("ALIGNMENT", p);
    toggle_row("Auto Align", "Corrects handheld shift", app.merge_hdr_align, p);
    slider("Deghost (EV)", app.merge_deghost_ev, std::nullopt, 0, 1.5, 0.42, 0.05, p);
  } else if (app.merge_mode == 1) {
    section_title("PROJECTION", p);
    projection_pills(app.pano_projection, p);
    section_title("EDGES", p);
    toggle_row("Auto Crop", "Cuts away the empty border", app.merge_auto_crop, p);
    toggle_row("Fill Edges", "Continues the picture into the empty border", app.merge_fill_edges,
               p);
    // The range is in percent; run_merge divides by 100.
    slider("Boundary Warp", app.merge_boundary_warp, "%", 0, 100, 0, 1, p);
  } else {
    section_title("ALIGNMENT AND BLEND", p);
    toggle_row("Auto Align", "Corrects shift and focus breathing", app.merge_focus_align, p);
    slider("Blend Radius", app.merge_blend_radius, "px", 4, 48, 16, 1, p);
    slider("Halo Suppression", app.merge_halo, "%", 0, 100, 50, 1, p);
    slider("Contrast Weight", app.merge_contrast, "%", 0, 100, 70, 1, p);
  }
}

}  // namespace quenlory::merge_ui
