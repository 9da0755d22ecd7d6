// The object pick's cursor and clicks: a plus ring, a red minus with Alt.
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/object_mask.h"

namespace quenlory::object_mask {

// Draws the pointer's cursor over the photo and turns a press or right click there into photo
// fractions for object_click. Its flag is true just for a press with no Alt held and no right
// click in the same frame.
void handle_object_pick(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                        const Palette& p) {
  const bool alt = ImGui::GetIO().KeyAlt;
  const bool inside = photo.contains(ptr.x, ptr.y);
  if (ptr.hovered && inside) {
    ImDrawList* d = ImGui::GetWindowDrawList();
    const ImVec2 c(ptr.x, ptr.y);
    d->AddCircle(c, 7, alt ? IM_COL32(230, 90, 90, 255) : theme::col(p.accent), 0, 1.5f);
    d->AddLine(ImVec2(c.x - 4, c.y), ImVec2(c.x + 4, c.y), IM_COL32_WHITE, 1);
    if (!alt) d->AddLine(ImVec2(c.x, c.y - 4), ImVec2(c.x, c.y + 4), IM_COL32_WHITE, 1);
  }
  const bool right = ptr.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  if ((!ptr.pressed && !right) || !inside) return;
  // Dividing by at least 1 keeps a photo box of zero width or height from dividing by zero. With
  // photo.x at 100 and a width of 800, a click at 300 gives 0.25.
  const float x = (ptr.x - photo.x) / std::max(photo.w, 1.0f);
  const float y = (ptr.y - photo.y) / std::max(photo.h, 1.0f);
  object_click(app, ptr.pressed && !alt && !right, x, y);
}

}  // namespace quenlory::object_mask
