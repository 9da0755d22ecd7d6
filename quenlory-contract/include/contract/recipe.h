// The recipe: the non-destructive description of how one photo is developed,
// with its edits, layers and geometry, its JSON text and its repair.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "contract/mask.h"
#include "contract/result.h"

namespace quenlory {

enum class Profile : std::uint8_t {
  Standard,
  Neutral,
  Vivid,
  Portrait,
  Landscape,
  Classic,
  Monochrome,
  Linear,
};

enum class Blend : std::uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  SoftLight,
  HardLight,
  Darken,
  Lighten,
  Difference,
  Color,
  Luminosity,
};

enum class LayerKind : std::uint8_t { Photo, Image };

// Stored texts; the match is exact and case-sensitive.
std::string_view profile_to_str(Profile p);
std::optional<Profile> profile_from_str(std::string_view text);
std::string_view blend_to_str(Blend b);
std::optional<Blend> blend_from_str(std::string_view text);
std::string_view layer_kind_to_str(LayerKind k);
std::optional<LayerKind> layer_kind_from_str(std::string_view text);

// The next identifier: "n" and at least six lower-case hexadecimal digits of
// the process-wide counter.
std::string new_id();
// Moves the counter past `id` when it has the form new_id makes, so that ids
// read from stored recipes are never made again in this process.
void reserve_id(std::string_view id);

// One application of one tool.
struct Edit {
  std::string id;
  std::string tool;
  bool enabled = true;
  ParamMap params;
  std::optional<Mask> mask;

  // A new enabled edit with a fresh id and the parameters cleaned for `tool`
  // (the design's `Edit::new`).
  static Edit make(std::string_view tool, ParamMap params);

  bool operator==(const Edit&) const = default;
};

struct Layer {
  std::string id;
  std::string name;
  LayerKind kind = LayerKind::Photo;
  std::optional<std::string> asset;
  bool enabled = true;
  float opacity = 100;
  Blend blend = Blend::Normal;
  float x = 0.5f;
  float y = 0.5f;
  float scale = 1;
  float rotate = 0;
  bool flipX = false;
  std::optional<Mask> mask;
  std::vector<Edit> edits;

  bool operator==(const Layer&) const = default;
};

struct Geometry {
  std::array<float, 4> crop{0, 0, 1, 1};  // x, y, w, h in frame fractions
  std::string aspect = "original";
  float angle = 0;
  std::uint8_t quarter = 0;
  bool flipX = false;
  bool flipY = false;
  float vertical = 0;
  float horizontal = 0;
  float scaleX = 0;

  // The design's `Geometry::default`.
  static Geometry make_default() { return Geometry{}; }

  bool operator==(const Geometry&) const = default;
};

struct Recipe {
  static constexpr std::uint32_t kCurrentVersion = 2;

  std::uint32_t version = kCurrentVersion;
  Profile profile = Profile::Standard;
  std::optional<std::string> profileAsset;
  std::optional<std::string> profileName;
  std::vector<Edit> edits;
  std::vector<Layer> layers;
  Geometry geometry;

  // The design's `Recipe::default`.
  static Recipe make_default() { return Recipe{}; }

  // Compact text, members in declaration order. Never fails.
  static std::string to_json_string(const Recipe& recipe);
  // The strict reader: repairs nothing, reports the first problem.
  static Result<Recipe, std::string> read_json(std::string_view text);
  // The same rules on an already parsed value (a repeated key is no error there).
  static Result<Recipe, std::string> from_json_value(const JsonValue& value);
  // What every reader of stored text calls: never fails, repairs what it reads
  // and gives the default recipe for text it cannot read.
  static Recipe from_json_str(std::string_view text);
  // Current version, known tools only, clean parameters, bounded numbers.
  static Recipe sanitize(Recipe recipe);
  static bool is_edited(const Recipe& recipe);

  bool operator==(const Recipe&) const = default;
};

namespace recipe {
// Moves a "balance" edit's "temp" of versions 0 and 1 onto the current scale.
void migrate_balance_temp(Edit& edit);
}  // namespace recipe

}  // namespace quenlory
