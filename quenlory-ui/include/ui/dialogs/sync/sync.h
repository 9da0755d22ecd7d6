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

// "{n} photo(s) changed", or "{n} photos changed, {k} could not be saved: {first}".
std::string status_text(std::uint64_t changed, const std::vector<std::string>& failures);

}  // namespace quenlory::sync
