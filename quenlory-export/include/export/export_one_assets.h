// The places named assets of a recipe may come from, for an export.
#pragma once

#include <filesystem>

#include "catalog/catalog.h"
#include "codecs/lut.h"

namespace quenlory::export_queue {

// The built-in asset folders, and the AI results folder of `catalog`:
// "ai-results" beside the catalog file, or "quenlory-ai-results" in the
// private folder when the catalog path has no folder.
BuiltinAssets discover_assets(const std::filesystem::path& catalog);
// The same, with the pictures and profiles picked in the program's dialogs
// as the catalog records them.
BuiltinAssets discover_assets(Catalog& catalog);
// Adds the catalog's picked files to `assets`.
void add_picked_files(BuiltinAssets& assets, Catalog& catalog);

}  // namespace quenlory::export_queue
