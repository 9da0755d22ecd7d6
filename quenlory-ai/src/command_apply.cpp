// Writing command changes into a recipe: the edit a change belongs to, a new
// edit with an AI mask for an area, and starting over.
#include <array>

#include "ai/command.h"
#include "contract/tools.h"

namespace quenlory::command {

namespace {

// Indexed by the numeric value of Area, as is kAreaAux, so both tables must follow the order of
// that enum.
constexpr std::array<std::string_view, 10> kAreaNames = {
    "Sky",   "Background", "Skin",      "Subject",   "People",
    "Water", "Plants",     "Buildings", "Mountains", "Ground"};

// Background and Subject share one target. Only the inverted mask tells them apart.
constexpr std::array<Aux, 10> kAreaAux = {Aux::Sky,      Aux::Subject, Aux::Skin,   Aux::Subject,
                                          Aux::Person,   Aux::Water,   Aux::Plants, Aux::Building,
                                          Aux::Mountain, Aux::Ground};

// Without an area, only an edit with no mask or an empty one fits. With an area, the mask must be
// a single AI node as mask_for builds it; feather and opacity are not compared.
bool mask_fits(const std::optional<Mask>& mask, std::optional<Area> area) {
  if (!area) return !mask || mask->nodes.empty();
  if (!mask || mask->nodes.size() != 1) return false;
  const MaskNode& node = mask->nodes.front();
  const auto* ai = std::get_if<MaskShape::Ai>(&node.shape.v);
  return ai && ai->target == area_aux(*area) && !node.invert &&
         mask->invert == (*area == Area::Background);
}

// One body serves const and mutable recipes. It returns the first fitting edit, disabled ones
// included, or null. The pointer is into recipe.edits, so adding an edit can invalidate it.
template <typename R>
auto find_edit(R& recipe, std::string_view tool, std::optional<Area> area)
    -> decltype(&recipe.edits.front()) {
  for (auto& edit : recipe.edits) {
    if (edit.tool == tool && mask_fits(edit.mask, area)) return &edit;
  }
  return nullptr;
}

}  // namespace

std::string_view area_name(Area area) { return kAreaNames[static_cast<std::size_t>(area)]; }

Aux area_aux(Area area) { return kAreaAux[static_cast<std::size_t>(area)]; }

Edit* edit_for(Recipe& recipe, std::string_view tool, std::optional<Area> area) {
  return find_edit(recipe, tool, area);
}

const Edit* edit_for(const Recipe& recipe, std::string_view tool, std::optional<Area> area) {
  return find_edit(recipe, tool, area);
}

// A disabled or absent edit reads as the tool's default, while an enabled edit that lacks the
// parameter reads as 0.
double current(const Recipe& recipe, std::string_view tool, std::string_view name,
               std::optional<Area> area) {
  if (const Edit* edit = edit_for(recipe, tool, area); edit && edit->enabled) {
    const JsonValue* v = edit->params.find(name);
    return v && v->is_number() ? *v->as_f64() : 0.0;
  }
  JsonValue def = default_of(tool, name);
  return def.is_number() ? *def.as_f64() : 0.0;
}

// An unknown tool or parameter gives a default-constructed JsonValue instead of an error.
JsonValue default_of(std::string_view tool, std::string_view name) {
  const ToolDef* def = tools::find_tool(tool);
  const ParamDef* param = def ? def->find_param(name) : nullptr;
  return param ? param->default_value() : JsonValue();
}

// Has to keep satisfying mask_fits. Otherwise a second command for the same area would add another
// edit instead of changing the first.
Mask mask_for(Area area) {
  MaskNode node;
  node.id = new_id();
  node.name = std::string(area_name(area));
  node.op = MaskOp::Add;
  node.invert = false;
  node.enabled = true;
  node.opacity = 100;
  node.shape.v = MaskShape::Ai{area_aux(area)};
  Mask mask;
  mask.nodes.push_back(std::move(node));
  mask.invert = area == Area::Background;
  mask.feather = area == Area::Sky ? 6.0f : 4.0f;
  mask.shift = 0;
  mask.density = 100;
  return mask;
}

// Changes the fitting edit in place, keeping parameters the patch does not name, or appends a new
// edit at the end of the list.
void apply_one(Recipe& recipe, const Patch& patch) {
  if (Edit* edit = edit_for(recipe, patch.tool, patch.area)) {
    edit->enabled = true;
    for (const auto& [name, value] : patch.params) edit->params.set(name, value);
    edit->params = tools::clean_params(patch.tool, edit->params);
    return;
  }
  ParamMap params;
  for (const auto& [name, value] : patch.params) params.set(name, value);
  Edit edit = Edit::make(patch.tool, std::move(params));
  if (patch.area) edit.mask = mask_for(*patch.area);
  recipe.edits.push_back(std::move(edit));
}

// The reset comes first so that it cannot wipe the patches. They are then applied in order, and a
// later patch overrides an earlier one for the same parameter.
void apply_understood(Recipe& recipe, const Understood& understood) {
  if (understood.reset) {
    recipe.edits.clear();
    recipe.layers.clear();
    recipe.geometry = Geometry::make_default();
  }
  for (const Patch& patch : understood.patches) apply_one(recipe, patch);
}

}  // namespace quenlory::command
