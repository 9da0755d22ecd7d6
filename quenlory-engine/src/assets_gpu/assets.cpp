// Loading named assets into a render's inputs, once each.
#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>

#include "codecs/decode.h"
#include "codecs/lut.h"
#include "engine/engine.h"

namespace quenlory {

namespace {

// A .cube file read whole as text, parsed and uploaded as its strip.
bool load_lut(Engine& e, const std::string& key, const std::filesystem::path& path,
              RenderInputs& inputs) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    spdlog::warn("engine: LUT {} not readable", key);
    return false;
  }
  auto lut = CubeLut::parse(text);
  if (!lut.ok()) {
    spdlog::warn("engine: LUT {} not loaded: {}", key, lut.error().text());
    return false;
  }
  const LutStrip strip = lut->to_strip_rgba32f();
  inputs.luts[key] = {upload_rgba16f(e.device, e.queue, strip.width, strip.height, strip.pixels),
                      lut->size};
  return true;
}

}  // namespace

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
      return load_lut(*this, key, path, inputs);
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
    // The readers of DCP, gain and patch files are not part of the picture library yet.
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
