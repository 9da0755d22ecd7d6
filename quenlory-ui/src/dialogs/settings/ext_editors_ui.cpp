// External editors on the window: the copy for an editor started on its
// worker, the per-frame poll (list, delivered copies, watched saves), the
// photo menu's entries and the settings section.
#include "ui/dialogs/settings/ext_editors_ui.h"

#include <algorithm>
#include <thread>

#include <imgui.h>

#include "export/export_one_assets.h"
#include "export/ext_editors.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory {

namespace {

// app.catalog must be set, as it is dereferenced here without a check.
std::filesystem::path editors_file(const QuenloryApp& app) {
  return ext_editors::settings_path(app.catalog->path);
}

// The photo's picture and thumbnail follow its file again.
void reload(QuenloryApp& app, int64_t id) {
  app.thumb_textures.erase(id);
  // The note of an earlier failure goes too, so a thumbnail that could not be made before gets
  // another try with the new file.
  app.thumb_failed.erase(id);
  // Only the open photo has a loaded picture and textures to drop. They are cleared, and no photo
  // is active, before open_photo loads it again.
  if (app.active_photo != id) return;
  app.active_image.reset();
  app.src_tex.reset();
  app.src_photo.reset();
  app.full_res_for.reset();
  app.active_photo.reset();
  app.open_photo(id);
}

// Handles one finished copy on the window's side: adds it to the catalog, watches it for saves and
// starts the editor. A failed copy or a failed add ends it with a status message.
void take_copy(QuenloryApp& app, const std::vector<ext_editors::Editor>& editors,
               const ext_editors::CopyOutcome& c) {
  if (c.error) {
    app.status = "The file for the editor was not made: " + *c.error;
    return;
  }
  std::optional<int64_t> stack;
  // The original may have left the list while the copy was made; the copy is then added without a
  // stack number.
  if (const Photo* source = app.listed_photo(c.photo)) stack = source->stack;
  auto added = ext_editors::add_copy(*app.catalog, c.copy, c.photo, stack);
  if (!added) {
    app.status = "The edited copy could not be added: " + added.error().text();
    return;
  }
  // The file's time is noted before the editor starts, so a save made there counts as a change.
  // Without a photo id there is nothing to reload, and no watch is set.
  if (*added) ext_editors::add_watch({c.copy, ext_editors::modified_at(c.copy), **added});
  app.refresh_query();
  if (editors.empty()) {
    app.status = "The edited copy was added, stacked with the original.";
    return;
  }
  // The index dates from when the copy was started and the list may have shrunk since. Index 2
  // with two editors left becomes 1; the return above makes sure the list is not empty.
  const ext_editors::Editor& editor = editors[std::min(c.editor, editors.size() - 1)];
  app.status = ext_editors::launch(editor, c.copy) ? ext_editors::opened_text(editor.name)
                                                   : ext_editors::not_started_text(editor.name);
}

}  // namespace

// Checks and gathers all that the copy needs here, then leaves the slow part to a detached thread
// that owns its work. poll_editors picks up the outcome in a later frame.
void QuenloryApp::edit_in(int64_t photo_id, size_t editor_index) {
  if (!catalog) return;
  const std::vector<ext_editors::Editor> editors = ext_editors::editors_for(editors_file(*this));
  if (editor_index >= editors.size()) return;
  const Photo* photo = listed_photo(photo_id);
  if (!photo || !engine) return;
  const ext_editors::Editor& editor = editors[editor_index];
  // The recipe held in memory belongs to the open photo, so it is passed only when that is the one
  // being edited; for others the pointer is null.
  auto work =
      ext_editors::copy_work(*catalog, *photo, active_photo == photo_id ? &recipe : nullptr, editor,
                             editor_index, ai.models_dir, export_queue::discover_assets(*catalog));
  if (!work) {
    status = work.error();
    return;
  }
  status = "Preparing " + photo->name + " for " + editor.name + "\xE2\x80\xA6";
  std::thread(ext_editors::run_copy, std::move(*work)).detach();
}

// Meant to run each frame. Finished copies come first, then the watched files; a file that changed
// has its picture and thumbnail reloaded.
void QuenloryApp::poll_editors() {
  if (!catalog) return;
  const std::vector<ext_editors::Editor> editors = ext_editors::editors_for(editors_file(*this));
  for (const ext_editors::CopyOutcome& c : ext_editors::take_copies()) take_copy(*this, editors, c);
  bool watching = false;
  for (int64_t id : ext_editors::poll_watches(&watching)) {
    reload(*this, id);
    status = "The edited copy was updated";
  }
  // A save in another program does not cause a frame here, so while files are watched one is asked
  // for after 1.5 seconds.
  if (watching) request_repaint(1.5);
}

