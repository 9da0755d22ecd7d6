// The masks section of the develop screen's Layers tab.
#pragma once

#include <string>

#include "contract/mask.h"
#include "ui/kit/icons.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
struct MaskTarget;

namespace masks_ui {
// The whole section: add menus, cards, the selected mask's settings.
void show_masks(QuenloryApp& app, const Palette& p);
bool small_icon_button(icons::Icon icon, bool selected, const char* tip, const Palette& p);
void add_menu_list(QuenloryApp& app);
void add_menu_with_paste(QuenloryApp& app);
void choice_buttons(QuenloryApp& app, const MaskTarget& target, MaskOp op);
void combine_menus(QuenloryApp& app, const MaskTarget& target);
}  // namespace masks_ui

namespace masks_tree {
// One mask's card; its changes go back through replace_mask.
void mask_rows(QuenloryApp& app, const MaskTarget& target, const std::string& label,
               const Palette& p);
// The selected part's and whole mask's settings, on a copy of the mask.
void mask_settings(QuenloryApp& app, const MaskTarget& target, Mask work, const Palette& p);
}  // namespace masks_tree
}  // namespace quenlory
