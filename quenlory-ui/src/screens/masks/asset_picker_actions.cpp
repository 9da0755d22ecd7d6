// The asset pickers' items and choices, and the thumbnail threads.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "codecs/decode.h"
#include "contract/utf8.h"
#include "ui/app/app.h"
#include "ui/screens/masks/asset_picker.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// The name is matched against the asset files and stored as the choice, the label is what the user
// reads, and the group is the filter it falls under. Renaming a label is harmless to stored
// choices; changing a name is not.
struct Row {
  const char* name;
  const char* label;
  const char* group;
};

// Table order is display order, for the items as well as for the groups, which are listed as they
// first appear.
constexpr Row kLuts[] = {
    {"linen", "Linen", "Warm"},   {"copper", "Copper", "Warm"}, {"brick", "Brick", "Warm"},
    {"ember", "Ember", "Warm"},   {"meadow", "Meadow", "Soft"}, {"chalk", "Chalk", "Soft"},
    {"harbor", "Harbor", "Cool"}, {"pine", "Pine", "Cool"},     {"frost", "Frost", "Cool"},
    {"dusk", "Dusk", "Deep"},     {"plum", "Plum", "Deep"},     {"slate", "Slate", "Deep"}};

// "dusk" is a name in the table above as well. The two do not clash because lookups choose the
// table by kind first.
constexpr Row kSkies[] = {{"clear-noon", "Clear noon", "Clear"},
                          {"clear-morning", "Clear morning", "Clear"},
                          {"wisps", "High wisps", "Clouds"},
                          {"fair", "Scattered clouds", "Clouds"},
                          {"puffs", "Small clouds", "Clouds"},
                          {"towers", "Tall clouds", "Clouds"},
                          {"mackerel", "Cloud rows", "Clouds"},
                          {"overcast", "Overcast", "Clouds"},
                          {"storm", "Heavy clouds", "Clouds"},
                          {"low-sun", "Low sun", "Evening"},
                          {"afterglow", "Sunset clouds", "Evening"},
                          {"sunset-clear", "Sunset wisps", "Evening"},
                          {"dusk", "Dusk", "Evening"},
                          {"stars", "Stars", "Night"},
                          {"milky-way", "Milky Way", "Night"},
                          {"aurora", "Aurora", "Night"}};

// files_for joins two file lists for this kind, so this one table names the entries of both.
constexpr Row kOverlays[] = {{"bokeh-warm", "Warm lights", "Lights"},
                             {"bokeh-city", "City lights", "Lights"},
                             {"leak-amber", "Amber leak", "Light leaks"},
                             {"leak-rose", "Rose leak", "Light leaks"},
                             {"leak-corner", "Corner leak", "Light leaks"},
                             {"snow-light", "Light snow", "Weather"},
                             {"snow-heavy", "Heavy snow", "Weather"},
                             {"rain-fine", "Fine rain", "Weather"},
                             {"rain-heavy", "Heavy rain", "Weather"},
                             {"moon-full", "Full moon", "Sky objects"},
                             {"moon-half", "Half moon", "Sky objects"},
                             {"moon-crescent", "Crescent moon", "Sky objects"},
                             {"moon-rising", "Rising moon", "Sky objects"},
                             {"planet-ringed", "Ringed planet", "Sky objects"},
                             {"planet-giant", "Giant planet", "Sky objects"},
                             {"comet", "Comet", "Sky objects"},
                             {"meteor", "Shooting star", "Sky objects"},
                             {"lightning-bolt", "Lightning bolt", "Sky objects"},
                             {"lightning-wide", "Lightning across the sky", "Sky objects"},
                             {"rainbow", "Rainbow", "Sky objects"},
                             {"rainbow-double", "Double rainbow", "Sky objects"},
                             {"aurora-curtain", "Aurora", "Sky objects"},
                             {"birds-gulls", "Gulls", "Sky objects"},
                             {"birds-geese", "Geese in a V", "Sky objects"},
                             {"birds-flock", "Flock of birds", "Sky objects"},
                             {"cloud-puff", "Cumulus cloud", "Sky objects"},
                             {"cloud-wisp", "Thin cloud", "Sky objects"}};

// A kind without a table, such as "image", gets an empty span. Loops over it do nothing and
// lookups find no row.
std::span<const Row> table(std::string_view kind) {
  if (kind == "lut") return kLuts;
  if (kind == "sky") return kSkies;
  if (kind == "overlay") return kOverlays;
  return {};
}

