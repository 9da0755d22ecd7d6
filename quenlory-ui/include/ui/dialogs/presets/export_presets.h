// Named sets of export choices: four built in, the user's own saved in
// "export-presets.json" beside the catalog.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "contract/api.h"
#include "contract/result.h"

namespace quenlory {

struct ExportPreset {
  std::string name;
  ExportOptions opts;

  bool operator==(const ExportPreset&) const = default;
};

namespace json_write {
// The list as two-space pretty JSON, every member written (absent ones null).
std::string export_presets(const std::vector<ExportPreset>& presets);
}  // namespace json_write

namespace export_presets {

std::vector<ExportPreset> builtin();
std::filesystem::path file_path(const std::filesystem::path& catalog);

// The saved list; the text refused whole at its first problem.
Result<std::vector<ExportPreset>, std::string> read(std::string_view text);
// Never fails: a missing or unreadable file gives no presets.
std::vector<ExportPreset> load(const std::filesystem::path& path);

// A successful write may have put an unreadable old file aside.
struct Saved {
  std::vector<ExportPreset> presets;
  std::optional<std::filesystem::path> kept;
};
// Replaces every preset of the name by one at the end. The error is the
// system's text; an unreadable old file is kept aside, never overwritten.
Result<Saved, std::string> save(const std::filesystem::path& path, const std::string& name,
                                const ExportOptions& options);
Result<std::optional<std::filesystem::path>, std::string> remove(const std::filesystem::path& path,
                                                                 const std::string& name);

// The pills in order: the built-ins, then the saved ones.
std::vector<ExportPreset> pills(const std::vector<ExportPreset>& saved);
// Whether a pill is followed by its "×": the saved list holds a preset of
// the same name with equal options.
bool shows_delete(const std::vector<ExportPreset>& saved, const ExportPreset& pill);

// The status after the name field's "Save as preset": none for a blank name,
// else "Saved export preset {}" or "Could not save the preset: {}", with the
// set-aside note appended.
std::optional<std::string> save_from_field(const std::filesystem::path& path,
                                           const std::string& field, const ExportOptions& options);

}  // namespace export_presets
}  // namespace quenlory
