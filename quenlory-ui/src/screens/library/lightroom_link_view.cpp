// The "Lightroom import" link at the right end of the library footer.
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/library/library.h"

namespace quenlory::library {

void lightroom_import_link(QuenloryApp& app, const Palette& p, float right, float centre_y) {
  const char* text = "Lightroom import";
  const ImVec2 ts = theme::text_size(theme::Family::Proportional, 10.5f, text);
  const ImVec2 a(right - ts.x, centre_y - ts.y * 0.5f);
  ImGui::SetCursorScreenPos(a);
  // The same request as the welcome screen's "Bring a Lightroom catalog".
  if (ImGui::InvisibleButton("lightroom-import", ts))
    app.welcome_request = WelcomeRequest::Lightroom;
  theme::paint_text(ImGui::GetWindowDrawList(), a, theme::Family::Proportional, 10.5f,
                    theme::col(p.text_faint), text);
}

}  // namespace quenlory::library