// The pointer leads into a constant table, so it stays valid for the whole run. The comparison is
// by content, since one side is a string_view.
const Row* row_of(std::string_view kind, std::string_view name) {
  for (const Row& r : table(kind))
    if (r.name == name) return &r;
  return nullptr;
}

// Only the last extension goes: "/a/soft.v2.cube" gives "soft.v2". A leading dot does not count as
// one, so ".cube" stays whole, and a value that ends in a slash has no file name and is returned
// as it is.
std::string stem_of(const std::string& value) {
  const fs::path p(value);
  const std::string name = p.filename().string();
  if (name.empty()) return value;
  const size_t dot = name.rfind('.');
  return lossy_utf8(dot == 0 || dot == std::string::npos ? name : name.substr(0, dot));
}

}  // namespace

namespace asset_catalog {

// Builds the list in three steps: the current choice if it is a path, the table rows that have a
// file, then the files that no row names. Since groups follow first appearance, a current path
// puts "Mine" in front.
std::vector<Item> items(std::string_view kind, const BuiltinAssets::List& files,
                        const std::string& current, const std::vector<fs::path>& picks) {
  const bool lut = kind == "lut";
  std::vector<Item> out;
  // A leading slash is what tells a file path from a built-in name, here and in choose.
  if (!current.empty() && current[0] == '/') {
    // A path from a recipe gets a thumbnail only when it was picked here.
    std::optional<fs::path> thumb;
    // A "lut" item gets no thumbnail path, here or below.
    if (!lut && std::find(picks.begin(), picks.end(), fs::path(current)) != picks.end())
      thumb = fs::path(current);
    out.push_back({current, label(kind, current), thumb, "Mine"});
  }
  const auto file = [&](std::string_view name) -> const AssetEntry* {
    for (const AssetEntry& e : files)
      if (e.first == name) return &e;
    return nullptr;
  };
  // A row whose file is absent is skipped, so the picker does not offer a choice that has nothing
  // behind it.
  for (const Row& r : table(kind))
    if (const AssetEntry* e = file(r.name))
      out.push_back({r.name, r.label, lut ? std::nullopt : std::optional(e->second), r.group});
  // Files without a row still appear, with their name as the label.
  for (const AssetEntry& e : files)
    if (!row_of(kind, e.first))
      out.push_back({e.first, e.first, lut ? std::nullopt : std::optional(e.second), "Mine"});
  return out;
}

std::string label(std::string_view kind, const std::string& value) {
  if (const Row* r = row_of(kind, value)) return r->label;
  return stem_of(value);
}

// Keeps the order of first appearance, without repeats, instead of sorting.
std::vector<std::string> groups(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items)
    if (std::find(out.begin(), out.end(), i.group) == out.end()) out.push_back(i.group);
  return out;
}

// An empty group means no filter. The results point into `items`, so that vector must outlive them
// and must not grow or shrink while they are in use.
std::vector<const Item*> filtered(const std::vector<Item>& items, const std::string& group) {
  std::vector<const Item*> out;
  for (const Item& i : items)
    if (group.empty() || i.group == group) out.push_back(&i);
  return out;
}

}  // namespace asset_catalog

