// The right-click menu of a photo cell in the library grid and the film
// strip: it only stores the chosen PhotoAction in the caller's slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/photo_action.h"

namespace quenlory::sync {

// One line of a menu: an entry that stores an action, a sub-menu's title or
// a separator.
struct MenuEntry {
  enum class Kind : uint8_t { Item, SubMenu, Separator };
  Kind kind = Kind::Item;
  std::string text;
  bool enabled = true;
  std::optional<PhotoAction> action;
};

// The menu's lines from top to bottom; `editors` are the external editors'
// names in their order.
std::vector<MenuEntry> photo_menu_entries(int64_t photo, bool clipboard, uint64_t selected,
                                          const std::vector<std::string>& editors);
std::vector<MenuEntry> rating_entries(int64_t photo);
std::vector<MenuEntry> flag_entries(int64_t photo);
std::vector<MenuEntry> label_entries(int64_t photo);

// One entry: when clicked this frame, the slot takes the action (an earlier
// one is dropped) and the menu closes.
void menu_item(std::optional<PhotoAction>& slot, const std::string& text, PhotoAction action,
               bool enabled = true);
void rating_items(std::optional<PhotoAction>& slot, int64_t photo);
void flag_items(std::optional<PhotoAction>& slot, int64_t photo);
void label_items(std::optional<PhotoAction>& slot, int64_t photo);
// "Rating", "Flag", "Color label" with their sub-menus, then "Toggle favorite   L".
void mark_menus(std::optional<PhotoAction>& slot, int64_t photo);

// The menu's body inside an open popup.
void photo_menu_body(int64_t photo, bool clipboard, uint64_t selected,
                     std::optional<PhotoAction>& slot);
// Attaches the menu to the last drawn item (the cell); a secondary click on
// it opens the menu.
void photo_context_menu(int64_t photo, bool clipboard, uint64_t selected,
                        std::optional<PhotoAction>& slot);

// The external editors the menu offers; empty until editors are set up.
std::vector<std::string> menu_editors();

}  // namespace quenlory::sync
