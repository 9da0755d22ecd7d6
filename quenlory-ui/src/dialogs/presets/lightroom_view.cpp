// The "Lightroom" report window and the METADATA block of the settings.
#include "catalog/sql.h"
#include "ui/app/app.h"
#include "ui/dialogs/presets/presets_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::lightroom_ui {

using theme::col;
using theme::Family;

// Puts the list of things left behind into its own paragraph: "12 photos. Not brought over: masks"
// becomes "12 photos.", an empty line, then "Not brought over: masks".
std::string conversion_report(const std::string& summary, long long ms) {
  std::string s = summary;
  const std::string from = ". Not brought over:", to = ".\n\nNot brought over:";
  // Continues the search after the inserted text, so several such sentences in one summary are all
  // split.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s + "\n\nDone in " + std::to_string(ms) + " ms. The .lrcat file was not changed.";
}

void show_lightroom_report(QuenloryApp& app, const Palette& p) {
  // "Bring a Lightroom catalog" on the welcome screen.
  if (app.welcome_request == WelcomeRequest::Lightroom) {
    // Cleared before the dialog opens, so one request from the welcome screen opens one dialog.
    app.welcome_request = WelcomeRequest::None;
    app.import_lightroom_dialog();
  }
  // The optional text doubles as the window's open flag. The catalogue import sets it, and so do
  // failures from a preset import.
  if (!app.preset_state.lightroom_report) return;
  bool open = true, ok = false;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Holds the width at 420 on every frame and fits the height to the text. The position below is
  // set just when the window appears, so the user can move it afterwards.
  ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.4f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Lightroom", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    theme::label(Family::Proportional, 12.0f, col(p.text), *app.preset_state.lightroom_report,
                 ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 8));
    ok = widgets::pill_button("OK", true, p).clicked;
  }
  ImGui::End();
  // Reset after End, because the text is read from this optional while the window is drawn. The
  // close box and OK do the same.
  if (!open || ok) app.preset_state.lightroom_report.reset();
}

// Stores the setting as the text "1" or "0" in the catalogue's meta table, so it belongs to that
// catalogue. Without an open catalogue nothing happens.
void set_xmp_flag(QuenloryApp& app, bool on) {
  if (!app.catalog) return;
  (void)sql::exec(app.catalog->conn.get(),
                  "INSERT OR REPLACE INTO meta(key, value) VALUES ('xmp', ?1)",
                  {std::string(on ? "1" : "0")});
}

// Carries on after a failed photo, so one bad sidecar does not stop the others. With 5 selected
// and 2 failing the text names the 2 failures; with none failing it says 5 were saved. Without a
// catalogue it is empty.
std::string save_xmp_now(QuenloryApp& app) {
  if (!app.catalog) return {};
  size_t failed = 0;
  const size_t n = app.selected_ids.size();
  for (int64_t id : app.selected_ids)
    if (!app.catalog->save_xmp(id, true)) ++failed;
  if (failed) return std::to_string(failed) + " XMP sidecars could not be written";
  return "Saved " + std::to_string(n) + " XMP sidecars";
}

void xmp_settings(QuenloryApp& app, const Palette& p) {
  if (!app.catalog) return;
  ImGui::Dummy(ImVec2(0, 12));
  theme::label(Family::Semibold, 11.0f, col(p.text_faint), "METADATA");
  bool on = app.catalog->xmp_sidecars_enabled();
  // The switch changes `on` in place, so the earlier value is kept to write to the database only
  // after a real change.
  const bool was = on;
  theme::label(Family::Proportional, 12.0f, col(p.text), "Save metadata to XMP sidecars");
  ImGui::SameLine();
  ImGui::PushID("xmp_switch");
  widgets::teal_switch(on, p);
  ImGui::PopID();
  // A refused write shows the stored value again next frame.
  if (on != was) set_xmp_flag(app, on);
  // The button is offered only with a selection, so the save below has at least one photo to work
  // on.
  if (const size_t n = app.selected_ids.size(); n > 0)
    if (widgets::pill_button("Save metadata to XMP now (" + std::to_string(n) + ")", false, p)
            .clicked)
      app.status = save_xmp_now(app);
}

}  // namespace quenlory::lightroom_ui
