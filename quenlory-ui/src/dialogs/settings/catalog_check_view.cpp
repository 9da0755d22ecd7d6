// Drawing of the catalog health line, the backups section and the restore
// confirmation.
#include "ui/dialogs/settings/catalog_check_view.h"

#include <ctime>

#include "ui/dialogs/settings/catalog_check.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::catalog_ui {

namespace {

using theme::col;
using theme::Family;

const char* state_text(const QuenloryApp& app) {
  if (!app.check_result) return "Checking catalog\xE2\x80\xA6";
  return app.check_result->problem ? "Catalog damaged" : "Catalog OK";
}

// Takes milliseconds and drops the part below a second. A time that cannot be converted gives an
// empty string.
std::string local_time(int64_t ms) {
  const std::time_t t = std::time_t(ms / 1000);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) ? std::string(buf) : std::string();
}

}  // namespace

void footer_status(QuenloryApp& app, const Palette& p) {
  poll_check(app);
  // The reply comes from another thread and does not draw a frame by itself, so one is asked for
  // until it is there.
  if (!app.check_result) app.request_repaint(0.2);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const Rgba dot = !app.check_result           ? p.text_faint
                   : app.check_result->problem ? p.danger
                                               : p.green;
  ImGui::Dummy(ImVec2(6, 6));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(a.x + 3, a.y + 3), 2.8f, col(dot));
  ImGui::SameLine(0, 6);
  const char* text = state_text(app);
  const ImVec2 ts = theme::text_size(Family::Proportional, 10.5f, text);
  const ImVec2 t0 = ImGui::GetCursorScreenPos();
  // The dot's centre is at a.y + 3, and the text is centred on the same height: a text 12 high
  // starts at a.y - 3.
  ImGui::SetCursorScreenPos(ImVec2(t0.x, a.y + 3 - ts.y / 2));
  // Kept because the invisible button moves the cursor on; the text is painted here afterwards,
  // exactly over the clickable area.
  const ImVec2 ta = ImGui::GetCursorScreenPos();
  if (ImGui::InvisibleButton("catalog-health", ts)) app.settings_open = true;
  if (ImGui::IsItemHovered()) {
    if (app.check_result && app.check_result->problem) {
      // The problem text goes through %s, so a percent sign in it is not read as a format.
      ImGui::SetTooltip("%s\nCatalog backups and check", app.check_result->problem->c_str());
    } else {
      ImGui::SetTooltip("Catalog backups and check");
    }
  }
  theme::paint_text(ImGui::GetWindowDrawList(), ta, Family::Proportional, 10.5f, col(p.text_faint),
                    text);
}

void library_footer(QuenloryApp& app, const Palette& p) {
  const ImVec2 wpos = ImGui::GetWindowPos(), wsize = ImGui::GetWindowSize();
  const float top = wpos.y + wsize.y - 24;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(wpos.x, top), ImVec2(wpos.x + wsize.x, wpos.y + wsize.y), col(p.bg_bar));
  dl->AddLine(ImVec2(wpos.x, top), ImVec2(wpos.x + wsize.x, top), col(p.line));
  // 9 down plus the dot's own 3 puts its centre at 12, the middle of the 24 high bar.
  ImGui::SetCursorScreenPos(ImVec2(wpos.x + 12, top + 9));
  footer_status(app, p);
}

