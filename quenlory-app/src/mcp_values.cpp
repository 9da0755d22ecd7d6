// Conversions between recipe records, photos and agent JSON values.
#include "app/mcp_values.h"

#include "contract/recipe_json.h"
#include "contract/tools.h"
#include "mcp_read.h"

namespace quenlory::mcp_values {

namespace {

// Turns recipe and photo records into JSON values for agents, and agent JSON back into recipe
// types. recipe_value assembles a recipe from the edit, layer and geometry helpers, while
// photo_value and photo_summary give a full and a short view of one photo. In the other direction
// mcp_read parses recipes and masks, and edit_from_entry checks the tool name before it builds an
// edit. Floats are widened to double without rounding, so 0.1f comes out as about 0.10000000149.
JsonValue f32(float f) { return JsonValue(static_cast<double>(f)); }

JsonValue edits_value(const std::vector<Edit>& edits) {
  JsonValue::Array out;
  for (const Edit& e : edits) out.push_back(recipe_json::edit_value(e));
  return JsonValue(std::move(out));
}

JsonValue layer_value(const Layer& l) {
  JsonObject o{{"blend", blend_to_str(l.blend)},
               {"edits", edits_value(l.edits)},
               {"enabled", l.enabled},
               {"flipX", l.flipX},
               {"id", l.id},
               {"kind", layer_kind_to_str(l.kind)},
               {"name", l.name},
               {"opacity", f32(l.opacity)},
               {"rotate", f32(l.rotate)},
               {"scale", f32(l.scale)},
               {"x", f32(l.x)},
               {"y", f32(l.y)}};
  // Asset and mask are set only when present, so a reader has to test for the key itself. The
  // optional fields of photo_value work the other way: their keys are there even when empty.
  if (l.asset) o.set("asset", *l.asset);
  if (l.mask) o.set("mask", recipe_json::mask_value(*l.mask));
  return o;
}

JsonValue geometry_value(const Geometry& g) {
  JsonValue::Array crop;
  for (float c : g.crop) crop.push_back(f32(c));
  return JsonObject{
      {"angle", f32(g.angle)}, {"aspect", g.aspect},      {"crop", JsonValue(std::move(crop))},
      {"flipX", g.flipX},      {"flipY", g.flipY},        {"horizontal", f32(g.horizontal)},
      {"quarter", g.quarter},  {"scaleX", f32(g.scaleX)}, {"vertical", f32(g.vertical)}};
}

// An empty optional becomes a default-constructed JsonValue, which lets the caller list the key in
// its initializer without a branch.
JsonValue opt_text(const std::optional<std::string>& v) { return v ? JsonValue(*v) : JsonValue(); }
JsonValue opt_int(const std::optional<int64_t>& v) { return v ? JsonValue(*v) : JsonValue(); }
JsonValue opt_real(const std::optional<double>& v) { return v ? JsonValue(*v) : JsonValue(); }

// Image leaves the switch and shares the final return, which also gives a defined result for a
// value outside the enum. With no default label, a compiler that checks enum switches can point at
// a newly added kind.
std::string_view kind_text(PhotoKind k) {
  switch (k) {
    case PhotoKind::Raw:
      return "raw";
    case PhotoKind::Video:
      return "video";
    case PhotoKind::Image:
      break;
  }
  return "image";
}

// Built like kind_text: None and values outside the enum both come out as "none".
std::string_view flag_text(PickFlag f) {
  switch (f) {
    case PickFlag::Pick:
      return "pick";
    case PickFlag::Reject:
      return "reject";
    case PickFlag::None:
      break;
  }
  return "none";
}

}  // namespace

JsonValue recipe_value(const Recipe& r) {
  JsonValue::Array layers;
  for (const Layer& l : r.layers) layers.push_back(layer_value(l));
  JsonObject o{{"edits", edits_value(r.edits)},
               {"geometry", geometry_value(r.geometry)},
               {"layers", JsonValue(std::move(layers))},
               {"profile", profile_to_str(r.profile)},
               {"version", r.version}};
  // As with a layer's asset, these two keys are left out when the recipe has no value for them.
  if (r.profileAsset) o.set("profileAsset", *r.profileAsset);
  if (r.profileName) o.set("profileName", *r.profileName);
  return o;
}

JsonValue photo_value(const Photo& p) {
  JsonValue::Array keywords;
  for (const std::string& k : p.keywords) keywords.emplace_back(k);
  return JsonObject{{"added_at", p.added_at},
                    {"aperture", opt_real(p.aperture)},
                    {"bytes", p.bytes},
                    {"camera", p.camera},
                    {"caption", p.caption},
                    {"copy_name", p.copy_name},
                    {"copy_of", opt_int(p.copy_of)},
                    {"copyright", p.copyright},
                    {"creator", p.creator},
                    {"day", opt_text(p.day)},
                    {"edited", p.edited},
                    {"ext", p.ext},
                    {"favorite", p.favorite},
                    {"flag", flag_text(p.flag)},
                    {"focal", opt_real(p.focal)},
                    {"folder", p.folder},
                    {"height", p.height},
                    {"id", p.id},
                    {"iso", opt_real(p.iso)},
                    {"keywords", JsonValue(std::move(keywords))},
                    {"kind", kind_text(p.kind)},
                    {"label", p.label},
                    {"lens", p.lens},
                    {"missing", p.missing},
                    {"mtime", p.mtime},
                    {"name", p.name},
                    {"orientation", p.orientation},
                    {"path", p.path},
                    {"rating", p.rating},
                    {"recipe_rev", p.recipe_rev},
                    {"rev", p.rev},
                    {"shutter", opt_real(p.shutter)},
                    {"stack", opt_int(p.stack)},
                    {"taken_at", opt_int(p.taken_at)},
                    {"title", p.title},
                    {"trashed", p.trashed},
                    {"width", p.width}};
}

// A subset of photo_value under the same key names. A key renamed in one has to be renamed in the
// other, or agents see two names for one field.
JsonValue photo_summary(const Photo& p) {
  return JsonObject{{"camera", p.camera}, {"height", p.height}, {"id", p.id},      {"name", p.name},
                    {"path", p.path},     {"rating", p.rating}, {"width", p.width}};
}

Result<Recipe, std::string> recipe_from_value(const JsonValue& v) { return mcp_read::recipe(v); }

Result<Edit, std::string> edit_from_entry(const JsonValue& entry) {
  const JsonValue* tool = entry.find("tool");
  // An entry that is no object, one without a tool and one whose tool is not a string share this
  // message. Past this point the string can be dereferenced.
  if (!entry.is_object() || !tool || !tool->is_string())
    return err(std::string("every edit needs a \"tool\""));
  // Unknown names stop here, before an Edit exists: {"tool":"nope"} gives unknown tool "nope".
  if (!tools::find_tool(*tool->as_string()))
    return err("unknown tool \"" + *tool->as_string() + "\"");
  // Missing params, or params that are not an object, leave the map empty and are not an error.
  // Values inside the object are not checked in this function.
  ParamMap params;
  if (const JsonValue* p = entry.find("params"); p && p->is_object()) params = *p->as_object();
  Edit e = Edit::make(*tool->as_string(), std::move(params));
  // Only a real boolean overrides the state that Edit::make chose; a number or string there is
  // ignored.
  if (const JsonValue* en = entry.find("enabled"); en && en->is_bool()) e.enabled = *en->as_bool();
  // A mask that mcp_read cannot parse does not fail the call: the edit is returned with its mask
  // as Edit::make left it.
  if (const JsonValue* m = entry.find("mask")) {
    if (auto mask = mcp_read::mask(*m)) e.mask = std::move(mask).value();
  }
  return e;
}

}  // namespace quenlory::mcp_values
