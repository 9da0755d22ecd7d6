/*
 * Carries chosen edits from one photo's recipe onto others. parts_of lists what a recipe has to
 * offer, and the keys of those parts are the common currency: the dialog's helpers add and remove
 * them, and apply_parts reads them to build a new recipe. apply_to_many runs apply_parts over a
 * list of photos, in memory for the open one and through the catalog for the rest, and sums up the
 * result as a status text. Nothing here draws.
 */
#include "ui/dialogs/sync/sync.h"

#include <algorithm>
#include <array>

#include "contract/tools.h"

namespace quenlory::sync {

namespace {

// Parts of these tools are marked photo_only, so they start unticked in the dialog and are left
// out when edits are copied. A user can still tick them.
constexpr std::array<std::string_view, 5> kPhotoOnlyTools = {"erase", "clone", "aidenoise",
                                                             "aisharpen", "dodgeburn"};

bool has(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// Tools come in the order of their first edit, one part per tool however many edits it has; a tool
// that find_tool does not know is left out.
std::vector<Part> parts_of(const Recipe& recipe) {
  std::vector<Part> parts;
  for (const Edit& e : recipe.edits) {
    if (std::any_of(parts.begin(), parts.end(), [&](const Part& p) { return p.key == e.tool; }))
      continue;
    const ToolDef* tool = tools::find_tool(e.tool);
    if (!tool) continue;
    const bool photo_only =
        std::find(kPhotoOnlyTools.begin(), kPhotoOnlyTools.end(), e.tool) != kPhotoOnlyTools.end();
    parts.push_back(
        {e.tool, tool->label, std::string(tools::kGroupLabels.at(tool->group)), photo_only});
  }
  if (recipe.profile != Profile::Standard) parts.push_back({"profile", "Profile", "Photo", false});
  if (!recipe.layers.empty()) parts.push_back({"layers", "Layers", "Photo", false});
  // Added for every recipe, so the list is never empty.
  parts.push_back({"geometry", "Crop and geometry", "Photo", true});
  if (std::any_of(recipe.edits.begin(), recipe.edits.end(),
                  [](const Edit& e) { return e.mask.has_value(); }))
    parts.push_back({"masks", "Masks", "Photo", false});
  return parts;
}

// Returns a new recipe and leaves both inputs as they are. With target edits [a1, b1], source
// edits [b2, b3] and key b, b1 goes and copies of b2 and b3 are appended: [a1, b2, b3].
Recipe apply_parts(const Recipe& target, const Recipe& source,
                   const std::vector<std::string>& keys) {
  const bool masks = has(keys, "masks");
  Recipe out = target;
  auto in_source = [&](const std::string& tool) {
    return std::any_of(source.edits.begin(), source.edits.end(),
                       [&](const Edit& e) { return e.tool == tool; });
  };
  // Both conditions are needed: a tool that is chosen but absent from the source has nothing to
  // replace the target's edits with, so those stay.
  std::erase_if(out.edits, [&](const Edit& e) { return has(keys, e.tool) && in_source(e.tool); });
  for (const Edit& e : source.edits) {
    // A masked edit travels only if both its tool and "masks" are chosen.
    if (!has(keys, e.tool) || (e.mask && !masks)) continue;
    Edit copy = e;
    // Each copy gets an id of its own, so edits in different recipes do not share one. The layers
    // below are treated the same way.
    copy.id = new_id();
    if (JsonValue* result = copy.params.find("result")) *result = JsonValue("");
    out.edits.push_back(std::move(copy));
  }
  if (has(keys, "profile")) {
    out.profile = source.profile;
    out.profileAsset = source.profileAsset;
    out.profileName = source.profileName;
  }
  if (has(keys, "geometry")) out.geometry = source.geometry;
  if (has(keys, "layers")) {
    out.layers = source.layers;
    for (Layer& l : out.layers) l.id = new_id();
  }
  return out;
}

// The live recipe is copied, so editing on while the dialog is open does not change what will be
// synced.
SyncDialog open_dialog(const Recipe& live, std::int64_t photo) {
  SyncDialog d{live, {}, photo};
  for (const Part& p : parts_of(live))
    if (!p.photo_only) d.keys.push_back(p.key);
  return d;
}

std::vector<std::int64_t> targets(const std::vector<std::int64_t>& selection,
                                  std::int64_t source_photo) {
  std::vector<std::int64_t> out;
  for (std::int64_t id : selection)
    if (id != source_photo) out.push_back(id);
  return out;
}

std::string targets_text(std::size_t count) {
  return "to " + std::to_string(count) + (count == 1 ? " photo" : " photos");
}

// Does not look for duplicates, so it must be called only when a tick really changes.
// choose_pill_text compares counts and would go wrong with a key held twice.
void set_chosen(std::vector<std::string>& keys, const std::string& key, bool chosen) {
  if (chosen)
    keys.push_back(key);
  else
    std::erase(keys, key);
}

std::string choose_pill_text(const std::vector<std::string>& keys, const std::vector<Part>& parts) {
  return keys.size() == parts.size() ? "Choose none" : "Choose all";
}

std::vector<std::string> choose_pill_click(const std::vector<std::string>& keys,
                                           const std::vector<Part>& parts) {
  std::vector<std::string> out;
  if (keys.size() != parts.size())
    for (const Part& p : parts) out.push_back(p.key);
  return out;
}

bool can_sync(const std::vector<std::string>& keys, const std::vector<std::int64_t>& targets) {
  return !keys.empty() && !targets.empty();
}

// Only the first failure is spelled out; the others are just counted, as in "3 photos changed, 2
// could not be saved: " and the first error.
std::string status_text(std::uint64_t changed, const std::vector<std::string>& failures) {
  if (failures.empty())
    return std::to_string(changed) + (changed == 1 ? " photo changed" : " photos changed");
  return std::to_string(changed) + " photos changed, " + std::to_string(failures.size()) +
         " could not be saved: " + failures.front();
}

// A photo that fails is noted and the loop goes on, so one bad photo does not hold up the others.
Outcome apply_to_many(Catalog& catalog, const Recipe& source, const std::vector<std::string>& keys,
                      const std::vector<std::int64_t>& photos, const std::string& label,
                      const std::optional<ActivePhoto>& active) {
  Outcome out;
  for (std::int64_t id : photos) {
    // The open photo's recipe lives in memory, so it is changed there and reported through
    // mark_changed. The continue keeps it off the catalog road, which would start from the stored
    // recipe and not the live one.
    if (active && active->id == id && active->recipe) {
      *active->recipe = apply_parts(*active->recipe, source, keys);
      if (active->mark_changed) active->mark_changed(label);
      ++out.changed;
      continue;
    }
    // When the stored recipe cannot be read, nothing is written for that photo, so its edits are
    // not replaced by a recipe built on a wrong base.
    auto stored = catalog.read_stored_recipe(id);
    if (!stored) {
      out.failures.push_back(stored.error().text());
      continue;
    }
    auto saved = catalog.set_recipe(id, apply_parts(*stored, source, keys), label);
    if (saved)
      ++out.changed;
    else
      out.failures.push_back(saved.error().text());
  }
  out.status = status_text(out.changed, out.failures);
  return out;
}

}  // namespace quenlory::sync