namespace asset_picker {

// Turns a tool's parameter into a picker kind, or nothing when the parameter is not an asset.
// "background" and "match" share the kind "image", which has neither a table nor built-in files.
std::optional<std::string> picker_kind(std::string_view tool, std::string_view key) {
  if (key != "asset") return std::nullopt;
  if (tool == "overlay" || tool == "sky" || tool == "lut") return std::string(tool);
  if (tool == "background" || tool == "match") return std::string("image");
  return std::nullopt;
}

BuiltinAssets::List files_for(const BuiltinAssets& assets, std::string_view kind) {
  if (kind == "sky") return assets.skies;
  if (kind == "lut") return assets.luts;
  if (kind == "overlay") {
    // A copy, because the objects are appended to it and the app's own overlay list must not grow
    // with each call.
    BuiltinAssets::List out = assets.overlays;
    out.insert(out.end(), assets.objects.begin(), assets.objects.end());
    return out;
  }
  return {};
}

// Stores the choice in the parameters after preparing what it needs. An empty value clears the
// choice: it skips the preparation and is simply stored.
void choose(QuenloryApp& app, std::string_view kind, const std::string& key,
            const std::string& value, ParamMap& params) {
  if (!value.empty()) {
    if (app.engine) {
      // Kinds other than "sky" and "lut" are handled as pictures, "overlay" and "image" among
      // them.
      const AssetKind k = kind == "sky"   ? AssetKind::Sky
                          : kind == "lut" ? AssetKind::Lut
                                          : AssetKind::Picture;
      app.engine->ensure_builtin_asset(app.assets, k, value, app.aux_state);
    }
    // A choice made while the amount stands at 0 lifts it to 100. An amount of 35 is kept, and a
    // tool without a numeric amount is not given one.
    if (const JsonValue* a = params.find("amount"); a && a->is_number() && a->as_f64() == 0.0)
      params.set("amount", JsonValue(100.0));
    // Object defaults are looked up by built-in name, so a file path is left out. Reading the
    // first character is fine because the value is known to be non-empty here.
    if (kind == "overlay" && value[0] != '/') sky_objects::apply_object_defaults(value, params);
  }
  params.set(key, JsonValue(value));
}

// Returns the app's own list by reference, so a file pushed onto it stays there. "overlay" and
// "image" share the picture list.
std::vector<fs::path>& picks_for(BuiltinAssets& assets, std::string_view kind) {
  if (kind == "lut") return assets.chosen_luts;
  if (kind == "sky") return assets.chosen_skies;
  return assets.chosen_pictures;
}

// Checks the file, records it in the catalog, and only then adds it to the session's list and sets
// `value`. A failure at either of the first two steps returns false with a status message and
// leaves both list and value as they were.
bool add_file(QuenloryApp& app, std::string_view kind, const fs::path& file, std::string& value) {
  if (kind == "lut") {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string problem;
    if (!in)
      problem = "the file could not be read";
    else if (auto parsed = CubeLut::parse(text.str()); !parsed)
      problem = parsed.error().text();
    if (!problem.empty()) {
      // Said in the status toast, so nothing waits behind a busy line.
      app.status = "Could not read " + file.string() + ": " + problem;
      return false;
    }
  }
  // Without a catalog the file is still accepted, but it is then held in the session's list alone.
  if (app.catalog) {
    const auto what = kind == "lut"   ? Catalog::PickedKind::Lut
                      : kind == "sky" ? Catalog::PickedKind::Sky
                                      : Catalog::PickedKind::Picture;
    if (auto kept = app.catalog->record_picked_file(what, file); !kept) {
      app.status = "The change was not saved: " + kept.error().text();
      return false;
    }
  }
  auto& chosen = picks_for(app.assets, kind);
  // Picking the same file again succeeds without listing it twice.
  if (std::find(chosen.begin(), chosen.end(), file) == chosen.end()) chosen.push_back(file);
  value = lossy_utf8(file.string());
  return true;
}

}  // namespace asset_picker

// Meant to be called each frame for a visible cell. The first call for a path starts a thread and
// returns null; a later call takes in what has arrived, uploads it and returns the texture. Null
// therefore means "not yet" or "failed", and the caller must draw something else.
const GpuTex* AssetThumbs::get(QuenloryApp& app, const fs::path& path) {
  // Shared ownership, because the detached threads hold the inbox too and may finish after this
  // object is gone.
  if (!inbox) inbox = std::make_shared<Inbox>();
  {
    std::lock_guard lock(inbox->mutex);
    // Uploads happen here, in the caller's thread, not in the decoding one. A picture that could
    // not be decoded, or that arrives when there is no engine, is marked as failed.
    for (auto& [p, picture] : inbox->arrived)
      if (picture && app.engine)
        textures.insert_or_assign(
            p, app.engine->upload_rgba8(picture->width, picture->height, picture->bytes));
      else
        failed.insert(p);
    inbox->arrived.clear();
  }
  const std::string key = path.string();
  if (auto it = textures.find(key); it != textures.end()) return &it->second;
  // The insert both tests and marks, so a path is decoded at most once. While it is pending, a
  // repaint is asked for to look again; a failed path stops asking.
  if (!requested.insert(key).second) {
    if (!failed.count(key)) app.request_repaint(0.1);  // until it arrives
    return nullptr;
  }
  try {
    // The thread gets its own copies of the inbox pointer and the path, as it outlives this call.
    std::thread([box = inbox, path] {
      // Decoding runs before the lock is taken, so the drawing side waits for no more than the
      // short hand-over.
      auto thumb = decode_thumbnail(path, 160);
      std::lock_guard lock(box->mutex);
      box->arrived.emplace_back(path.string(),
                                thumb ? std::optional(std::move(thumb).value()) : std::nullopt);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the cell keeps its label for the run.
  }
  app.request_repaint(0.1);
  return nullptr;
}

}  // namespace quenlory
