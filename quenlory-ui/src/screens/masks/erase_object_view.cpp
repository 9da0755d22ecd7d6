// The erase tool's "Click an object" row and the picking cursor.
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/erase_object.h"
#include "ui/screens/masks/spots_ui.h"

namespace quenlory::erase_object {

// Offers the button that switches object picking on and off, and handles the canvas while it is
// on. A click on the photo becomes fractions of its box and goes to erase_object_click, which does
// the search in the background.
void object_row(QuenloryApp& app, const Palette& p) {
  const bool picking = app.develop.masks.erase_pick;
  if (widgets::pill_button(picking ? "Done selecting" : "Click an object", picking, p).clicked)
    toggle_pick(app);
  if (picking) {
    ImGui::SameLine(0, 6);
    theme::label(theme::Family::Proportional, 10.5f, theme::col(p.text_faint),
                 "Click what to remove; Alt-click takes it out");
  }
  spots_ui::spots_row(app, p);
}

void handle_erase_pick(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                       const Palette& p) {
  const bool alt = ImGui::GetIO().KeyAlt;
  const bool inside = photo.contains(ptr.x, ptr.y);
  if (ptr.hovered && inside) {
    ImDrawList* d = ImGui::GetWindowDrawList();
    // The ring turns red while Alt is held, to show that a click will take the object out.
    d->AddCircle(ImVec2(ptr.x, ptr.y), 7, alt ? IM_COL32(230, 90, 90, 255) : theme::col(p.accent),
                 0, 1.5f);
    d->AddLine(ImVec2(ptr.x - 4, ptr.y), ImVec2(ptr.x + 4, ptr.y), IM_COL32_WHITE, 1);
  }
  // IsMouseClicked reports a click anywhere in the window, so the hover test limits it to the
  // canvas.
  const bool right = ptr.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  // A filled busy_note means work is still going on, so further clicks are dropped, not queued.
  if ((!ptr.pressed && !right) || !inside || !app.busy_note.empty()) return;
  // A right click takes the object out just as Alt does.
  erase_object_click(app, (ptr.x - photo.x) / std::max(photo.w, 1.0f),
                     (ptr.y - photo.y) / std::max(photo.h, 1.0f), right || alt);
}

}  // namespace quenlory::erase_object
