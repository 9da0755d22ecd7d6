// `cli export`: one catalog photo rendered on a headless engine and written
// in the chosen format; the option readers are shared with the agent tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "cli_commands.h"
#include "contract/api.h"

namespace quenlory {

// Names in any ASCII letter case: "jpg", "jpeg", "png", "tif", "tiff", ...
std::optional<ExportFormat> parse_format(std::string_view text);
// Lower-cased with every space, "-" and "." removed: "srgb", "p3", ...
std::optional<ExportSpace> parse_color_space(std::string_view text);
// The options of --format, --space, --quality, --long and --bits found among
// all the words, the format falling back to the output's extension.
Result<ExportOptions, std::string> parse_export_args(const std::filesystem::path& out,
                                                     const std::vector<std::string>& words);
// The format text parse_export_args reads: --format, else the extension.
std::string export_format_text(const std::filesystem::path& out,
                               const std::vector<std::string>& words);
// parse_export_args with the format text given.
Result<ExportOptions, std::string> parse_export_options(const std::string& format_text,
                                                        const std::vector<std::string>& words);
// Renders the photo's stored recipe into `out` and embeds its metadata.
// `process_ends`: nothing runs after this export, so the memory it frees is
// kept for its own next allocations (one_shot_heap.h).
Result<void, std::string> export_one_photo(Catalog& catalog, int64_t id,
                                           const std::filesystem::path& out,
                                           const ExportOptions& options,
                                           const std::filesystem::path& models_dir,
                                           bool process_ends = false);

CliResult run_export(const CliContext& ctx);

}  // namespace quenlory
