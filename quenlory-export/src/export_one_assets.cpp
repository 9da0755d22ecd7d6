// Asset places of an export: the built-in folders and the AI results folder.
#include "export/export_one_assets.h"

#include "platform/private_dir.h"

namespace quenlory::export_queue {

BuiltinAssets discover_assets(const std::filesystem::path& catalog) {
  BuiltinAssets assets = BuiltinAssets::discover(std::nullopt);
  if (catalog.has_parent_path()) {
    assets.results_dir = catalog.parent_path() / "ai-results";
  } else if (auto dir = platform::private_dir()) {
    assets.results_dir = *dir / "quenlory-ai-results";
  }
  return assets;
}

}  // namespace quenlory::export_queue
