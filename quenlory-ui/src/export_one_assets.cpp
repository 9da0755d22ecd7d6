// The discovered asset lists as the engine's asset record.
#include "ui/export_one_assets.h"

#include "export_one_asset_lists.h"

namespace quenlory::export_queue {

BuiltinAssets discover_assets() {
  AssetLists lists = found_asset_lists();
  BuiltinAssets assets;
  assets.skies = std::move(lists.skies);
  assets.overlays = std::move(lists.overlays);
  assets.objects = std::move(lists.objects);
  assets.luts = std::move(lists.luts);
  return assets;
}

}  // namespace quenlory::export_queue
