// The places named assets of a recipe may come from, for an export.
#pragma once

#include <filesystem>
#include <string>

#include "catalog/catalog.h"
#include "codecs/lut.h"
#include "contract/result.h"

namespace quenlory::export_queue {

// The AI results folder of `catalog`, where the window writes its results
// and an export looks for them: "ai-results" beside the catalog file, or
// "quenlory-ai-results" in the private folder when the path has no folder.
Result<std::filesystem::path, std::string> results_folder(const std::filesystem::path& catalog);
// The built-in asset folders and the AI results folder of `catalog`.
BuiltinAssets discover_assets(const std::filesystem::path& catalog);
// The same, with the pictures and profiles picked in the program's dialogs
// as the catalog records them.
BuiltinAssets discover_assets(Catalog& catalog);
// Adds the catalog's picked files to `assets`.
void add_picked_files(BuiltinAssets& assets, Catalog& catalog);

}  // namespace quenlory::export_queue
