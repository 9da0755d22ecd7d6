// The erase tool's row of the two searches.
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/widgets.h"
#include "ui/screens/masks/spots_ui.h"

namespace quenlory::spots_ui {

// Draws the two search buttons and starts find_spots, with both disabled while app.busy_note holds
// text so that a running search isn't started again.
void spots_row(QuenloryApp& app, const Palette& p) {
  // With no active photo the comparison with its empty optional is false, which also disables the
  // row.
  const bool ready = app.busy_note.empty() && app.active_image && app.active_image->second &&
                     app.active_image->first == app.active_photo;
  ImGui::BeginDisabled(!ready);
  if (widgets::pill_button("Remove dust spots", false, p).clicked && ready) find_spots(app, false);
  ImGui::SameLine(0, 4);
  if (widgets::pill_button("Remove power lines", false, p).clicked && ready) find_spots(app, true);
  ImGui::EndDisabled();
}

}  // namespace quenlory::spots_ui
