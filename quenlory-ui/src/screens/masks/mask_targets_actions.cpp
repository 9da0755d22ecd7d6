// Mask targets and the operations every mask command goes through: slots,
// new parts, replacing, copying and pasting, and the menus' choices.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/dialogs/presets/user_presets.h"
#include "ui/screens/masks/masks_ui.h"

namespace quenlory::masks_ui {
namespace {

Choice shape(MaskShape s, const char* label) { return Choice{std::move(s), label, false}; }

Choice ai(Aux target, const char* label, bool invert = false) {
  return Choice{MaskShape{MaskShape::Ai{target}}, label, invert};
}

// The id alone isn't enough: the layer flag decides which list mask_slot() searches. No target
// matches nothing.
bool same_target(const std::optional<MaskTarget>& a, const MaskTarget& b) {
  return a && a->id == b.id && a->layer == b.layer;
}

// Whole numbers for the card's short summary: 37.6 becomes "38".
std::string rounded(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", double(v));
  return text;
}

}  // namespace

// The order is part of the contract: show_masks() picks Brush, Linear and Radial by index 0, 1 and
// 2. Each entry carries the settings a new part starts with.
std::vector<Choice> shape_choices() {
  return {
      shape(MaskShape{MaskShape::Brush{}}, "Brush"),
      shape(MaskShape{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.55f}}}, "Linear gradient"),
      shape(MaskShape{MaskShape::Radial{{0.5f, 0.5f}, {0.22f, 0.28f}, 0, 50}}, "Radial gradient"),
      shape(MaskShape{MaskShape::Color{{0.18f, 0.18f, 0.18f}, 30, 40}}, "Color range"),
      shape(MaskShape{MaskShape::Luma{60, 100, 30}}, "Brightness range"),
      shape(MaskShape{MaskShape::Depth{0, 40, 30}}, "Distance range"),
      shape(MaskShape{MaskShape::Object{}}, "Click an object"),
  };
}

// Subject, Sky and People must stay at 0, 1 and 2 for the quick pills. Background has no target of
// its own; it is Subject with the invert flag set.
std::vector<Choice> ai_choices() {
  return {ai(Aux::Subject, "Subject"),  ai(Aux::Sky, "Sky"),
          ai(Aux::Person, "People"),    ai(Aux::Skin, "Skin"),
          ai(Aux::Hair, "Hair"),        ai(Aux::Eyes, "Eyes"),
          ai(Aux::Lips, "Lips"),        ai(Aux::Water, "Water"),
          ai(Aux::Plants, "Plants"),    ai(Aux::Building, "Buildings"),
          ai(Aux::Vehicle, "Vehicles"), ai(Aux::Mountain, "Mountains"),
          ai(Aux::Ground, "Ground"),    ai(Aux::Subject, "Background", true)};
}

// Each row points straight at a field of s, so rows are valid only while s lives and keeps its
// kind of shape. After the pointer come minimum, maximum and default. Shapes without such numbers,
// like Brush or Linear, return no rows.
std::vector<ShapeParam> shape_params(MaskShape& s) {
  if (auto* r = std::get_if<MaskShape::Radial>(&s.v)) return {{"Edge", &r->feather, 0, 100, 50}};
  if (auto* c = std::get_if<MaskShape::Color>(&s.v))
    return {{"Range", &c->range, 0, 100, 30}, {"Softness", &c->softness, 0, 100, 40}};
  if (auto* l = std::get_if<MaskShape::Luma>(&s.v))
    return {{"From", &l->low, 0, 100, 0},
            {"To", &l->high, 0, 100, 100},
            {"Softness", &l->softness, 0, 100, 30}};
  if (auto* d = std::get_if<MaskShape::Depth>(&s.v))
    return {{"Near", &d->near, 0, 100, 0},
            {"Far", &d->far, 0, 100, 40},
            {"Softness", &d->softness, 0, 100, 30}};
  return {};
}

// Each call takes a new id, so adding one choice twice gives two parts that can be selected
// separately.
MaskNode new_node(const Choice& choice, MaskOp op) {
  MaskNode node;
  node.id = new_id();
  node.name = choice.label;
  node.op = op;
  node.invert = choice.invert;
  node.shape = choice.shape;
  return node;
}

