// The pucks of point parameters on the photo, and their panel row.
#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/point_gizmo.h"

namespace quenlory::point_gizmo {
namespace {

using theme::col;
using theme::Family;

// Feeds the pointer's press, hold and release into the point actions, then draws the pucks from
// the values those calls have just written. The panel row arms or disarms point_target, which the
// next press on the canvas reads. Canvas moves go to app.recipe, while the row's Reset changes the
// ParamMap its caller hands in.
ImU32 scaled(Rgba c, float f) {
  // An alpha of 255 at 0.6 gives 153; the cap holds a factor above 1 to 255.
  return theme::with_alpha(c, uint8_t(std::min(int(std::lround(c.a * f)), 255)));
}

}  // namespace

// Press runs before drag and drag before release, so a full click within one frame is still
// handled in order. The result is true when the press was used, a puck is held or a pick is armed,
// so an armed pick claims the pointer even before a click.
bool handle_point_gizmos(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                         const Palette& p) {
  MaskState& m = app.develop.masks;
  bool owned = false;
  if (ptr.pressed) owned = press(app, photo, ptr.x, ptr.y);
  if (ptr.held && m.point_grab) drag(app, photo, ptr.x, ptr.y);
  if (ptr.released) release(app);
  ImDrawList* d = ImGui::GetWindowDrawList();
  if (m.point_target && ptr.hovered && photo.contains(ptr.x, ptr.y))
    d->AddCircle(ImVec2(ptr.x, ptr.y), 10, col(p.accent), 0, 1.5f);
  for (const Puck& puck : pucks(app)) {
    // This is the same position and 11 px reach that press tests, so the puck that lights up is
    // one that a press can grab.
    const ImVec2 c(photo.x + puck.point[0] * photo.w, photo.y + puck.point[1] * photo.h);
    const bool hovered = std::abs(ptr.x - c.x) <= 11 && std::abs(ptr.y - c.y) <= 11;
    const bool grabbed =
        m.point_grab && m.point_grab->first == puck.tool && m.point_grab->second == puck.name;
    d->AddCircleFilled(c, 8, scaled(p.accent, hovered || grabbed ? 0.9f : 0.6f));
    d->AddCircle(c, 8, IM_COL32_WHITE, 0, 1.5f);
    d->AddCircleFilled(c, 2, IM_COL32_WHITE);
    if (hovered && ptr.hovered)
      ImGui::SetTooltip("%s \xC2\xB7 %s", puck.tool_label.c_str(), puck.label.c_str());
  }
  return owned || m.point_grab.has_value() || m.point_target.has_value();
}

// Returns true just for Reset, the one action here that changes params. Pick alters only
// point_target, so the caller has nothing to store after it.
bool point_row(QuenloryApp& app, const std::string& tool, const std::string& name,
               const std::string& label, ParamMap& params, const JsonValue& def, const Palette& p) {
  auto& target = app.develop.masks.point_target;
  theme::label(Family::Proportional, 11, col(p.text_dim), label);
  ImGui::SameLine(0, 6);
  const auto q = point_value(params, name, def);
  char text[48];
  // The fractions are shown as whole percentages: 0.25 and 0.5 read as 25 and 50.
  std::snprintf(text, sizeof text, "%.0f \xC2\xB7 %.0f", double(q[0]) * 100, double(q[1]) * 100);
  theme::label(Family::Proportional, 11, col(p.text), text);
  ImGui::SameLine(0, 6);
  const bool mine = target && target->first == tool && target->second == name;
  Response pick = widgets::pill_button("Pick", mine, p);
  if (pick.hovered) ImGui::SetTooltip("Click the photo to place it, or drag the puck");
  if (pick.clicked) {
    // A second click on the armed row disarms it. There is one target for the whole app, so arming
    // this row replaces a pick armed by another.
    if (mine)
      target.reset();
    else
      target = std::pair{tool, name};
  }
  ImGui::SameLine(0, 4);
  if (!widgets::pill_button("Reset", false, p).clicked) return false;
  params.set(name, def);
  return true;
}

}  // namespace quenlory::point_gizmo
