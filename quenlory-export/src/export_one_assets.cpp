// Asset places of an export: the built-in folders and the AI results folder.
#include "export/export_one_assets.h"

#include <algorithm>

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

BuiltinAssets discover_assets(Catalog& catalog) {
  BuiltinAssets assets = discover_assets(catalog.path);
  add_picked_files(assets, catalog);
  return assets;
}

void add_picked_files(BuiltinAssets& assets, Catalog& catalog) {
  auto picked = catalog.picked_files();
  for (auto& p : picked.pictures)
    if (std::find(assets.chosen_pictures.begin(), assets.chosen_pictures.end(), p) ==
        assets.chosen_pictures.end())
      assets.chosen_pictures.push_back(std::move(p));
  for (auto& p : picked.profiles)
    if (std::find(assets.chosen_profiles.begin(), assets.chosen_profiles.end(), p) ==
        assets.chosen_profiles.end())
      assets.chosen_profiles.push_back(std::move(p));
}

}  // namespace quenlory::export_queue
