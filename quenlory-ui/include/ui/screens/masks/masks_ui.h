// The mask commands of the develop screen: which edit or layer a mask
// command acts on, its mask slot, the parts the menus add with their start
// values, replacing, copying and pasting masks, and the panel's texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/mask.h"
#include "contract/recipe.h"

namespace quenlory {
struct QuenloryApp;
struct MaskTarget;

namespace masks_ui {

// One entry of the add-mask menus.
struct Choice {
  MaskShape shape;
  std::string label;  // the menu text and the new part's name
  bool invert = false;
};

// The seven hand-made shapes and the fourteen areas found by the computer.
std::vector<Choice> shape_choices();
std::vector<Choice> ai_choices();

// One numeric setting of a shape, bound to the shape it was made from.
struct ShapeParam {
  const char* label;
  float* value;
  float min, max, def;
};
std::vector<ShapeParam> shape_params(MaskShape& shape);

// A fresh part of the choice: a new id, enabled, opacity 100.
MaskNode new_node(const Choice& choice, MaskOp op);

// The target's mask slot: layers' own masks for layer targets; edits of the
// recipe, then of each layer, for edit targets.
std::optional<Mask>* mask_slot(Recipe& recipe, const MaskTarget& target);
const std::optional<Mask>* mask_slot(const Recipe& recipe, const MaskTarget& target);

// Every mask of the recipe with its card label, in panel order.
struct MaskEntry {
  std::string id;
  bool layer = false;
  std::string label;
};
std::vector<MaskEntry> all_masks(const Recipe& recipe);

// "Inv", "F {}" and "D {}" joined by " · ".
std::string summary(const Mask& mask);
// The swatch of a linear Rec.2020 colour: sRGB bytes, clamped.
std::array<uint8_t, 3> swatch_bytes(const std::array<float, 3>& linear_2020);
// Add → subtract → intersect → add.
MaskOp next_op(MaskOp op);
// "+ Add", "− Sub", "× Int".
const char* op_pill(MaskOp op);

// The selected target when it exists, else a new Light edit it selects.
MaskTarget mask_target(QuenloryApp& app);
// The mask of mask_target, made empty when it had none.
Mask& target_mask_mut(QuenloryApp& app);
// Adds the part to the target's mask, selects it, arms its canvas tool, shows
// the overlay; one undo step "Mask: {label}".
void add_mask_node(QuenloryApp& app, const Choice& choice, MaskOp op);
// Selects `target` and adds the part to it (the per-mask menus).
void add_to(QuenloryApp& app, const MaskTarget& target, const Choice& choice, MaskOp op);
// Puts the mask (none when it has no parts) into the target's slot; one step.
void replace_mask(QuenloryApp& app, const MaskTarget& target, std::optional<Mask> mask,
                  const std::string& label);
// The clipboard, rewritten, over the mask of mask_target.
void paste_mask(QuenloryApp& app);
// "Copy mask": a plain copy into the clipboard and the status text.
void copy_mask(QuenloryApp& app, const Mask& mask);
// Selects the target and its last part.
void select(QuenloryApp& app, const MaskTarget& target);

}  // namespace masks_ui
}  // namespace quenlory
