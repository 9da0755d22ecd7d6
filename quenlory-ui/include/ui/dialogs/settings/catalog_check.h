// The catalog check worker with its automatic backup, and the backups
// section's operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/app/channel.h"

namespace quenlory {

struct QuenloryApp;

struct CheckReply {
  std::optional<std::string> problem;  // none: the check passed
  std::optional<std::string> note;     // "Backup made: {}"
};

namespace catalog_ui {

// The worker's body.
void check(ReplySender<CheckReply> tx, std::string catalog_path, bool auto_backup);
// "1 B", "1024.0 KB", "1.0 MB": the size of a backup file.
std::string size_text(uint64_t bytes);

// Starts a check; a newer one replaces the older one's reply.
void check_catalog(QuenloryApp& app, bool auto_backup);
// Takes the check's reply; true when it arrived.
bool poll_check(QuenloryApp& app);
void back_up_now(QuenloryApp& app);
void set_schedule(QuenloryApp& app, const std::string& every);
// What keeps a restore from running now, or none.
std::optional<std::string> restore_blocker(const QuenloryApp& app);
void restore(QuenloryApp& app, const std::string& backup_path);

}  // namespace catalog_ui
}  // namespace quenlory
