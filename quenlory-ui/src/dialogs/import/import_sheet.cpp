// The import sheet's state under its lock: opening, drops, starting a run on
// a worker and taking the finished runs on the UI thread.
#include "ui/dialogs/import/import_sheet.h"

#include <algorithm>
#include <thread>

#include "ui/app/app.h"
#include "ui/kit/file_dialog.h"

namespace quenlory::import_ui {

// Holds the one import sheet of the process and uses it to pass data between the UI and the import
// workers. Dropped paths and finished results wait in lists under the mutex; show_import empties
// both each frame, draws from copies with the lock released and writes the edits back. A worker
// runs on its own values and locks the sheet only to store its result. A sheet without sources is
// closed, while an empty list of sources is an open sheet with nothing in it.
ImportSheet& sheet() {
  static ImportSheet s;
  return s;
}

// Adds to the sheet if it is already open and skips paths it already lists. An empty argument just
// opens it.
void open_with(const std::vector<std::filesystem::path>& paths) {
  ImportSheet& s = sheet();
  std::lock_guard lock(s.mutex);
  if (!s.sources) s.sources.emplace();
  for (const auto& p : paths)
    if (std::find(s.sources->begin(), s.sources->end(), p) == s.sources->end())
      s.sources->push_back(p);
  const bool card = looks_like_card(*s.sources);
  // A first opening picks copy for a card and leave in place otherwise. If a card is added later,
  // leave in place changes to copy, but a chosen copy or move stays.
  if (s.mode == kNoMode)
    s.mode = card ? kCopy : kLeaveInPlace;
  else if (s.mode == kLeaveInPlace && card)
    s.mode = kCopy;
}

void drop_paths(std::vector<std::filesystem::path> paths) {
  ImportSheet& s = sheet();
  std::lock_guard lock(s.mutex);
  // Paths are only queued here; show_import opens the sheet with them on its next frame.
  for (auto& p : paths) s.dropped.push_back(std::move(p));
}

void start_import(QuenloryApp& app, std::vector<std::filesystem::path> sources, uint8_t mode,
                  std::optional<std::filesystem::path> destination) {
  if (!app.catalog) return;
  app.busy_note = "Importing\xE2\x80\xA6";
  {
    std::lock_guard lock(sheet().mutex);
    // Counted before the thread starts, so the next frame already knows of the run. The worker
    // lowers it under the same lock that stores the result.
    ++sheet().running;
  }
  // The mark holds off a restore until the result is stored.
  std::thread([mark = WorkerMark(app.running, &RunningWorkers::import), path = app.catalog->path,
               sources = std::move(sources), mode, destination = std::move(destination)] {
    // Runs without the lock, since copying can take long and the UI takes the same lock every
    // frame.
    ImportResult r = run_import(path, sources, mode, destination);
    ImportSheet& s = sheet();
    std::lock_guard lock(s.mutex);
    s.results.push_back(std::move(r));
    if (s.running > 0) --s.running;
  }).detach();
}

void take_results(QuenloryApp& app) {
  std::vector<ImportResult> done;
  {
    std::lock_guard lock(sheet().mutex);
    // The swap empties the shared list quickly, and the app is updated after the lock is released.
    done.swap(sheet().results);
  }
  for (ImportResult& r : done) {
    // A result holds either a report or an error text. With several results at once, the last one
    // sets the status.
    if (const auto* report = std::get_if<ImportReport>(&r))
      app.status = "Imported " + std::to_string(report->added.size()) + " photos (" +
                   std::to_string(report->skipped) + " already in catalog)";
    else
      app.status = "Import failed: " + std::get<std::string>(r);
    app.busy_note.clear();
    app.refresh_query();
    app.screen = kLibrary;
  }
}

void show_import(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  ImportSheet& s = sheet();
  std::vector<std::filesystem::path> dropped;
  {
    std::lock_guard lock(s.mutex);
    dropped.swap(s.dropped);
  }
  // Called only after the lock above is released, because open_with takes it again.
  if (!dropped.empty()) open_with(dropped);
  if (app.welcome_request == WelcomeRequest::OpenFolders) {
    app.welcome_request = WelcomeRequest::None;
    // Without a dialog program the sheet's path field stands in for it.
    if (!file_dialog::available()) {
      open_with({});
    } else if (auto chosen = file_dialog::choose({true, true, "Open folders"});
               chosen && !chosen->empty()) {
      open_with(*chosen);
    }
  } else if (app.welcome_request == WelcomeRequest::ImportCard) {
    app.welcome_request = WelcomeRequest::None;
    open_with({});
  }
  // Comes before the early return below, so results are picked up while the sheet is closed.
  take_results(app);
  std::vector<std::filesystem::path> sources;
  uint8_t mode = kLeaveInPlace;
  std::optional<std::filesystem::path> destination;
  std::string field;
  {
    std::lock_guard lock(s.mutex);
    // A worker does not wake the UI when it ends, so frames are requested every 0.2 seconds while
    // one runs.
    if (s.running > 0) app.request_repaint(0.2);
    if (!s.sources) return;
    sources = *s.sources;
    mode = s.mode == kNoMode ? uint8_t(kLeaveInPlace) : s.mode;
    destination = s.destination;
    field = s.path_field;
  }
  bool open = true, start = false;
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_FirstUseEver);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.4f), ImGuiCond_FirstUseEver,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Import photos", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
    sheet_body(sources, p, mode, destination, start, field);
  ImGui::End();
  // unique removes only neighbouring repeats: a, a, b becomes a, b.
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  {
    std::lock_guard lock(s.mutex);
    s.destination = destination;
    s.path_field = field;
    // Closing or starting clears the sources and the mode, so the next opening picks a mode
    // afresh; the destination and path field are kept for it.
    if (open && !start) {
      s.sources = sources;
      s.mode = mode;
    } else {
      s.sources.reset();
      s.mode = kNoMode;
    }
  }
  // Called outside the block above, because start_import locks the same mutex.
  if (start) start_import(app, std::move(sources), mode, std::move(destination));
}

}  // namespace quenlory::import_ui
