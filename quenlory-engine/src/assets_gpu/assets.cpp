// Loading named assets into a render's inputs, once each.
#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

#include "codecs/dcp.h"
#include "codecs/decode.h"
#include "codecs/gain.h"
#include "codecs/lut.h"
#include "codecs/patch.h"
#include "engine/engine.h"

namespace quenlory {

namespace {

// Reads in binary so the bytes arrive unchanged. A file that can't be opened or fails while being
// read gives nothing, while an empty file gives an empty string.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Logs the failure and returns false, so a failing case can leave with a single return.
bool loaded(const std::string& key, const std::filesystem::path& path) {
  spdlog::warn("engine: asset {} not loaded from {}", key, path.string());
  return false;
}

}  // namespace

// True means the asset is in `inputs`, whether it was there before or was loaded now. A failure
// adds no entry, so the next call for the same name tries the file again.
bool Engine::ensure_builtin_asset(const BuiltinAssets& assets, AssetKind kind,
                                  std::string_view name, RenderInputs& inputs) {
  auto found = needs::resolve_asset(assets, kind, name);
  if (!found) return false;
  const auto& [key, path] = *found;
  switch (kind) {
    case AssetKind::Sky:
    case AssetKind::Picture: {
      // Skies and pictures are kept in separate maps, so a key held in one doesn't count as loaded
      // in the other.
      auto& cache = kind == AssetKind::Sky ? inputs.skies : inputs.pictures;
      if (cache.count(key)) return true;
      auto picture = decode_thumbnail(path, kind == AssetKind::Sky ? 1600 : 2048);
      if (!picture.ok()) return loaded(key, path);
      cache[key] = upload_rgba8(picture->width, picture->height, picture->bytes);
      return true;
    }
    case AssetKind::Lut: {
      if (inputs.luts.count(key)) return true;
      auto text = read_text(path);
      if (!text) return loaded(key, path);
      auto lut = CubeLut::parse(*text);
      if (!lut.ok()) return loaded(key, path);
      LutStrip strip = lut->to_strip_rgba32f();
      inputs.luts[key] = {upload_rgba16f(device, queue, strip.width, strip.height, strip.pixels),
                          lut->size};
      return true;
    }
    case AssetKind::Gain: {
      if (inputs.gains.count(key)) return true;
      auto g = gain::read_gain_png(path.string());
      if (!g.ok()) return loaded(key, path);
      inputs.gains[key] = upload_rgba16f(device, queue, g->width, g->height, g->values);
      return true;
    }
    case AssetKind::Patch: {
      // Gain assets share the `gains` map, so a key found there alone doesn't prove that the patch
      // has its rectangle.
      if (inputs.gains.count(key) && inputs.patch_rects.count(key)) return true;
      auto p = patch::read_patch_png(path.string());
      // A zero frame side would make the divisions below meaningless, so it counts as a failed
      // load.
      if (!p.ok() || p->frame_width == 0 || p->frame_height == 0) return loaded(key, path);
      const float fw = float(p->frame_width), fh = float(p->frame_height);
      inputs.gains[key] = upload_rgba16f(device, queue, p->width, p->height, p->values);
      // Fractions hold at any render size: x 100 and width 200 in a frame 1000 wide give 0.1 and
      // 0.2.
      inputs.patch_rects[key] = {float(p->x) / fw, float(p->y) / fh, float(p->width) / fw,
                                 float(p->height) / fh};
      return true;
    }
    case AssetKind::Profile: {
      if (inputs.dcp_luts.count(key)) return true;
      auto lut = dcp::load_dcp_lut(path);
      if (!lut.ok()) {
        // Logged here instead of through `loaded` to include the loader's error text.
        spdlog::warn("engine: camera profile {} not loaded: {}", key, lut.error().text());
        return false;
      }
      LutStrip strip = lut->to_strip_rgba32f();
      inputs.dcp_luts[key] = {
          upload_rgba16f(device, queue, strip.width, strip.height, strip.pixels), lut->size};
      return true;
    }
  }
  // Reached only by a kind that matches no case, since each case returns.
  return false;
}

}  // namespace quenlory
