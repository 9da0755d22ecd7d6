// Asset places of an export: the built-in folders and the AI results folder.
#include "export/export_one_assets.h"

#include <algorithm>

#include "platform/private_dir.h"

namespace quenlory::export_queue {

// A catalog path with a parent gives a sibling folder: /p/lib.db gives /p/ai-results. A bare name
// such as lib.db has no parent path, so the private directory is used, and only that branch can
// fail.
Result<std::filesystem::path, std::string> results_folder(const std::filesystem::path& catalog) {
  if (catalog.has_parent_path()) return catalog.parent_path() / "ai-results";
  auto dir = platform::private_dir();
  if (!dir) return err(dir.error());
  return *dir / "quenlory-ai-results";
}

BuiltinAssets discover_assets(const std::filesystem::path& catalog) {
  BuiltinAssets assets = BuiltinAssets::discover(std::nullopt);
  // A failure here is not passed on: results_dir then keeps whatever discover() left in it.
  if (auto dir = results_folder(catalog)) assets.results_dir = std::move(dir).value();
  return assets;
}

BuiltinAssets discover_assets(Catalog& catalog) {
  BuiltinAssets assets = discover_assets(catalog.path);
  add_picked_files(assets, catalog);
  return assets;
}

// Appends to what the lists already hold and skips paths already present, so a second call adds no
// duplicates.
void add_picked_files(BuiltinAssets& assets, Catalog& catalog) {
  auto picked = catalog.picked_files();
  auto add = [](std::vector<std::filesystem::path>& to, std::vector<std::filesystem::path>& from) {
    for (auto& p : from)
      if (std::find(to.begin(), to.end(), p) == to.end()) to.push_back(std::move(p));
  };
  add(assets.chosen_pictures, picked.pictures);
  add(assets.chosen_profiles, picked.profiles);
  add(assets.chosen_luts, picked.luts);
  add(assets.chosen_skies, picked.skies);
}

}  // namespace quenlory::export_queue
