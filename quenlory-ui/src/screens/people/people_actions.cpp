// What the people screen's clicks do: the grouping switch, the scan, names,
// joins and the photo-count link.
#include <thread>

#include <imgui.h>

#include "catalog/sql.h"
#include "ui/app/app.h"
#include "ui/screens/people/face_scan.h"

namespace quenlory::people_ui {

namespace {

// Text made only of whitespace gives an empty string, which name_person stores as no name.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

// Rebuilds the list along with the state keyed by person id. With grouping off or no catalog the
// list is set but empty, which the view tells apart from a list not loaded yet.
void reload_people(QuenloryApp& app) {
  std::vector<PersonInfo> list;
  if (app.catalog && app.catalog->people_grouping()) list = app.catalog->people();
  app.people_covers.clear();
  app.name_edits.clear();
  std::set<int64_t> ids;
  for (const PersonInfo& p : list) {
    // One edit entry per person: show_people_view compares the two sizes to notice a stale list.
    app.name_edits[p.id] = p.name;
    ids.insert(p.id);
  }
  // Ticks survive a reload for people who still exist; ids that went away, for example after a
  // join, are dropped.
  std::erase_if(app.people_selected, [&](int64_t id) { return !ids.count(id); });
  app.people = std::move(list);
}

void set_grouping(QuenloryApp& app, bool on) {
  if (app.catalog)
    (void)sql::exec(app.catalog->conn.get(),
                    "INSERT OR REPLACE INTO meta(key, value) VALUES ('people', ?1)",
                    {std::string(on ? "1" : "0")});
  reload_people(app);
}

void turn_grouping_on(QuenloryApp& app) { set_grouping(app, true); }

void start_face_scan(QuenloryApp& app) {
  // A held receiver means a scan is under way, so a second one cannot start until poll_face_scan
  // clears it.
  if (app.face_rx || !app.catalog || !app.catalog->people_grouping()) return;
  for (const char* file : {"face-detect.onnx", "face-embed.onnx"}) {
    if (std::filesystem::exists(app.models_dir / file)) continue;
    // A true answer stops here without a scan; otherwise the loop goes on to the next model file.
    if (app.ask_for_model_files({file}, "Grouping people")) return;
  }
  auto ch = ReplyChannel<FaceScanMsg>::make();
  app.face_rx = std::move(ch.rx);
  app.face_progress = std::make_pair(uint64_t(0), uint64_t(0));
  // The detached thread gets copies of the path and folder and opens its own catalog in scan, so
  // it does not use the window's connection. The mark lives as long as the thread's closure.
  std::thread([mark = WorkerMark(app.running, &RunningWorkers::faces), tx = ch.tx,
               path = app.catalog->path.string(), dir = app.models_dir] {
    scan(tx, path, dir);
  }).detach();
}

// Drains what has arrived without waiting, so the newest progress wins. Returns true only on the
// call that sees the scan end.
bool poll_face_scan(QuenloryApp& app) {
  if (!app.face_rx) return false;
  while (auto msg = app.face_rx->try_recv()) {
    if (msg->kind == FaceScanMsg::Kind::Progress) {
      app.face_progress = std::make_pair(msg->index, msg->count);
      continue;
    }
    app.status = msg->kind == FaceScanMsg::Kind::Done
                     ? "Looked for faces in " + std::to_string(msg->count) + " photos"
                     : "Looking for faces failed: " + msg->error;
    // The receiver is gone after this, so the function must return before the loop condition reads
    // it again.
    app.face_rx.reset();
    app.face_progress.reset();
    reload_people(app);
    return true;
  }
  return false;
}

void name_person(QuenloryApp& app, int64_t person, const std::string& name) {
  if (!app.catalog || !app.people) return;
  // The trimmed copy is taken first because name may refer to an entry of name_edits, which
  // reload_people clears.
  const std::string t = trimmed(name);
  for (const PersonInfo& p : *app.people) {
    if (p.id != person) continue;
    if (t != p.name)
      (void)sql::exec(app.catalog->conn.get(), "UPDATE person SET name = ?1 WHERE id = ?2",
                      {t, person});
    break;
  }
  // Reloads even when nothing was written, so the field goes back to the stored name without stray
  // spaces.
  reload_people(app);
}

void join_people(QuenloryApp& app, const std::vector<int64_t>& ids) {
  if (!app.catalog) return;
  auto joined = app.catalog->merge_people(ids);
  app.status = joined ? std::to_string(ids.size()) + " groups became one person"
                      : "Joining failed: " + joined.error().text();
  // The ticks are cleared on failure as well, so a retry needs a new selection.
  app.people_selected.clear();
  reload_people(app);
}

void show_person_photos(QuenloryApp& app, int64_t person) {
  app.query.scope = LibraryScope{LibraryScope::Kind::Person, {}, false, person};
  app.screen = kLibrary;
  app.refresh_query();
}

}  // namespace quenlory::people_ui
