// The Settings window: PERFORMANCE, then the sections of the other parts of
// the program in their order; and the floating windows of every frame.
#include "ui/app/app.h"
#include "ui/dialogs/export/export_window.h"
#include "ui/dialogs/models/model_prompt.h"
#include "ui/dialogs/models/models_section.h"
#include "ui/dialogs/settings/about_ui.h"
#include "ui/dialogs/settings/agents_ui.h"
#include "ui/dialogs/settings/app_settings.h"
#include "ui/dialogs/settings/catalog_check_view.h"
#include "ui/dialogs/settings/ext_editors_ui.h"
#include "ui/dialogs/settings/updates_view.h"
#include "ui/kit/path_field.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory {
namespace settings_window {

using theme::col;
using theme::Family;

// Draws one frame of the window and is called by show_modals as long as app.settings_open is set.
// The sections that can report something get app.status or the whole app, so their messages end up
// in the program's status line and not in this window.
void show_settings(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Size and position are set with ImGuiCond_Appearing, so they apply when the window comes up and
  // the user can then move or resize it. The pivot of 0.5, 0.5 puts the middle of the window, not
  // its corner, on the middle of the display.
  ImGui::SetNextWindowSize(ImVec2(440, 560), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  bool open = true;
  if (ImGui::Begin("Settings", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    theme::label(Family::Semibold, 11.0f, col(p.text_faint), "PERFORMANCE");
    theme::label(Family::Proportional, 12.0f, col(p.text), "Graphics");
    theme::label(Family::Proportional, 11.0f, col(p.text_dim),
                 "Editing uses the graphics card of this computer.");
    theme::label(Family::Proportional, 11.0f, col(p.text_dim),
                 "AI Models Folder: " + app.ai.models_dir.string(), 400);
    ImGui::Dummy(ImVec2(0, 8));
    theme::label(Family::Proportional, 12.0f, col(p.text), "Darkroom Theme");
    ImGui::SameLine();
    widgets::teal_switch(app.dark_theme, p);
    lightroom_ui::xmp_settings(app, p);
    catalog_ui::backup_settings(app, p);
    // These three sections need an open catalog: the first two dereference app.catalog, and the
    // update settings file is found from the catalog's path.
    if (app.catalog) {
      ImGui::Dummy(ImVec2(0, 12));
      agents_ui::show_settings(ctx, *app.catalog, app.status, p);
      ImGui::Dummy(ImVec2(0, 12));
      updates::show_settings(ctx, app.updates, updates::settings_path(app.catalog->path),
                             app.status, p);
      ext_editors_ui::show_settings(app, p);
    }
    ImGui::Dummy(ImVec2(0, 12));
    ModelHost host = app.model_host();
    models_ui::show_settings(ctx, host, p);
    ImGui::Dummy(ImVec2(0, 12));
    about_ui::show_privacy(ctx, app.status, p);
    ImGui::Dummy(ImVec2(0, 12));
    about_ui::show_about(ctx, app.status, p);
  }
  // ImGui wants End after each Begin, even when Begin returned false for a collapsed or hidden
  // window, so this stays outside the if.
  ImGui::End();
  // open starts as true on every frame and turns false only when the title bar's close button is
  // pressed. Clearing the flag here makes show_modals skip the window from the next frame on.
  if (!open) app.settings_open = false;
}

}  // namespace settings_window

namespace screens {

// Only the export and settings windows are gated by flags here. The other three are called on
// every frame and get the app or the host to work from.
void show_modals(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ModelHost host = app.model_host();
  model_prompt::show_prompt(ctx, host, p);
  if (app.export_open) export_window::show_export(ctx, app, p);
  if (app.settings_open) settings_window::show_settings(ctx, app, p);
  path_field::show_path_field(ctx, app, p);
  catalog_ui::show_restore_confirm(app, p);
}

}  // namespace screens
}  // namespace quenlory