namespace ext_editors_ui {

using theme::col;
using theme::Family;

namespace {

// Also names Rec.2020, which the list in editor_row does not offer but an editor may already have.
// The last return covers values outside the enum.
const char* space_label(ExportSpace s) {
  switch (s) {
    case ExportSpace::Srgb:
      return "sRGB";
    case ExportSpace::DisplayP3:
      return "Display P3";
    case ExportSpace::AdobeRgb:
      return "Adobe RGB";
    case ExportSpace::ProPhoto:
      return "ProPhoto RGB";
    case ExportSpace::Rec2020:
      return "Rec.2020";
  }
  return "sRGB";
}

// One editor's row; true when its "×" was clicked.
bool editor_row(ext_editors::Editor& e, size_t row, const Palette& p) {
  theme::label(Family::Proportional, 12.0f, col(p.text), e.name);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path.c_str());
  ImGui::SameLine();
  if (widgets::pill_button("TIFF", e.format == ExportFormat::Tiff, p).clicked)
    e.format = ExportFormat::Tiff;
  ImGui::SameLine();
  if (widgets::pill_button("PSD", e.format == ExportFormat::Psd, p).clicked)
    e.format = ExportFormat::Psd;
  ImGui::SameLine();
  if (widgets::pill_button("8-bit", e.bits == 8, p).clicked) e.bits = 8;
  ImGui::SameLine();
  if (widgets::pill_button("16-bit", e.bits == 16, p).clicked) e.bits = 16;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110);
  // The row number keeps the combo's ID its own while "##" hides it from view.
  const std::string key = "##ed_space" + std::to_string(row);
  if (ImGui::BeginCombo(key.c_str(), space_label(e.space))) {
    for (ExportSpace s :
         {ExportSpace::Srgb, ExportSpace::AdobeRgb, ExportSpace::ProPhoto, ExportSpace::DisplayP3})
      if (ImGui::Selectable(space_label(s), s == e.space)) e.space = s;
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  const bool remove = ImGui::SmallButton("\xC3\x97");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove %s", e.name.c_str());
  return remove;
}

}  // namespace

// Works on a copy of the stored list. The rows change the copy, and it is written back at the end
// only if it differs from what was read, so an idle frame saves nothing.
void show_settings(QuenloryApp& app, const Palette& p) {
  if (!app.catalog) return;
  ImGui::Dummy(ImVec2(0, 12));
  theme::label(Family::Semibold, 11.0f, col(p.text_faint), "EXTERNAL EDITORS");
  const std::vector<ext_editors::Editor> before = ext_editors::editors_for(editors_file(app));
  std::vector<ext_editors::Editor> list = before;
  std::optional<size_t> removed;
  for (size_t i = 0; i < list.size(); ++i) {
    ImGui::PushID(int(i));
    if (editor_row(list[i], i, p) && !removed) removed = i;
    ImGui::PopID();
  }
  // Removed only after the loop, so the indexes stay valid while the rows are drawn.
  if (removed) list.erase(list.begin() + std::ptrdiff_t(*removed));
  if (widgets::pill_button("Find installed editors", false, p).clicked) {
    for (ext_editors::Editor& found : ext_editors::find_editors()) {
      // Compared by path with the list as it grows, so an editor found twice is added once.
      const bool known = std::any_of(list.begin(), list.end(), [&](const ext_editors::Editor& e) {
        return e.path == found.path;
      });
      if (!known) list.push_back(std::move(found));
    }
  }
  ImGui::SameLine();
  if (widgets::pill_button("Add editor\xE2\x80\xA6", false, p).clicked) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.title = "Choose a photo editor";
    // The answer comes later, when list is gone, so the callback reads the stored editors again
    // and saves them itself. That also keeps changes made in the meantime.
    app.ask_file(request, [](QuenloryApp& a, const std::filesystem::path& chosen) {
      std::vector<ext_editors::Editor> now = ext_editors::editors_for(editors_file(a));
      now.push_back(ext_editors::editor_for(chosen));
      ext_editors::set_editors(now);
    });
  }
  if (list.empty())
    theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                 "No editors yet. Photoshop, Affinity Photo, Pixelmator Pro, GIMP and Krita are "
                 "found on their own.",
                 400);
  if (list != before) ext_editors::set_editors(list);
}

}  // namespace ext_editors_ui
}  // namespace quenlory
