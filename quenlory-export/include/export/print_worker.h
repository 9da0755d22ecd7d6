// The print worker: each photo rendered on its own engine at the pixel size
// of its page cell, the pages written as one PDF, and the file handed to the
// desktop's viewer when asked.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "codecs/lut.h"
#include "codecs/pdf.h"
#include "contract/recipe.h"
#include "contract/result.h"
#include "export/export_job.h"
#include "export/print_layout.h"

namespace quenlory::print_ui {

struct PrintSource {
  std::string name;  // caption and subject of failure lines
  std::filesystem::path path;
  Recipe recipe;
  std::optional<std::string> error;  // the catalog's, when the recipe could not be read
};

// The source of a photo: `live` when it is the active photo, else its stored
// recipe; a catalog error becomes that photo's failure line.
PrintSource print_source(Catalog& catalog, const Photo& photo, const Recipe* live);

struct PrintWork {
  std::vector<PrintSource> sources;
  pdf::PrintLayout layout;
  std::filesystem::path output;
  bool open_when_done = false;
  std::filesystem::path models_dir;
  BuiltinAssets assets;
  // Test seam: runs before the source at this index renders.
  std::function<void(size_t)> before_photo;
};

// The Print window's entries of the photos: library records in the order
// of `ids` (ids not in the list are skipped), each with the aspect its
// recipe gives (`live` for the active photo; the default when the stored
// one cannot be read).
std::vector<PrintEntry> print_entries(Catalog& catalog, const std::vector<int64_t>& ids,
                                      const std::vector<Photo>& library,
                                      std::optional<int64_t> active, const Recipe* live);

// The sources of the entries still in the library list, with their recipes
// read again; empty when none is.
std::vector<PrintSource> print_sources(Catalog& catalog, const std::vector<PrintEntry>& entries,
                                       const std::vector<Photo>& library,
                                       std::optional<int64_t> active, const Recipe* live);

// "Print 3 photos".
std::string print_title(size_t count);

// "quenlory-print-{pid}.pdf" in the private per-user folder.
Result<std::filesystem::path, std::string> print_path();

// The rendered size of a w x h source for a cell of `px`: the recipe's turn
// and crop, the longer side at most px, never enlarged.
std::pair<uint32_t, uint32_t> print_size(uint32_t width, uint32_t height, const Geometry& geometry,
                                         uint32_t px);

// Starts xdg-open with the file as its one argument, without a shell, and
// does not wait for it; the error is the system's text.
Result<void, std::string> open_with_viewer(const std::filesystem::path& file);

// The whole print on the calling thread; sets `done`.
void run_print(PrintWork work, export_queue::JobShared& shared);

export_queue::ExportJob start_print_job(PrintWork work);

}  // namespace quenlory::print_ui
