// Drawing of the colour grading editor: its views, the colour wheels bound
// to a zone's hue and saturation, and the zone, blending and balance sliders.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/color_editors.h"

namespace quenlory::editors {
namespace {

using theme::col;
using theme::Family;

// Draws the colour grading editor and reports whether a parameter changed. A row of pills selects
// either three small wheels with their luminance sliders, or one zone with a larger wheel and its
// own sliders; blending and balance follow in both cases. Wheel and sliders share no state besides
// params: a zone's prefix plus "Hue", "Sat" or "Lum" forms the key, so a change made in one shows
// up in the other.
ImU32 rgb_col(std::array<uint8_t, 3> c) { return IM_COL32(c[0], c[1], c[2], 255); }

}  // namespace

bool color_wheel(ParamMap& params, std::string_view prefix, const Palette& p, float size) {
  const std::string hue_name = std::string(prefix) + "Hue", sat_name = std::string(prefix) + "Sat";
  double h = param_value(params, hue_name, 0), t = param_value(params, sat_name, 0);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // The button is called "wheel" for each zone, so the hue key is pushed to keep the IDs apart.
  ImGui::PushID(hue_name.c_str());
  ImGui::InvisibleButton("wheel", ImVec2(size, size));
  ImGui::PopID();
  const ImVec2 m(a.x + size / 2, a.y + size / 2);
  // Less than half the size, which leaves room for the ring's thickness and for the marker at full
  // saturation.
  const float r = 0.44f * size;
  bool changed = false;
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    h = t = 0;
    changed = true;
  } else if (ImGui::IsItemActive()) {
    // The item stays active while the button is held, even with the pointer outside; wheel_pick
    // then limits saturation to 100.
    const ImVec2 q = ImGui::GetIO().MousePos;
    std::tie(h, t) = wheel_pick(q.x - m.x, q.y - m.y, r);
    changed = true;
  }
  ImDrawList* d = ImGui::GetWindowDrawList();
  d->AddCircleFilled(m, r, col(p.bg_deep));
  // 24 chords of 15 degrees, matching the step ring_color uses for a segment.
  const double step = std::numbers::pi / 12;
  for (int i = 0; i < 24; ++i) {
    const ImVec2 p0(m.x + r * float(std::cos(i * step)), m.y + r * float(std::sin(i * step)));
    const ImVec2 p1(m.x + r * float(std::cos((i + 1) * step)),
                    m.y + r * float(std::sin((i + 1) * step)));
    d->AddLine(p0, p1, rgb_col(ring_color(i)), 3);
  }
  d->AddCircle(m, r / 2, col(p.hist_grid), 0, 0.8f);
  // Uses the values just picked, so the marker follows the pointer in the same frame. Screen y
  // grows downwards, so hue 90 at saturation 50 lies straight below the centre, on the inner
  // circle.
  const double rad = h * std::numbers::pi / 180;
  const ImVec2 mark(m.x + r * float(t / 100 * std::cos(rad)),
                    m.y + r * float(t / 100 * std::sin(rad)));
  d->AddLine(m, mark, col(p.line_strong), 1);
  d->AddCircleFilled(mark, 4, rgb_col(marker_color(h, t)));
  d->AddCircle(mark, 4, col(p.knob), 0, 1.2f);
  // An untouched wheel writes nothing, so merely showing it adds no keys.
  if (changed) {
    write_param(params, hue_name, h);
    write_param(params, sat_name, t);
  }
  return changed;
}

bool color_grading_editor(ParamMap& params, const Palette& p) {
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID view_id = ImGui::GetID("grading_view");
  // The chosen view lives in ImGui's window storage, not in the edit's parameters. 0 stands for
  // "All", and 1 to 4 stand for kZones[view - 1].
  int view = std::clamp(store->GetInt(view_id, 0), 0, 4);
  const char* views[] = {"All", "Shad", "Mid", "High", "Global"};
  for (int i = 0; i < 5; ++i) {
    if (i) ImGui::SameLine(0, 4);
    if (widgets::pill_button(views[i], i == view, p).clicked) {
      view = i;
      store->SetInt(view_id, i);
    }
  }
  ImGui::Dummy(ImVec2(0, 4));
  bool changed = false;
  if (view > 0) {
    const Zone& z = kZones[size_t(view - 1)];
    theme::label(Family::Proportional, 10.5f, col(p.text_dim), z.label);
    // Combining with |= still calls each control after an earlier one has changed; a
    // short-circuiting || would leave the later ones undrawn for that frame.
    changed |= color_wheel(params, z.prefix, p, std::min(ImGui::GetContentRegionAvail().x, 144.0f));
    const std::string prefix(z.prefix);
    changed |= band_slider(params, "Hue", prefix + "Hue", 0, 360, 0, p);
    changed |= band_slider(params, "Saturation", prefix + "Sat", 0, 100, 0, p);
    changed |= band_slider(params, "Luminance", prefix + "Lum", -100, 100, 0, p);
  } else {
    // The 12 covers the two gaps of 6 between three columns. The lower bound of 68 keeps the
    // wheels usable in a narrow panel, and 76 caps them below.
    const float cw = std::max((ImGui::GetContentRegionAvail().x - 12) / 3, 68.0f);
    for (size_t i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine(0, 6);
      ImGui::BeginGroup();
      theme::label(Family::Proportional, 10.5f, col(p.text_dim), kZones[i].label);
      changed |= color_wheel(params, kZones[i].prefix, p, std::min(cw, 76.0f));
      ImGui::EndGroup();
    }
    // The first three zones appear here; the fourth has controls only in its own view.
    for (size_t i = 0; i < 3; ++i)
      changed |= band_slider(params, std::string(kZones[i].label) + " lum",
                             std::string(kZones[i].prefix) + "Lum", -100, 100, 0, p);
  }
  ImGui::Dummy(ImVec2(0, 4));
  changed |= band_slider(params, "Blending", "blend", 0, 100, 50, p);
  changed |= band_slider(params, "Balance", "balance", -100, 100, 0, p);
  return changed;
}

}  // namespace quenlory::editors
