// Carrying chosen parts of one recipe onto other photos.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "contract/recipe.h"

namespace quenlory::sync {

// One choosable part of a recipe.
struct Part {
  std::string key;  // a tool id, or "profile", "layers", "geometry", "masks"
  std::string label;
  std::string group;
  bool photo_only = false;

  bool operator==(const Part&) const = default;
};

std::vector<Part> parts_of(const Recipe& recipe);

// The target with the chosen parts of the source merged in; neither changes.
Recipe apply_parts(const Recipe& target, const Recipe& source,
                   const std::vector<std::string>& keys);

// The photo open in the editor: its live recipe is replaced and the change
// recorded under the label (one undo step, stored with its history row).
struct ActivePhoto {
  std::int64_t id = 0;
  Recipe* recipe = nullptr;
  std::function<void(const std::string& label)> mark_changed;
};

struct Outcome {
  std::uint64_t changed = 0;
  std::vector<std::string> failures;  // one per photo not stored, in photo order
  std::string status;
};

// Each photo in turn: the active one through `active`, the others read from
// the catalog and stored with a history row of the label. A photo whose
// stored recipe cannot be read is left as it is and counted as a failure.
Outcome apply_to_many(Catalog& catalog, const Recipe& source, const std::vector<std::string>& keys,
                      const std::vector<std::int64_t>& photos, const std::string& label,
                      const std::optional<ActivePhoto>& active);

// Copied edits with the part keys a paste applies.
struct EditClipboard {
  Recipe recipe;
  std::vector<std::string> keys;
};

// The dialog's state while it is open.
struct SyncDialog {
  Recipe source;
  std::vector<std::string> keys;
  std::int64_t source_photo = 0;
};

// The dialog for the active photo: every part not tied to the photo chosen.
SyncDialog open_dialog(const Recipe& live, std::int64_t photo);
// The selection in its order without the source photo.
std::vector<std::int64_t> targets(const std::vector<std::int64_t>& selection,
                                  std::int64_t source_photo);
// "to {n} photo(s)".
std::string targets_text(std::size_t count);
// Ticking appends the key, clearing removes every occurrence of it.
void set_chosen(std::vector<std::string>& keys, const std::string& key, bool chosen);
// The first pill: "Choose none" when every part is chosen (by count), else
// "Choose all"; clicking it gives the new chosen keys.
std::string choose_pill_text(const std::vector<std::string>& keys, const std::vector<Part>& parts);
std::vector<std::string> choose_pill_click(const std::vector<std::string>& keys,
                                           const std::vector<Part>& parts);
// Whether the "Sync" button is shown.
bool can_sync(const std::vector<std::string>& keys, const std::vector<std::int64_t>& targets);

// "{n} photo(s) changed", or "{n} photos changed, {k} could not be saved: {first}".
std::string status_text(std::uint64_t changed, const std::vector<std::string>& failures);

}  // namespace quenlory::sync
