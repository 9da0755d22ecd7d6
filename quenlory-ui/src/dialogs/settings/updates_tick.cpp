// The update tick of the application's frame.
#include "ui/dialogs/settings/updates_tick.h"

#include "ui/app/app.h"
#include "ui/dialogs/settings/app_settings.h"

namespace quenlory::updates {

// Hands the frame's clock to the tick above and carries out what it returns. Status is replaced
// only when there is a message, so an older one stays visible otherwise.
void tick(QuenloryApp& app, ImGuiContext* ctx) {
  ImGui::SetCurrentContext(ctx);
  const std::filesystem::path catalog = app.catalog ? app.catalog->path : std::filesystem::path();
  TickOutcome out =
      tick(app.updates, ImGui::GetTime(), app.screenshot.path.has_value(), settings_path(catalog));
  if (out.status) app.status = std::move(*out.status);
  if (out.repaint_in) app.request_repaint(*out.repaint_in);
}

}  // namespace quenlory::updates
