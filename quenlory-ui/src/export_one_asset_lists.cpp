// Asset discovery through the codecs: the first asset folder beside the
// executable or in the data folders.
#include "export_one_asset_lists.h"
#include "codecs/lut.h"

namespace quenlory::export_queue {

AssetLists found_asset_lists() {
  BuiltinAssets found = BuiltinAssets::discover(std::nullopt);
  return {std::move(found.skies), std::move(found.overlays), std::move(found.objects),
          std::move(found.luts)};
}

}  // namespace quenlory::export_queue