// Returns null when the target is gone, but a pointer to an empty optional when the edit or layer
// exists without a mask; callers must check both. Edits inside layers are searched after the
// recipe's own. The pointer holds only until the lists change.
std::optional<Mask>* mask_slot(Recipe& recipe, const MaskTarget& target) {
  if (target.layer) {
    for (Layer& l : recipe.layers)
      if (l.id == target.id) return &l.mask;
    return nullptr;
  }
  for (Edit& e : recipe.edits)
    if (e.id == target.id) return &e.mask;
  for (Layer& l : recipe.layers)
    for (Edit& e : l.edits)
      if (e.id == target.id) return &e.mask;
  return nullptr;
}

const std::optional<Mask>* mask_slot(const Recipe& recipe, const MaskTarget& target) {
  // The search itself writes nothing, and the result goes back as a pointer to const, so the cast
  // doesn't open the recipe to changes.
  return mask_slot(const_cast<Recipe&>(recipe), target);
}

// Entries hold ids and labels instead of pointers, so the list outlives changes to the recipe.
// Masks on edits come first, then those on layers; an edit within a layer has the layer's name in
// front.
std::vector<MaskEntry> all_masks(const Recipe& recipe) {
  const auto tool_label = [](const Edit& e) {
    const ToolDef* def = tools::find_tool(e.tool);
    // A tool that isn't in the table still gets a row, under its raw name.
    return def ? def->label : e.tool;
  };
  std::vector<MaskEntry> out;
  for (const Edit& e : recipe.edits)
    if (e.mask) out.push_back({e.id, false, tool_label(e)});
  for (const Layer& l : recipe.layers)
    for (const Edit& e : l.edits)
      if (e.mask) out.push_back({e.id, false, l.name + " \xE2\x80\xBA " + tool_label(e)});
  for (const Layer& l : recipe.layers)
    if (l.mask) out.push_back({l.id, true, l.name});
  return out;
}

// Lists only what differs from the neutral settings, so a plain mask gives an empty text. Inverted
// with feather 12 and density 80 reads "Inv · F 12 · D 80".
std::string summary(const Mask& mask) {
  std::vector<std::string> parts;
  if (mask.invert) parts.push_back("Inv");
  if (mask.feather > 0) parts.push_back("F " + rounded(mask.feather));
  if (mask.density < 100) parts.push_back("D " + rounded(mask.density));
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " \xC2\xB7 ") + part;
  return out;
}

std::array<uint8_t, 3> swatch_bytes(const std::array<float, 3>& c) {
  // Each row sums to 1, so greys stay grey: 0.18 in all three channels leaves the matrix as 0.18
  // and the curve below turns it into 118.
  static constexpr double m[3][3] = {{1.6604910, -0.5876411, -0.0728499},
                                     {-0.1245505, 1.1328999, -0.0083494},
                                     {-0.0181508, -0.1005789, 1.1187297}};
  std::array<uint8_t, 3> out{};
  for (int i = 0; i < 3; ++i) {
    double v = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
    // clamp() lets NaN through, and rounding NaN to an integer has no defined result, so it
    // becomes 0 first.
    v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    out[size_t(i)] = uint8_t(std::min(std::lround(v * 255), 255L));
  }
  return out;
}

MaskOp next_op(MaskOp op) {
  return op == MaskOp::Add        ? MaskOp::Subtract
         : op == MaskOp::Subtract ? MaskOp::Intersect
                                  : MaskOp::Add;
}

const char* op_pill(MaskOp op) {
  return op == MaskOp::Add ? "+ Add" : op == MaskOp::Subtract ? "\xE2\x88\x92 Sub" : "\xC3\x97 Int";
}

