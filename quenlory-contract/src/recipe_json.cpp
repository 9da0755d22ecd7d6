// JSON of recipes, edits, layers and geometry: the strict readers, the
// compact reference writer and the texts of the recipe's enumerations.
#include "contract/recipe_json.h"

#include <array>
#include <limits>

#include "record_reader.h"

namespace quenlory {

namespace {
// The three name tables are indexed by the enumerator's number, both when writing and when
// reading. Their order must therefore match the enum declarations, and a new name must take the
// position of its enumerator.
constexpr std::array<std::string_view, 8> kProfileNames = {
    "standard", "neutral", "vivid", "portrait", "landscape", "classic", "monochrome", "linear"};
constexpr std::array<std::string_view, 11> kBlendNames = {
    "normal", "multiply", "screen",     "overlay", "soft light", "hard light",
    "darken", "lighten",  "difference", "color",   "luminosity"};
constexpr std::array<std::string_view, 2> kLayerKindNames = {"photo", "image"};

// The match is exact, including case and spaces, and the position found becomes the enumerator:
// "vivid" is at index 2 and so gives the enumerator with value 2.
template <typename E, std::size_t N>
std::optional<E> from_names(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}
}  // namespace

// The array is indexed without a range check, so `p` must be a real enumerator, 0 to 7. The same
// holds for the blend and layer kind versions with their own tables.
std::string_view profile_to_str(Profile p) { return kProfileNames[static_cast<std::size_t>(p)]; }
std::optional<Profile> profile_from_str(std::string_view text) {
  return from_names<Profile>(kProfileNames, text);
}
std::string_view blend_to_str(Blend b) { return kBlendNames[static_cast<std::size_t>(b)]; }
std::optional<Blend> blend_from_str(std::string_view text) {
  return from_names<Blend>(kBlendNames, text);
}
std::string_view layer_kind_to_str(LayerKind k) {
  return kLayerKindNames[static_cast<std::size_t>(k)];
}
std::optional<LayerKind> layer_kind_from_str(std::string_view text) {
  return from_names<LayerKind>(kLayerKindNames, text);
}

namespace recipe_json {
namespace {

// The position of a name in these field tables is the slot number the read functions below pass to
// RecordReader, and also its place in the array form. Inserting or moving a name means renumbering
// the matching reader.
constexpr std::array<std::string_view, 7> kRecipeFields = {
    "version", "profile", "profileAsset", "profileName", "edits", "layers", "geometry"};
constexpr std::array<std::string_view, 5> kEditFields = {"id", "tool", "enabled", "params", "mask"};
constexpr std::array<std::string_view, 14> kLayerFields = {
    "id", "name", "kind",  "asset",  "enabled", "opacity", "blend",
    "x",  "y",    "scale", "rotate", "flipX",   "mask",    "edits"};
constexpr std::array<std::string_view, 9> kGeometryFields = {
    "crop", "aspect", "angle", "quarter", "flipX", "flipY", "vertical", "horizontal", "scaleX"};

// The copy is put in key order at all depths, so two edits whose params differ only in the order
// of their keys read as the same map.
Result<ParamMap, std::string> read_params(const JsonValue& v) {
  if (!v.is_object()) return err(invalid_type(v, "a map of parameters"));
  return *key_ordered(v).as_object();
}

void write_edits(JsonWriter& w, const std::vector<Edit>& edits) {
  w.begin_array();
  for (const auto& e : edits) write_edit(w, e);
  w.end_array();
}

}  // namespace

// The minimum of 4 lets an array leave out the trailing mask, so 4 or 5 elements are accepted. The
// tool name is not checked here; Recipe::sanitize drops the unknown ones.
Result<Edit, ReadError> read_edit(const JsonValue& v) {
  RecordReader r(v, "an edit", kEditFields, 4);
  Edit e;
  e.id = r.text(0);
  e.tool = r.text(1);
  e.enabled = r.boolean(2);
  e.params = r.record<ParamMap>(3, read_params);
  e.mask = r.opt_record<Mask>(4, read_mask);
  // After a first problem the calls above return default values without reading, so `e` may be
  // half filled. done then returns the error in its place.
  return r.done(std::move(e));
}

// Here the array form needs all 14 elements, with null standing for no asset or no mask. The
// object form may simply omit those two.
Result<Layer, ReadError> read_layer(const JsonValue& v) {
  RecordReader r(v, "a layer", kLayerFields, kLayerFields.size());
  Layer l;
  l.id = r.text(0);
  l.name = r.text(1);
  l.kind = r.variant<LayerKind>(2, kLayerKindNames);
  l.asset = r.opt_text(3);
  l.enabled = r.boolean(4);
  l.opacity = r.f32(5);
  l.blend = r.variant<Blend>(6, kBlendNames);
  l.x = r.f32(7);
  l.y = r.f32(8);
  l.scale = r.f32(9);
  l.rotate = r.f32(10);
  l.flipX = r.boolean(11);
  l.mask = r.opt_record<Mask>(12, read_mask);
  // The edits member is required even when there are none. Reading stops at the first bad edit.
  l.edits = r.list<Edit>(13, read_edit);
  return r.done(std::move(l));
}

// Checks types only, apart from the quarter's limit. Values such as an angle of 90 are accepted
// here and brought into range by Recipe::sanitize.
Result<Geometry, ReadError> read_geometry(const JsonValue& v) {
  RecordReader r(v, "a geometry", kGeometryFields, kGeometryFields.size());
  Geometry g;
  g.crop = r.floats<4>(0);
  g.aspect = r.text(1);
  g.angle = r.f32(2);
  // The limit of 255 makes the narrowing lossless: 256 is reported as an error and does not turn
  // into 0.
  g.quarter = static_cast<std::uint8_t>(r.uint(3, 255));
  g.flipX = r.boolean(4);
  g.flipY = r.boolean(5);
  g.vertical = r.f32(6);
  g.horizontal = r.f32(7);
  g.scaleX = r.f32(8);
  return r.done(std::move(g));
}

// Any 32-bit version is accepted, and nothing is migrated at this stage. Errors from nested edits,
// layers and the geometry keep their own offset, so the message points at the inner value and not
// at the recipe.
Result<Recipe, ReadError> read_recipe(const JsonValue& v) {
  RecordReader r(v, "a recipe", kRecipeFields, kRecipeFields.size());
  Recipe out;
  out.version = static_cast<std::uint32_t>(r.uint(0, std::numeric_limits<std::uint32_t>::max()));
  out.profile = r.variant<Profile>(1, kProfileNames);
  out.profileAsset = r.opt_text(2);
  out.profileName = r.opt_text(3);
  out.edits = r.list<Edit>(4, read_edit);
  out.layers = r.list<Layer>(5, read_layer);
  out.geometry = r.record<Geometry>(6, read_geometry);
  return r.done(std::move(out));
}

// An absent mask is left out, which read_edit takes as no mask. edit_value builds its values
// through this function too, so a change in what is written here also changes how edits compare.
void write_edit(JsonWriter& w, const Edit& e) {
  w.begin_object();
  w.string_member("id", e.id);
  w.string_member("tool", e.tool);
  w.bool_member("enabled", e.enabled);
  w.key("params");
  w.value(JsonValue(e.params));
  if (e.mask) {
    w.key("mask");
    write_mask(w, *e.mask);
  }
  w.end_object();
}

// The keys must be spelled as in kLayerFields: a misspelled optional key would be ignored on
// reading and its value lost, and a misspelled required one would make the read fail.
void write_layer(JsonWriter& w, const Layer& l) {
  w.begin_object();
  w.string_member("id", l.id);
  w.string_member("name", l.name);
  w.string_member("kind", layer_kind_to_str(l.kind));
  if (l.asset) {
    w.string_member("asset", *l.asset);
  }
  w.bool_member("enabled", l.enabled);
  w.float32_member("opacity", l.opacity);
  w.string_member("blend", blend_to_str(l.blend));
  w.float32_member("x", l.x);
  w.float32_member("y", l.y);
  w.float32_member("scale", l.scale);
  w.float32_member("rotate", l.rotate);
  w.bool_member("flipX", l.flipX);
  if (l.mask) {
    w.key("mask");
    write_mask(w, *l.mask);
  }
  // Written even when the list is empty, because read_layer reports a missing edits member as an
  // error.
  w.key("edits");
  write_edits(w, l.edits);
  w.end_object();
}

void write_geometry(JsonWriter& w, const Geometry& g) {
  w.begin_object();
  w.key("crop");
  w.begin_array();
  for (float f : g.crop) w.float32(f);
  w.end_array();
  w.string_member("aspect", g.aspect);
  w.float32_member("angle", g.angle);
  w.key("quarter");
  w.unsigned_int(g.quarter);
  w.bool_member("flipX", g.flipX);
  w.bool_member("flipY", g.flipY);
  w.float32_member("vertical", g.vertical);
  w.float32_member("horizontal", g.horizontal);
  w.float32_member("scaleX", g.scaleX);
  w.end_object();
}

// Writes what read_recipe needs to accept the text again: only the two optional profile texts may
// be absent, while edits, layers and geometry are always written.
void write_recipe(JsonWriter& w, const Recipe& r) {
  w.begin_object();
  w.key("version");
  w.unsigned_int(r.version);
  w.string_member("profile", profile_to_str(r.profile));
  if (r.profileAsset) {
    w.string_member("profileAsset", *r.profileAsset);
  }
  if (r.profileName) {
    w.string_member("profileName", *r.profileName);
  }
  w.key("edits");
  write_edits(w, r.edits);
  w.key("layers");
  w.begin_array();
  for (const auto& l : r.layers) write_layer(w, l);
  w.end_array();
  w.key("geometry");
  write_geometry(w, r.geometry);
  w.end_object();
}

}  // namespace recipe_json
}  // namespace quenlory
