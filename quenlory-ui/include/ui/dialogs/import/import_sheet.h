// The import sheet: its process-wide state, how it opens, the file walk and
// copy plan of a run, and the run itself on a worker with its own catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "catalog/import.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::import_ui {

enum ImportMode : uint8_t { kLeaveInPlace = 0, kCopy = 1, kMove = 2, kNoMode = 255 };

using ImportResult = std::variant<ImportReport, std::string>;

struct ImportSheet {
  std::mutex mutex;
  std::vector<ImportResult> results;
  std::optional<std::vector<std::filesystem::path>> sources;  // absent while closed
  std::optional<std::filesystem::path> destination;
  uint32_t running = 0;  // import workers that have not stored their result yet
  uint8_t mode = kNoMode;
  std::vector<std::filesystem::path> dropped;  // drops not yet taken by a frame
  std::string path_field;                      // the path typed where no dialog exists
};
ImportSheet& sheet();

void open_with(const std::vector<std::filesystem::path>& paths);
// Files dropped on the window; the next frame opens the sheet with them.
void drop_paths(std::vector<std::filesystem::path> paths);
bool looks_like_card(const std::vector<std::filesystem::path>& paths);
std::vector<std::filesystem::path> photo_files(const std::vector<std::filesystem::path>& sources);
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> plan_copies(
    const std::vector<std::filesystem::path>& files, const std::filesystem::path& destination);
ImportResult run_import(const std::filesystem::path& catalog_path,
                        const std::vector<std::filesystem::path>& sources, uint8_t mode,
                        const std::optional<std::filesystem::path>& destination);
// Starts a worker for the run; its result reaches the sheet's list.
void start_import(QuenloryApp& app, std::vector<std::filesystem::path> sources, uint8_t mode,
                  std::optional<std::filesystem::path> destination);
// Applies finished runs: status text, refresh, the library screen.
void take_results(QuenloryApp& app);

// The per-frame entry: drops, results, the sheet window and the start of a run.
void show_import(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
// Draws the sheet over local copies; sets `start` when Import is clicked.
void sheet_body(std::vector<std::filesystem::path>& sources, const Palette& p, uint8_t& mode,
                std::optional<std::filesystem::path>& destination, bool& start,
                std::string& path_field);

}  // namespace quenlory::import_ui