// Never returns a target without a slot: if none is set, or its edit or layer is gone, it appends
// a Light edit and targets that. The call can therefore grow recipe.edits, which makes earlier
// pointers into that list invalid.
MaskTarget mask_target(QuenloryApp& app) {
  if (app.mask_target && mask_slot(app.recipe, *app.mask_target)) return *app.mask_target;
  app.recipe.edits.push_back(Edit::make("light", tools::defaults("light")));
  app.expanded_tools.insert("light");
  app.status =
      "New Light edit for this mask. Move its sliders, or choose another tool first next "
      "time.";
  app.mask_target = MaskTarget{app.recipe.edits.back().id, false};
  return *app.mask_target;
}

// mask_target() runs before the search, so the slot is found even for an edit made just now. An
// absent mask becomes an empty one that the caller is expected to fill.
Mask& target_mask_mut(QuenloryApp& app) {
  std::optional<Mask>* slot = mask_slot(app.recipe, mask_target(app));
  if (!*slot) *slot = Mask{};
  return **slot;
}

void add_mask_node(QuenloryApp& app, const Choice& choice, MaskOp op) {
  MaskNode node = new_node(choice, op);
  MaskState& m = app.develop.masks;
  // The id must be read before the node is moved into the mask below.
  m.selected_part = node.id;
  if (std::holds_alternative<MaskShape::Brush>(node.shape.v)) {
    app.brush_mode = true;
    // Strokes go into the new part, not a tool's list left from before.
    m.stroke_target.reset();
  } else if (std::holds_alternative<MaskShape::Color>(node.shape.v)) {
    // Arms the eyedropper at once, as the new part starts with only a default grey.
    m.color_pick_armed = true;
  } else if (std::holds_alternative<MaskShape::Object>(node.shape.v)) {
    m.object_pick_armed = true;
    app.status = "Click the object on the photo. Right-click or Alt-click to take areas away.";
  }
  target_mask_mut(app).nodes.push_back(std::move(node));
  app.mask_overlay = true;
  app.side_tab = 0;
  app.mark_recipe_changed("Mask: " + choice.label);
}

// Sets the target first because add_mask_node() writes to whatever is current.
void add_to(QuenloryApp& app, const MaskTarget& target, const Choice& choice, MaskOp op) {
  app.mask_target = target;
  add_mask_node(app, choice, op);
}

// The shared way to write a whole mask with its undo label. A target that no longer exists changes
// nothing and adds no undo step. A mask without parts is stored as no mask.
void replace_mask(QuenloryApp& app, const MaskTarget& target, std::optional<Mask> mask,
                  const std::string& label) {
  std::optional<Mask>* slot = mask_slot(app.recipe, target);
  if (!slot) return;
  if (mask && mask->nodes.empty()) mask.reset();
  *slot = std::move(mask);
  // If the current mask is now gone, the target and selected part must go too, or the next add
  // would still aim at this edit. Other masks' selection is left alone.
  if (!*slot && same_target(app.mask_target, target)) {
    app.mask_target.reset();
    app.develop.masks.selected_part.reset();
  }
  app.mark_recipe_changed(label);
}

void paste_mask(QuenloryApp& app) {
  if (!app.develop.masks.clipboard) return;
  Mask pasted = mask_for_other(*app.develop.masks.clipboard);
  const MaskTarget target = mask_target(app);
  app.develop.masks.selected_part.reset();
  // Must come before the move in the next line, which empties pasted. The last part becomes the
  // selected one, as in select().
  if (!pasted.nodes.empty()) app.develop.masks.selected_part = pasted.nodes.back().id;
  replace_mask(app, target, std::move(pasted), "Mask: pasted");
}

void copy_mask(QuenloryApp& app, const Mask& mask) {
  app.develop.masks.clipboard = mask;
  app.status = "Mask copied \xE2\x80\x94 paste it on another edit or photo";
}

// Selecting is not an edit: it asks for a render but marks no recipe change. The last part is
// chosen, and none if the mask is absent or empty.
void select(QuenloryApp& app, const MaskTarget& target) {
  app.mask_target = target;
  app.develop.masks.selected_part.reset();
  const std::optional<Mask>* slot = mask_slot(app.recipe, target);
  if (slot && *slot && !(*slot)->nodes.empty())
    app.develop.masks.selected_part = (*slot)->nodes.back().id;
  app.rerender = true;
}

}  // namespace quenlory::masks_ui
