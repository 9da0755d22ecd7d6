/*
 * Stores the user's presets and favourites as JSON beside the catalog, and prepares recipes for
 * storing, applying and removing. Loading checks each element and turns the whole text down at the
 * first bad one; saving hands the written text to store_file together with the state kept from
 * loading. When a preset is applied, a base is chosen, the edits get fresh ids, and the two are
 * blended at the wanted strength. The resulting PresetApplication remembers the base, from which a
 * later strength change or removal starts.
 */
#include "ui/dialogs/presets/user_presets.h"

#include <algorithm>
#include <cmath>

#include "contract/json.h"
#include "contract/preset_blend.h"
#include "contract/recipe_json.h"

namespace quenlory {

namespace fs = std::filesystem;

namespace masks_ui {
// Gives each node a new id, so the copy shares none with its source. An Object shape is reset to
// its default value, while other shapes keep theirs.
Mask mask_for_other(const Mask& mask) {
  Mask copy = mask;
  for (MaskNode& node : copy.nodes) {
    node.id = new_id();
    if (auto* object = std::get_if<MaskShape::Object>(&node.shape.v)) *object = {};
  }
  return copy;
}
}  // namespace masks_ui

namespace user_presets {

namespace {

// A catalog given as a bare file name has an empty parent path, which is turned into the current
// folder.
fs::path store_folder(const fs::path& catalog) {
  fs::path parent = catalog.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

fs::path tmp_of(const fs::path& path) {
  fs::path tmp = path;
  // Swaps ".json" for ".json.tmp", so "presets.json" becomes "presets.json.tmp" in the same
  // folder, where a rename can replace the real file.
  tmp.replace_extension("json.tmp");
  return tmp;
}

Result<JsonValue, std::string> parse_store(std::string_view text) {
  JsonReadOptions ro;
  // Keeping repeated members lets `member` count them and refuse the field by name.
  ro.duplicates = JsonDuplicates::KeepAll;
  auto v = parse_json(text, ro);
  if (!v) return err(v.error().describe());
  if (!v->is_array()) return err(std::string("expected an array"));
  return std::move(*v);
}

// The one value of a required member; a member given twice is refused.
Result<const JsonValue*, std::string> member(const JsonObject& o, std::string_view key) {
  const std::size_t n = o.count(key);
  if (n == 0) return err("missing field `" + std::string(key) + "`");
  if (n > 1) return err("duplicate field `" + std::string(key) + "`");
  return o.find(key);
}

Result<std::string, std::string> text_member(const JsonObject& o, std::string_view key) {
  auto m = member(o, key);
  if (!m) return err(m.error());
  const std::string* s = (*m)->as_string();
  if (!s) return err("field `" + std::string(key) + "` must be a string");
  return *s;
}

// Needs id, name, category and recipe, and reports the first one that is missing, repeated or of
// the wrong kind. Other members are not looked at.
Result<UserPreset, std::string> read_one(const JsonValue& v) {
  const JsonObject* o = v.as_object();
  if (!o) return err(std::string("a preset must be an object"));
  UserPreset p;
  auto id = text_member(*o, "id");
  if (!id) return err(id.error());
  auto name = text_member(*o, "name");
  if (!name) return err(name.error());
  auto category = text_member(*o, "category");
  if (!category) return err(category.error());
  auto recipe = member(*o, "recipe");
  if (!recipe) return err(recipe.error());
  auto r = recipe_json::read_recipe(**recipe);
  if (!r) return err(r.error().message);
  return UserPreset{std::move(*id), std::move(*name), std::move(*category), std::move(*r)};
}

JsonWriteOptions pretty() {
  JsonWriteOptions o;
  o.pretty = true;
  return o;
}

// An empty result means saved with nothing to tell. A text starting with `kept` also means the
// save worked, but that an old file was set aside under the name given.
std::string save_text(store_file::FileState& state, const fs::path& path, const std::string& text,
                      std::string_view failed, std::string_view kept) {
  auto saved = store_file::save(state, path, tmp_of(path), text);
  if (!saved) return std::string(failed) + saved.error();
  if (*saved) return std::string(kept) + (*saved)->string();
  return {};
}

}  // namespace

fs::path presets_path(const fs::path& catalog) { return store_folder(catalog) / "presets.json"; }

fs::path favorites_path(const fs::path& catalog) {
  return store_folder(catalog) / "preset_favorites.json";
}

// One bad preset fails the whole read, so a caller does not get a shortened list that looks
// complete.
Result<std::vector<UserPreset>, std::string> read_presets(std::string_view text) {
  auto v = parse_store(text);
  if (!v) return err(v.error());
  std::vector<UserPreset> out;
  for (const JsonValue& e : *v->as_array()) {
    auto p = read_one(e);
    if (!p) return err(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

// The member names here must match the ones read_one asks for.
std::string write_presets(const std::vector<UserPreset>& presets) {
  JsonWriter w(pretty());
  w.begin_array();
  for (const UserPreset& p : presets) {
    w.begin_object();
    w.string_member("id", p.id);
    w.string_member("name", p.name);
    w.string_member("category", p.category);
    w.key("recipe");
    recipe_json::write_recipe(w, p.recipe);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

Result<std::vector<std::string>, std::string> read_favorites(std::string_view text) {
  auto v = parse_store(text);
  if (!v) return err(v.error());
  std::vector<std::string> out;
  for (const JsonValue& e : *v->as_array()) {
    const std::string* s = e.as_string();
    if (!s) return err(std::string("a favourite must be a string"));
    out.push_back(*s);
  }
  return out;
}

std::string write_favorites(const std::vector<std::string>& ids) {
  JsonValue::Array a(ids.begin(), ids.end());
  return write_json(JsonValue(std::move(a)), pretty());
}

Loaded<UserPreset> load_presets(const fs::path& path) {
  return store_file::load<UserPreset>(path, read_presets);
}

Loaded<std::string> load_favorites(const fs::path& path) {
  return store_file::load<std::string>(path, read_favorites);
}

// The store is passed as changeable because saving clears its unreadable mark.
std::string save_presets(Loaded<UserPreset>& store, const fs::path& path) {
  return save_text(store.state, path, write_presets(store.items), "Presets could not be saved: ",
                   "The old presets file could not be read; it was kept as ");
}

std::string save_favorites(Loaded<std::string>& store, const fs::path& path) {
  return save_text(store.state, path, write_favorites(store.items),
                   "Favorites could not be saved: ",
                   "The old favorites file could not be read; it was kept as ");
}

// Removing takes out every copy of the id; a new favourite goes to the end of the list.
void toggle_favorite(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) != ids.end())
    std::erase(ids, id);
  else
    ids.push_back(id);
}

void remove_preset(std::vector<UserPreset>& presets, const std::string& id) {
  std::erase_if(presets, [&](const UserPreset& p) { return p.id == id; });
}

// Makes a preset under a new id from the given recipe, which itself stays untouched. Edits keep
// their ids here, as for_photo hands out new ones each time the preset is used.
UserPreset preset_of(const std::string& name, const std::string& category, const Recipe& recipe) {
  // The base look of the source; edits copied below, no layers, no crop.
  Recipe r = recipe;
  r.version = 2;
  // Emptied in the copy and filled again below from `recipe`, so that each edit passes through the
  // changes made there.
  r.edits.clear();
  r.layers.clear();
  r.geometry = Geometry::make_default();
  for (const Edit& e : recipe.edits) {
    Edit copy = e;
    copy.params.erase("result");
    if (copy.mask) copy.mask = masks_ui::mask_for_other(*copy.mask);
    r.edits.push_back(std::move(copy));
  }
  // For "  Soft light \n" first is 2 and last is 11, so 10 characters are kept. A name of blanks
  // alone finds no first character and becomes empty, without reaching the subtraction.
  const auto first = name.find_first_not_of(" \t\n\r\f\v");
  const auto last = name.find_last_not_of(" \t\n\r\f\v");
  std::string trimmed = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  return UserPreset{new_id(), std::move(trimmed), category, std::move(r)};
}

// New ids for the edits and their mask nodes let the same preset be used more than once without
// two uses sharing an id.
Recipe for_photo(const Recipe& recipe) {
  Recipe r = recipe;
  for (Edit& e : r.edits) {
    e.id = new_id();
    if (e.mask) e.mask = masks_ui::mask_for_other(*e.mask);
  }
  return r;
}

// Rounds to a whole number with halves away from zero, so 62.5 is shown as "63 %". The blend
// itself uses the unrounded amount.
std::string apply_label(const std::string& name, double amount) {
  const double rounded = std::round(amount);
  return "Preset: " + name + " " + std::to_string(static_cast<long long>(rounded)) + " %";
}

// Expects a preset that already went through for_photo, so changing the strength keeps the ids
// from the first use. Without an active photo the recipe is still blended, but no application is
// recorded.
Applied apply_at_amount(const std::string& name, const Recipe& preset, const Recipe& base,
                        std::optional<double> amount, std::optional<std::int64_t> active) {
  const double a = amount.value_or(100.0);
  Applied out{presets::blend_preset(base, preset, a), apply_label(name, a), std::nullopt};
  if (active) out.application = PresetApplication{name, preset, base, out.recipe, *active};
  return out;
}

Applied apply(const std::string& name, const Recipe& recipe, const Recipe& active_recipe,
              const std::optional<PresetApplication>& last, std::optional<double> amount,
              std::optional<std::int64_t> active) {
  // If the last preset is still in force, the new one starts from the recipe beneath it: applying
  // A and then B gives B on the original base. Otherwise the current recipe becomes the base.
  const Recipe base = last && last->in_force(active, active_recipe) ? last->base : active_recipe;
  return apply_at_amount(name, for_photo(recipe), base, amount, active);
}

// Gives back the recipe from before the preset, or nothing if the application is no longer in
// force for this photo and recipe.
std::optional<Recipe> removed(const std::optional<PresetApplication>& last,
                              const Recipe& active_recipe, std::optional<std::int64_t> active) {
  if (!last || !last->in_force(active, active_recipe)) return std::nullopt;
  return last->base;
}

}  // namespace user_presets
}  // namespace quenlory
