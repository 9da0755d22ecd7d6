// The application's side of printing: the Print window over the selection,
// its buttons, and the print job started on the export component's worker.
#include "export/export_one_assets.h"
#include "export/print_worker.h"
#include "ui/app/app.h"
#include "ui/dialogs/print/print_dialog.h"
#include "ui/kit/texture_id.h"

namespace quenlory {

// Without a catalog the window still opens, with no entries. The page goes back to 0 because the
// entries may be different ones.
void QuenloryApp::open_print() {
  print.entries.clear();
  if (catalog)
    print.entries = print_ui::print_entries(*catalog, selection(), photos, active_photo, &recipe);
  print.page = 0;
  print.print_open = true;
}

void QuenloryApp::start_print(const std::filesystem::path& path, bool open_when_done) {
  if (!engine || !catalog) return;
  print_ui::PrintWork work;
  // Sources are built from the window's entries when printing starts, with the active photo's
  // current recipe passed along. If none result, no job is added.
  work.sources = print_ui::print_sources(*catalog, print.entries, photos, active_photo, &recipe);
  if (work.sources.empty()) return;
  work.layout = print_ui::layout_of(print);
  work.output = path;
  work.open_when_done = open_when_done;
  work.models_dir = ai.models_dir;
  work.assets = export_queue::discover_assets(*catalog);
  jobs.push_back(print_ui::start_print_job(std::move(work)));
  tasks_open = true;
}

namespace print_ui {

void take_choice(QuenloryApp& app, PrintChoice choice) {
  switch (choice) {
    case PrintChoice::Print:
      // A failure to get an output path goes to the status line and no job is started.
      if (auto path = print_path())
        app.start_print(*path, true);
      else
        app.status = path.error();
      break;
    case PrintChoice::SaveAs: {
      FileDialogRequest request;
      request.kind = FileDialogRequest::Kind::Save;
      request.title = "Save as PDF";
      request.proposed_name = "print.pdf";
      request.filters = {{"PDF", "pdf"}};
      app.ask_file(request, [](QuenloryApp& a, const std::filesystem::path& chosen) {
        // Closing only clears the flag; the entries and layout that start_print reads next stay in
        // place.
        a.print.print_open = false;
        a.start_print(chosen, false);
      });
      break;
    }
    case PrintChoice::None:
      break;
  }
}

void show_print(QuenloryApp& app, const Palette& p) {
  // A thumbnail that is not there yet is requested and nothing is returned for it, so a later
  // frame can find its texture. A photo that is not listed gets no request.
  const ThumbOf thumb = [&app](int64_t id) -> std::optional<ImTextureID> {
    auto it = app.thumb_textures.find(id);
    if (it != app.thumb_textures.end()) return widgets::texture_id(it->second);
    if (const Photo* photo = app.listed_photo(id)) app.request_thumb(id, photo->path);
    return std::nullopt;
  };
  take_choice(app, show_print_dialog(app.print, thumb, p));
}

}  // namespace print_ui
}  // namespace quenlory
