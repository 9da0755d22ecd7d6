// Backups of the catalog in the "Backups" folder beside it, and the check of
// an open database for damage.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "contract/result.h"

namespace quenlory {

struct BackupInfo {
  std::filesystem::path path;
  std::int64_t modified = 0;  // ms since the Unix epoch, of the file itself
  std::uint64_t size = 0;
};

namespace backup {

// "PRAGMA integrity_check": nothing when it answers one "ok", else its rows
// joined with "; ".
Result<void, std::string> integrity_check(sqlite3* conn);

}  // namespace backup
}  // namespace quenlory
