// The asset lists the codecs find, in plain types, so that the one file that
// calls the codecs' discovery never sees the engine's record of the same name.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quenlory::export_queue {

struct AssetLists {
  using List = std::vector<std::pair<std::string, std::filesystem::path>>;
  List skies, overlays, objects, luts;
};

AssetLists found_asset_lists();

}  // namespace quenlory::export_queue