// Draws the whole section and acts on its buttons at once, except Restore, which only notes the
// chosen file for show_restore_confirm.
void backup_settings(QuenloryApp& app, const Palette& p) {
  if (!app.catalog) return;
  ImGui::Dummy(ImVec2(0, 12));
  // Polled here as well as in the footer. Whichever runs first takes the reply, and both read
  // app.check_result after that.
  poll_check(app);
  if (!app.check_result) app.request_repaint(0.2);
  theme::label(Family::Semibold, 11.0f, col(p.text_faint), "CATALOG BACKUP & CHECK");

  theme::label(Family::Proportional, 12.0f, col(p.text), state_text(app));
  ImGui::SameLine(0, 10);
  if (widgets::pill_button("Check now", false, p).clicked) check_catalog(app, false);
  ImGui::SameLine(0, 6);
  if (widgets::pill_button("Back up now", false, p).clicked) back_up_now(app);

  theme::label(Family::Proportional, 11.5f, col(p.text_dim), "Back up by itself");
  // Read again each frame, so the marked choice follows the catalog after set_schedule or a
  // restore.
  const std::string every = app.catalog->backup_every();
  const std::pair<const char*, const char*> choices[] = {
      {"Daily", "daily"}, {"Weekly", "weekly"}, {"Only by hand", "manual"}};
  for (const auto& [label, value] : choices) {
    ImGui::SameLine(0, 6);
    if (widgets::pill_button(label, every == value, p).clicked) set_schedule(app, value);
  }
  if (app.check_result && app.check_result->problem)
    theme::label(Family::Proportional, 11.0f, col(p.danger),
                 "Problems found: " + *app.check_result->problem, ImGui::GetContentRegionAvail().x);
  if (!app.catalog_note.empty())
    theme::label(Family::Proportional, 10.5f, col(p.text_faint), app.catalog_note,
                 ImGui::GetContentRegionAvail().x);
  // Also listed anew each frame, so a backup just made appears without a further step.
  const auto list = app.catalog->list_backups();
  const auto folder = app.catalog->path.parent_path() / "Backups";
  theme::label(Family::Proportional, 10.5f, col(p.text_faint),
               std::to_string(list.size()) + " backups in " + folder.string(),
               ImGui::GetContentRegionAvail().x);
  const float row = ImGui::GetFrameHeight();
  // Grows with the list up to 110 and scrolls after that: with rows 20 high, 3 backups take 64 and
  // 10 are cut to 110. The extra 4 keeps an empty list from passing 0, which ImGui takes as all
  // the height left.
  ImGui::BeginChild("backups", ImVec2(0, std::min(110.0f, row * float(list.size()) + 4)), false);
  for (const BackupInfo& b : list) {
    // The Restore buttons share one label, so the path tells them apart.
    ImGui::PushID(b.path.c_str());
    theme::label(Family::Proportional, 11.0f, col(p.text_dim),
                 local_time(b.modified) + " \xC2\xB7 " + size_text(b.size));
    ImGui::SameLine(0, 10);
    if (widgets::pill_button("Restore\xE2\x80\xA6", false, p).clicked)
      app.pending_restore = b.path.string();
    ImGui::PopID();
  }
  ImGui::EndChild();
}

// Open for as long as app.pending_restore holds a path. Restore, Cancel and the close box all
// clear it, which ends the window in the next frame.
void show_restore_confirm(QuenloryApp& app, const Palette& p) {
  if (!app.pending_restore) return;
  bool open = true;
  ImGui::SetNextWindowSize(ImVec2(440, 0), ImGuiCond_Appearing);
  if (ImGui::Begin("Restore this backup?", &open, ImGuiWindowFlags_NoCollapse)) {
    // A copy, because restore clears app.pending_restore before it uses the path.
    const std::string path = *app.pending_restore;
    theme::label(Family::Semibold, 12.0f, col(p.text),
                 std::filesystem::path(path).filename().string());
    theme::label(Family::Proportional, 11.5f, col(p.text_dim),
                 "Ratings, albums and edits made since this backup are replaced. The catalog as "
                 "it is now is backed up first, so you can go back.",
                 400);
    ImGui::Dummy(ImVec2(0, 8));
    if (widgets::primary_icon_button(icons::kNoIcon, "Restore", p).clicked) restore(app, path);
    ImGui::SameLine(0, 8);
    if (widgets::pill_button("Cancel", false, p).clicked) app.pending_restore.reset();
  }
  ImGui::End();
  if (!open) app.pending_restore.reset();
}

}  // namespace quenlory::catalog_ui
