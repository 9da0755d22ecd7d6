// AI enlarge from the develop screen: the panel closing the tools list, the
// planning of the enlarged file and the export options' "AI enlarge:" row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "contract/api.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory {
struct QuenloryApp;
struct Palette;
}  // namespace quenlory

namespace quenlory::enlarge_ui {

// Output size of the current crop of the photo, before enlarging.
std::pair<uint64_t, uint64_t> output_size(const Photo& photo, const Geometry& geometry);
// "{stem}-{f}x.tif" beside the photo, or the first free "-2", "-3" ...
// claimed with an exclusive create; "photo" when the stem is no UTF-8.
Result<std::filesystem::path, std::string> enlarged_path(const std::filesystem::path& photo,
                                                         uint8_t factor);
// The job's options: 16-bit Display P3 TIFF at quality 100, enlarged by `factor`.
ExportOptions job_options(uint8_t factor);

void show_enlarge(QuenloryApp& app, const Palette& p);
void export_row(ExportOptions& options, const Palette& p);

}  // namespace quenlory::enlarge_ui
