// Reading stored recipe text without failing, repair into the current version
// and value ranges, and telling an edited recipe from an untouched one.
#include "contract/recipe.h"

#include <algorithm>
#include <cmath>

#include "contract/recipe_json.h"
#include "contract/tools.h"

namespace quenlory {
namespace {

// Ids of every edit, layer and mask part, for the id counter.
void reserve_mask_ids(const std::optional<Mask>& mask) {
  if (!mask) return;
  for (const auto& n : mask->nodes) reserve_id(n.id);
}

void reserve_edit_ids(const std::vector<Edit>& edits) {
  for (const auto& e : edits) {
    reserve_id(e.id);
    reserve_mask_ids(e.mask);
  }
}

void reserve_recipe_ids(const Recipe& r) {
  reserve_edit_ids(r.edits);
  for (const auto& l : r.layers) {
    reserve_id(l.id);
    reserve_mask_ids(l.mask);
    reserve_edit_ids(l.edits);
  }
}

// Both public readers come through here. Ids are reserved only after the whole recipe has been
// read, so a failed read leaves the id counter untouched.
Result<Recipe, recipe_json::ReadError> read_value(const JsonValue& v) {
  auto r = recipe_json::read_recipe(v);
  if (r) reserve_recipe_ids(*r);
  return r;
}

// A not-a-number fails both comparisons and is returned unchanged, which is why the crop code
// tests for it before calling this.
template <typename T>
T bound(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

void clean_edits(std::vector<Edit>& edits) {
  // Edits with unknown tools go first, so clean_params is only called with tools that find_tool
  // knows.
  std::erase_if(edits, [](const Edit& e) { return tools::find_tool(e.tool) == nullptr; });
  for (auto& e : edits) e.params = tools::clean_params(e.tool, e.params);
}

}  // namespace

std::string Recipe::to_json_string(const Recipe& recipe) {
  JsonWriteOptions opts;
  opts.floats = kRecipeFloat64;
  JsonWriter w(opts);
  recipe_json::write_recipe(w, recipe);
  return w.take();
}

Result<Recipe, std::string> Recipe::read_json(std::string_view text) {
  JsonReadOptions opts;
  // Repeated keys are kept by the parser so that RecordReader can refuse them itself, with the
  // field's name and the position of the second value.
  opts.duplicates = JsonDuplicates::KeepAll;
  auto v = parse_json(text, opts);
  if (!v) return err(v.error().describe());
  auto r = read_value(*v);
  if (!r) {
    auto [line, column] = json_line_column(text, r.error().offset);
    return err(r.error().message + " at line " + std::to_string(line) + " column " +
               std::to_string(column));
  }
  return std::move(r).value();
}

Result<Recipe, std::string> Recipe::from_json_value(const JsonValue& value) {
  auto r = read_value(value);
  if (!r) return err(std::move(r).error().message);
  return std::move(r).value();
}

// Text that cannot be read gives a default recipe, so callers that need to tell a failure from an
// empty recipe must use read_json.
Recipe Recipe::from_json_str(std::string_view text) {
  auto r = read_json(text);
  if (!r) return Recipe{};
  return sanitize(std::move(r).value());
}

Recipe Recipe::sanitize(Recipe r) {
  // The version must be tested before it is overwritten below. The conversion is not repeatable:
  // running it on its own result would shift the temperature again.
  if (r.version < 2) {
    for (auto& e : r.edits) recipe::migrate_balance_temp(e);
    for (auto& l : r.layers)
      for (auto& e : l.edits) recipe::migrate_balance_temp(e);
  }
  r.version = kCurrentVersion;
  clean_edits(r.edits);
  for (auto& l : r.layers) {
    clean_edits(l.edits);
    l.opacity = bound(l.opacity, 0.0f, 100.0f);
    l.scale = bound(l.scale, 0.01f, 20.0f);
    l.rotate = bound(l.rotate, -180.0f, 180.0f);
  }
  Geometry& g = r.geometry;
  // A size that is not a number (only code can set one) becomes the whole frame.
  for (int i : {2, 3}) g.crop[i] = std::isnan(g.crop[i]) ? 1.0f : bound(g.crop[i], 0.01f, 1.0f);
  // The sizes are settled first because they limit the positions. With a width of 0.5, a left edge
  // of 0.8 is pulled back to 1 - 0.5 = 0.5, so the crop stays inside the frame.
  for (int i : {0, 1})
    g.crop[i] = std::isnan(g.crop[i]) ? 0.0f : bound(g.crop[i], 0.0f, 1.0f - g.crop[i + 2]);
  // Keeps the two low bits, which wraps the turns modulo four: 5 becomes 1 and 4 becomes 0.
  g.quarter &= 3;
  g.angle = bound(g.angle, -45.0f, 45.0f);
  g.vertical = bound(g.vertical, -100.0f, 100.0f);
  g.horizontal = bound(g.horizontal, -100.0f, 100.0f);
  g.scaleX = bound(g.scaleX, -100.0f, 100.0f);
  return r;
}

// An edit or layer counts by being there, even when it is disabled. The version and profileName
// are not looked at.
bool Recipe::is_edited(const Recipe& r) {
  if (!r.edits.empty() || !r.layers.empty()) return true;
  if (r.profile != Profile::Standard || r.profileAsset) return true;
  const Geometry& g = r.geometry;
  const Geometry d;
  // Float comparisons: -0 equals 0, a not-a-number differs from everything.
  return !(g.crop == d.crop && g.angle == 0 && g.vertical == 0 && g.horizontal == 0 &&
           g.scaleX == 0 && g.quarter == 0 && !g.flipX && !g.flipY && g.aspect == d.aspect);
}

namespace recipe {

// Finds the g for which g + 0.00038 * g^3 equals 1.5 times the stored value. A stored 40 gives x =
// 60 and g = 38.43, since 38.43 + 21.57 = 60. Other tools, and edits without a numeric temp, are
// left as they are.
void migrate_balance_temp(Edit& edit) {
  if (edit.tool != "balance") return;
  JsonValue* temp = edit.params.find("temp");
  if (!temp || !temp->is_number()) return;
  const double x = 1.5 * *temp->as_f64();
  double g = x / 3;
  // Newton's method with a fixed number of steps. The divisor is the slope 1 + 0.00114 * g^2,
  // which is at least 1, so it cannot be zero and the curve has a single root.
  for (int i = 0; i < 30; ++i) g = g - (g + g * (g * g) * 0.00038 - x) / (g * (g * 0.00114) + 1);
  g = bound(g, -100.0, 100.0);
  g = std::round(g * 100) / 100;
  *temp = JsonValue(g);
}

}  // namespace recipe
}  // namespace quenlory
