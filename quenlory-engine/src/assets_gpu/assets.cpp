// Loading named assets into a render's inputs, once each.
#include <spdlog/spdlog.h>

#include "codecs/decode.h"
#include "engine/engine.h"

namespace quenlory {

bool Engine::ensure_builtin_asset(const BuiltinAssets& assets, AssetKind kind,
                                  std::string_view name, RenderInputs& inputs) {
  auto found = needs::resolve_asset(assets, kind, name);
  if (!found) return false;
  const auto& [key, path] = *found;
  std::map<std::string, GpuTex>* cache = nullptr;
  uint32_t edge = 2048;
  switch (kind) {
    case AssetKind::Sky:
      cache = &inputs.skies;
      edge = 1600;
      break;
    case AssetKind::Picture:
      cache = &inputs.pictures;
      break;
    case AssetKind::Lut:
      if (inputs.luts.count(key)) return true;
      break;
    case AssetKind::Gain:
      if (inputs.gains.count(key)) return true;
      break;
    case AssetKind::Patch:
      if (inputs.gains.count(key) && inputs.patch_rects.count(key)) return true;
      break;
    case AssetKind::Profile:
      if (inputs.dcp_luts.count(key)) return true;
      break;
  }
  if (!cache) {
    // The readers of .cube, DCP, gain and patch files are not part of the picture library yet.
    spdlog::warn("engine: cannot read asset {} of this kind yet", key);
    return false;
  }
  if (cache->count(key)) return true;
  auto picture = decode_thumbnail(path, edge);
  if (!picture.ok()) {
    spdlog::warn("engine: asset {} not loaded", key);
    return false;
  }
  (*cache)[key] = upload_rgba8(picture->width, picture->height, picture->bytes);
  return true;
}

}  // namespace quenlory
