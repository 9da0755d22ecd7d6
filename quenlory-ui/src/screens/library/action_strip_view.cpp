// The strip above the grid: the photo actions row, the Trash bar, and the
// "Delete files?" confirmation.
#include "ui/app/app.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/library/library_ops.h"

namespace quenlory {
namespace library_ops {

namespace {

// Draws the row of actions above the photo grid and, further down, the window that confirms
// deleting files. action_strip chooses by scope and selection: the Trash bar in the Trash, the
// photo actions when there is a target, the album tools in an album without one, and otherwise
// nothing. The buttons call the app directly. Deleting files takes two steps: the bar sets
// delete_files_request, and show_delete_files_confirm draws its window for as long as that flag is
// set.
constexpr float kPillHeight = 22.0f, kPrimaryHeight = 26.0f;

// A label centred on a row of controls `row_h` high that starts at `top`.
void row_label(const std::string& text, const Palette& p, float top, float row_h) {
  const float h = theme::text_size(theme::Family::Proportional, theme::kBody, text).y;
  // Centres the text by moving the cursor down half the spare height: a 14 high text in a 26 high
  // row starts 6 lower. The cursor goes back to `top` afterwards, so the next control lines up
  // with the row and not with the text.
  ImGui::SetCursorPosY(top + (row_h - h) * 0.5f);
  theme::label(theme::Family::Proportional, theme::kBody, theme::col(p.text_dim), text);
  ImGui::SameLine();
  ImGui::SetCursorPosY(top);
}

// Whether the scope is a manual album of the album list.
bool in_manual_album(const QuenloryApp& app) {
  if (app.query.scope.kind != LibraryScope::Kind::Album) return false;
  for (const AlbumInfo& a : app.albums)
    if (a.id == app.query.scope.id) return !a.filter;
  // An album that is not in the list counts as not manual, so the button for removing photos stays
  // away.
  return false;
}

void album_menu(QuenloryApp& app) {
  const std::vector<AlbumInfo> albums = app.albums;  // a click may reload the list
  for (const AlbumInfo& a : albums) {
    // Two albums may have the same name, so the id keeps their menu rows apart for ImGui.
    ImGui::PushID(static_cast<int>(a.id));
    // Albums with a filter are left out of the menu, as photos are added by hand only to manual
    // ones.
    if (!a.filter && ImGui::Selectable(a.name.c_str())) app.add_selection_to_album(a.id);
    ImGui::PopID();
  }
  ImGui::Separator();
  if (ImGui::Selectable("New album with selection\xE2\x80\xA6"))
    album_ui::new_album_dialog(app, false, true);
}

}  // namespace

// `targets` is used for the label alone; the buttons act on what the app itself holds as selected
// or active.
void photo_menu(QuenloryApp& app, const Palette& p, size_t targets) {
  row_label(std::to_string(targets) + " selected", p, ImGui::GetCursorPosY(), kPillHeight);
  if (widgets::icon_pill_button(icons::kNoIcon, "Add to album", true, false, p).clicked)
    ImGui::OpenPopup("add-to-album");
  // Runs on each frame, not just on the click, since ImGui draws an open popup only while
  // BeginPopup is called. The name must match the one given to OpenPopup.
  if (ImGui::BeginPopup("add-to-album")) {
    album_menu(app);
    ImGui::EndPopup();
  }
  if (app.query.scope.kind == LibraryScope::Kind::Album) {
    ImGui::SameLine();
    album_ui::album_tools(app, p);
  }
  if (in_manual_album(app)) {
    ImGui::SameLine();
    if (widgets::pill_button("Remove from album", false, p).clicked) remove_from_album(app);
  }
  ImGui::SameLine();
  if (widgets::pill_button(theme::shortcut_text("Stack Cmd+G"), false, p).clicked)
    app.stack_selection(true);
  ImGui::SameLine();
  if (widgets::pill_button(theme::shortcut_text("Unstack Shift+Cmd+G"), false, p).clicked)
    app.stack_selection(false);
  ImGui::SameLine();
  if (widgets::pill_button(theme::shortcut_text("Virtual copy Cmd+'"), false, p).clicked)
    app.virtual_copy_active();
  ImGui::SameLine();
  // Only sets the starting pattern; no photo is renamed at this point.
  if (widgets::pill_button("Rename\xE2\x80\xA6 F2", false, p).clicked)
    app.rename_pattern = "{name}";
  ImGui::SameLine();
  if (widgets::pill_button(theme::shortcut_text("Trash Del"), false, p).clicked)
    app.trash_selection(true);
  ImGui::SameLine();
  // Read once before the button, so its text and its highlight agree in the frame where a click
  // changes the setting.
  const bool open = app.query.expand_stacks;
  if (widgets::pill_button(open ? "Close stacks" : "Open stacks", open, p).clicked)
    toggle_stacks(app);
}

void trash_bar(QuenloryApp& app, const Palette& p) {
  const float top = ImGui::GetCursorPosY();
  // The pills are 22 high beside a primary button of 26, so they sit 2 lower. SameLine puts the
  // cursor back on the row's own height, which is why the position is set again before each pill.
  const float pill_top = top + (kPrimaryHeight - kPillHeight) * 0.5f;
  row_label(std::to_string(app.counts.trash) + " photos in the Library Trash. Files stay on disk.",
            p, top, kPrimaryHeight);
  if (widgets::primary_icon_button(icons::kNoIcon, "Put all back", p).clicked) app.put_all_back();
  ImGui::SameLine();
  ImGui::SetCursorPosY(pill_top);
  if (widgets::pill_button("Put back selected", false, p).clicked) app.trash_selection(false);
  ImGui::SameLine();
  ImGui::SetCursorPosY(pill_top);
  if (widgets::pill_button("Remove from catalog", false, p).clicked)
    app.remove_trash_from_catalog();
  ImGui::SameLine();
  ImGui::SetCursorPosY(pill_top);
  if (widgets::pill_button("Delete files\xE2\x80\xA6", false, p).clicked)
    app.delete_files_request = true;
}

namespace {

// Whether selection() would give any photo, without walking the list.
bool has_targets(const QuenloryApp& app) {
  // Selected ids that are not listed do not count, so a selection hidden from the grid does not
  // bring up the photo actions by itself.
  for (int64_t id : app.selected_ids)
    if (app.listed_photo(id)) return true;
  return app.active_photo.has_value();
}

// How many photos selection() gives, without building the list.
size_t target_count(const QuenloryApp& app) {
  size_t n = 0;
  for (int64_t id : app.selected_ids)
    if (app.listed_photo(id)) ++n;
  // Falls back to the active photo just as has_targets does, so the count is above 0 exactly when
  // has_targets is true. The two must change together.
  return n > 0 ? n : app.active_photo ? 1 : 0;
}

}  // namespace

void action_strip(QuenloryApp& app, const Palette& p) {
  if (app.query.scope.kind == LibraryScope::Kind::Trash) {
    // An empty Trash returns before the spacer at the end, so the grid does not move down for a
    // row that is not there.
    if (app.photos.empty()) return;
    trash_bar(app, p);
  } else if (has_targets(app)) {
    photo_menu(app, p, target_count(app));
  } else if (app.query.scope.kind == LibraryScope::Kind::Album) {
    album_ui::album_tools(app, p);
  } else {
    return;
  }
  // The gap below the strip is added only when one of the rows was drawn.
  ImGui::Dummy(ImVec2(1, 8));
}

}  // namespace library_ops

namespace album_ui {

void show_delete_files_confirm(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  if (!app.delete_files_request) return;
  bool open = true;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The position is set only when the window appears, so the user can drag it afterwards. The
  // pivot of 0.5 puts its middle, not its corner, at that point.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.4f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Delete files?", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted(("Move the files of " + std::to_string(app.counts.trash) +
                            " photos in the Library Trash to the system Trash and remove them "
                            "from the catalog?")
                               .c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, theme::col4(p.text_faint));
    ImGui::TextUnformatted(
        "You can get the files back from the system Trash. Edits stored only in the catalog are "
        "lost.");
    ImGui::PopStyleColor();
    if (ImGui::Button("Move files to Trash")) library_ops::delete_trash_files(app);
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) app.delete_files_request = false;
  }
  // End is needed even when Begin returned false, as for a collapsed window.
  ImGui::End();
  // ImGui clears `open` when the title bar's close button is clicked, which then counts as Cancel.
  if (!open) app.delete_files_request = false;
}

}  // namespace album_ui
}  // namespace quenlory
