// Asset pickers of the lut, sky, overlay, background and match tools: the
// offered items from the catalogue and the asset folders, and thumbnails
// decoded on threads and kept as textures for the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"
#include "codecs/lut.h"
#include "contract/json.h"
#include "engine/gpu_tex.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace canvas_tools {
struct Pointer;
}

namespace asset_catalog {

struct Item {
  std::string value;  // a catalogue name or an absolute path
  std::string label;
  std::optional<std::filesystem::path> thumbnail;
  std::string group;
};

// The offered items; the current value's own file first. Only files of the
// asset folders and `picks` get thumbnails; other paths show their label.
std::vector<Item> items(std::string_view kind, const BuiltinAssets::List& files,
                        const std::string& current,
                        const std::vector<std::filesystem::path>& picks);
std::string label(std::string_view kind, const std::string& value);
std::vector<std::string> groups(const std::vector<Item>& items);
std::vector<const Item*> filtered(const std::vector<Item>& items, const std::string& group);

// One placing step of `dx`, `dy` (fractions of the photo) on a sky's or an
// overlay's params, rounded to one decimal.
void apply_place_drag(std::string_view kind, ParamMap& params, float dx, float dy);

}  // namespace asset_catalog

namespace sky_objects {
// Blend, sky and, for the sky objects, size and place of a built-in overlay.
void apply_object_defaults(std::string_view name, ParamMap& params);
}  // namespace sky_objects

namespace asset_picker {

// "overlay", "sky", "lut", "image", or none.
std::optional<std::string> picker_kind(std::string_view tool, std::string_view key);
// The asset folder's files the kind offers.
BuiltinAssets::List files_for(const BuiltinAssets& assets, std::string_view kind);
// A chosen value into the working params: amount up from 0, the engine told.
void choose(QuenloryApp& app, std::string_view kind, const std::string& key,
            const std::string& value, ParamMap& params);
// The files the user picked for the kind: LUTs, skies, or pictures.
std::vector<std::filesystem::path>& picks_for(BuiltinAssets& assets, std::string_view kind);
// "Add…" with the chosen file, recorded with the catalog under its kind; a
// .cube file must parse, else the status says why and nothing is chosen.
bool add_file(QuenloryApp& app, std::string_view kind, const std::filesystem::path& file,
              std::string& value);
// "Place on photo" / "Done placing"; true when placing starts without an edit.
bool place_button(QuenloryApp& app, const std::string& tool, bool edit_exists, const Palette& p);
// The drag of placing: each frame from the values at the press plus the
// whole movement since, so slow drags move too.
void place_press(QuenloryApp& app, float x, float y);
void place_drag(QuenloryApp& app, const edit::Box& photo, float x, float y);
void place_release(QuenloryApp& app);
bool handle_place_drag(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                       const Palette& p);
// The picker; true when it wrote the parameter into `params`.
bool picker(QuenloryApp& app, const std::string& tool, const std::string& key,
            const std::string& label, ParamMap& params, const Palette& p);

}  // namespace asset_picker

// Thumbnails of asset files, one decoding thread per path and run.
struct AssetThumbs {
  struct Inbox {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::optional<Rgba8Image>>> arrived;
  };
  std::shared_ptr<Inbox> inbox;
  std::map<std::string, GpuTex> textures;
  std::set<std::string> requested;
  std::set<std::string> failed;

  // The texture of the path, or none while it decodes or when it failed.
  const GpuTex* get(QuenloryApp& app, const std::filesystem::path& path);
};

}  // namespace quenlory
