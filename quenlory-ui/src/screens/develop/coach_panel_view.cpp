// The Coach tab of the right column: the command box above the offline
// photo coach's plan.
#include "ui/app/app.h"
#include "ui/app/coach_steps.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/coach_command.h"
#include "ui/screens/develop/develop_view.h"

namespace quenlory::edit_panels {

void show_coach_panel(QuenloryApp& app, const Palette& p) {
  coach_command_ui::show_command(app, p);
  ImGui::Dummy(ImVec2(0, 10));
  theme::label(theme::Family::Semibold, 10.5f, theme::col(p.text_faint), "OFFLINE PHOTO COACH");
  ImGui::Dummy(ImVec2(0, 6));
  coach_steps::show_coach_plan(app, p);
}

}  // namespace quenlory::edit_panels
