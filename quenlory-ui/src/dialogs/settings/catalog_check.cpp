// The catalog check worker and the backups section's operations.
#include "ui/dialogs/settings/catalog_check.h"

#include <cstdio>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "ui/app/app.h"

namespace quenlory::catalog_ui {

// Runs on the worker thread and opens its own Catalog from the path instead of sharing the app's.
// Each way out sends one reply, which poll_check waits for.
void check(ReplySender<CheckReply> tx, std::string catalog_path, bool auto_backup) {
  CheckReply reply;
  auto cat = Catalog::open(catalog_path);
  if (!cat) {
    reply.problem = cat.error().text();
    tx.send(std::move(reply));
    return;
  }
  if (auto ok = backup::integrity_check(cat->conn.get()); !ok) reply.problem = ok.error();
  // A backup is made only after the check found nothing, so a damaged catalog is not saved as a
  // new backup. When no backup comes of it, note stays empty.
  if (!reply.problem && auto_backup) {
    if (auto made = cat->auto_backup(); made && *made)
      reply.note = "Backup made: " + (*made)->string();
  }
  tx.send(std::move(reply));
}

// Kilobytes are rounded up, so 1 byte reads "1 KB" and 0 reads "0 KB". From 1048576 bytes on the
// text switches to megabytes, starting at "1.0 MB".
std::string size_text(uint64_t bytes) {
  if (bytes > 1048575) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1048576.0);
    return buf;
  }
  return std::to_string((bytes + 1023) / 1024) + " KB";
}

void check_catalog(QuenloryApp& app, bool auto_backup) {
  if (!app.catalog) return;
  auto ch = ReplyChannel<CheckReply>::make();
  app.check_started = true;
  // Without a result the views show the check as running. Replacing the receiver below also means
  // the reply of an earlier check is no longer read.
  app.check_result.reset();
  app.check_rx = std::move(ch.rx);
  // The closure owns copies of all it needs, so the thread does not touch app. mark lives as long
  // as the closure and keeps the check counted in app.running, where restore_blocker looks.
  std::thread([mark = WorkerMark(app.running, &RunningWorkers::check), tx = ch.tx,
               path = app.catalog->path.string(), auto_backup] {
    check(tx, path, auto_backup);
  }).detach();
}

// Called each frame by the views. The first call starts the check with its backup; without a
// catalog check_started stays false and it tries again. Returns true only in the frame the reply
// arrives.
bool poll_check(QuenloryApp& app) {
  if (!app.check_started) check_catalog(app, true);
  if (!app.check_rx) return false;
  auto msg = app.check_rx->try_recv();
  if (!msg) return false;
  app.check_rx.reset();
  if (msg->problem)
    app.status = "The catalog has problems: " + *msg->problem + ". Restore a backup in Settings.";
  if (msg->note) app.catalog_note = *msg->note;
  // Last, because it moves from the message whose problem and note are read above.
  app.check_result = std::move(*msg);
  return true;
}

void back_up_now(QuenloryApp& app) {
  if (!app.catalog) return;
  auto made = app.catalog->create_backup("manual");
  app.catalog_note =
      made ? "Backup made: " + made->string() : "Backup failed: " + made.error().text();
}

// Adds or replaces the one row for backup.every. The settings section reads the stored value again
// each frame, so its buttons show what was really saved.
void set_schedule(QuenloryApp& app, const std::string& every) {
  if (!app.catalog) return;
  (void)sql::exec(app.catalog->conn.get(),
                  "INSERT INTO meta(key, value) VALUES ('backup.every', ?1) ON CONFLICT(key) DO "
                  "UPDATE SET value = excluded.value",
                  {every});
}

// Names the first kind of worker still running, or gives nullopt when a restore may start.
std::optional<std::string> restore_blocker(const QuenloryApp& app) {
  const RunningWorkers& r = *app.running;
  if (r.import > 0) return "an import is still running";
  if (r.duplicates > 0) return "the duplicate search is still running";
  if (r.faces > 0) return "the face scan is still running";
  if (r.description > 0) return "a search by description is still running";
  if (r.check > 0) return "the catalog check is still running";
  return std::nullopt;
}

// backup_path must not refer to the string inside app.pending_restore, since the first line
// destroys that one. Clearing it first closes the confirmation however the restore ends.
void restore(QuenloryApp& app, const std::string& backup_path) {
  app.pending_restore.reset();
  if (!app.catalog) return;
  // Our own workers would write rows of the old photo ids into the restored file.
  if (auto why = restore_blocker(app)) {
    app.catalog_note = "Restore failed: " + *why;
    return;
  }
  auto before = app.catalog->restore_from(backup_path);
  if (!before) {
    app.catalog_note = "Restore failed: " + before.error().text();
    return;
  }
  app.catalog_note = "Restored. The catalog before it was saved as " + before->string();
  // The kept photo state belongs to the replaced catalog, so it goes before the list is read anew.
  // The check that follows makes no backup.
  app.forget_photo_state();
  app.refresh_query();
  check_catalog(app, false);
}

}  // namespace quenlory::catalog_ui
