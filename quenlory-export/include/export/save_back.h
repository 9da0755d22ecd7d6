// Save-back of handed-over files: which files can be written back and how
// (format, sample depth, colour profile), the record of handed-over photos
// and outcomes, and the write itself, which keeps the old picture reachable
// until the new one is in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/runtime.h"
#include "catalog/catalog.h"
#include "codecs/lut.h"
#include "contract/api.h"
#include "contract/recipe.h"
#include "contract/result.h"
#include "engine/engine.h"

namespace quenlory::save_back {

inline constexpr std::string_view kCannot =
    "This kind of file cannot be saved back. Export it instead.";
inline constexpr std::string_view kNotTrashed =
    "The old file could not be moved to the trash, so nothing was changed.";
inline constexpr std::string_view kNotSaved = "The photo was not saved back: ";
inline constexpr std::string_view kHistoryLabel = "Saved back to the file";
inline constexpr std::string_view kSaved = "Saved. Switch back to the other program to see it.";

// Jpeg, Png, Tiff or Psd by the extension in any letter case; none otherwise.
std::optional<ExportFormat> back_format(const std::filesystem::path& path);

struct FileLook {
  uint8_t bits = 8;
  std::vector<uint8_t> icc;
};
// The sample depth to write back and the file's own colour profile; never fails.
FileLook file_look(const std::filesystem::path& path, ExportFormat format);

// The options of a save-back of this file, before the Exif block is filled.
Result<ExportOptions, std::string> save_back_options(const std::filesystem::path& path);

// ".NAME.quenlory-back" beside the file: where the new picture is rendered.
std::filesystem::path back_path(const std::filesystem::path& path);
// ".NAME.quenlory-old": the hard link (or copy) that holds the old picture.
std::filesystem::path keep_path(const std::filesystem::path& path);

// The file operations of the write, replaceable by tests.
struct FileOps {
  std::function<Result<void, std::string>(const std::filesystem::path&)> trash;
  std::function<Result<void, std::string>(const std::filesystem::path&,
                                          const std::filesystem::path&)>
      rename;
  // Copies into a path that must not exist yet.
  std::function<Result<void, std::string>(const std::filesystem::path&,
                                          const std::filesystem::path&)>
      copy;
  static FileOps system();
};

// Renders the recipe into the file's own path; the old file goes to the
// Trash. Any failure leaves the old picture at its path.
Result<void, std::string> write_back(Engine& engine, const ai::AiRuntime& ai,
                                     const std::filesystem::path& path, const Recipe& recipe,
                                     const ExportOptions& options, const BuiltinAssets& assets,
                                     const FileOps& ops = FileOps::system());

// What a save-back worker owns.
struct SaveBackWork {
  std::filesystem::path path;
  std::filesystem::path models_dir;
  Recipe recipe;
  ExportOptions options;  // save_back_options, Exif filled
  BuiltinAssets assets;
  int64_t photo = 0;
};
// The worker's body: its own engine and AI runtime, write_back, then the
// outcome delivered.
void run_save_back(SaveBackWork work);

// After a success: the default recipe with its history row.
Result<void, CatalogError> reset_recipe(Catalog& catalog, int64_t photo);

// The hand-over's catalog side: the files imported when new, then every
// photo (of the library, then of the trash, by capture time) whose path is
// one of them, as paths; the found ids are marked handed over. The error is
// "The photo could not be opened: " and the catalog's text. Taking the
// found photos out of the trash is the caller's.
Result<std::vector<int64_t>, std::string> hand_over(
    Catalog& catalog, const std::vector<std::filesystem::path>& paths);
// Equal as paths: repeated and trailing separators do not matter.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The process-wide record of this run.
struct Outcome {
  std::variant<int64_t, std::string> value;  // the saved photo, or the message
};
void mark_handed(const std::vector<int64_t>& ids);
bool is_handed(int64_t id);
bool saving();
// Sets `saving`; false when a save-back already runs.
bool begin_saving();
// Clears `saving` and keeps the outcome for the UI thread.
void deliver(Outcome outcome);
// The delivered outcomes, oldest first, and `saving`.
std::pair<std::vector<Outcome>, bool> take_outcomes();

}  // namespace quenlory::save_back
