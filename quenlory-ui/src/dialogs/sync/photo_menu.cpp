// The photo menu's entries as tables, and their drawing in the toolkit's
// context menus.
#include "ui/dialogs/sync/photo_menu.h"

#include <imgui.h>

#include "export/ext_editors.h"

namespace quenlory::sync {
namespace {

namespace a = photo_action;

MenuEntry item(std::string text, PhotoAction action, bool enabled = true) {
  return {MenuEntry::Kind::Item, std::move(text), enabled, std::move(action)};
}
MenuEntry separator() { return {MenuEntry::Kind::Separator, "", true, std::nullopt}; }
// Like a separator, a submenu entry carries no action. Its text only marks the place; the contents
// come from mark_menus.
MenuEntry submenu(std::string text) {
  return {MenuEntry::Kind::SubMenu, std::move(text), true, std::nullopt};
}

// Passes over anything that is not an item with an action, so it suits the flat lists of ratings,
// flags and labels.
void draw_items(std::optional<PhotoAction>& slot, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& e : entries)
    if (e.kind == MenuEntry::Kind::Item && e.action) menu_item(slot, e.text, *e.action, e.enabled);
}

}  // namespace

// Builds the menu as plain data without any drawing; photo_menu_body turns it into widgets.
// Entries that cannot be used now stay in the list but disabled: pasting without a clipboard,
// syncing with fewer than two photos selected.
std::vector<MenuEntry> photo_menu_entries(int64_t photo, bool clipboard, uint64_t selected,
                                          const std::vector<std::string>& editors) {
  // The source photo is not counted, so 3 selected photos read "Sync edits to 2 photos". The test
  // for 0 keeps the unsigned subtraction from wrapping round to a huge number.
  const uint64_t others = selected > 0 ? selected - 1 : 0;
  std::vector<MenuEntry> out = {
      item("Copy edits", a::CopyEdits{photo}),
      item("Paste edits", a::PasteEdits{photo}, clipboard),
      item("Sync edits to " + std::to_string(others) + " photos\xE2\x80\xA6", a::SyncFrom{photo},
           selected > 1),
      separator(),
      submenu("Rating"),
      submenu("Flag"),
      submenu("Color label"),
      item("Toggle favorite   L", a::Favorite{photo}),
      separator(),
      item("Export\xE2\x80\xA6", a::Export{photo}),
  };
  if (!editors.empty()) {
    out.push_back(separator());
    // The action holds the editor's position in the list, not its name, so the list must have the
    // same order when the action is carried out.
    for (size_t i = 0; i < editors.size(); ++i)
      out.push_back(item("Edit in " + editors[i] + "\xE2\x80\xA6", a::EditIn{photo, uint32_t(i)}));
  }
  return out;
}

// Runs from 5 down to 1 and then adds 0 as "None". The number after the spaces is part of the
// text, and "star" loses its s only at 1.
std::vector<MenuEntry> rating_entries(int64_t photo) {
  std::vector<MenuEntry> out;
  for (int n = 5; n >= 1; --n)
    out.push_back(
        item(std::to_string(n) + " star" + (n == 1 ? "" : "s") + "   " + std::to_string(n),
             a::Rating{photo, uint8_t(n)}));
  out.push_back(item("None   0", a::Rating{photo, 0}));
  return out;
}

// The numbers are the codes that run_photo_action casts to PickFlag, so they must agree with that
// enum.
std::vector<MenuEntry> flag_entries(int64_t photo) {
  return {item("Pick   P", a::Flag{photo, 1}), item("Reject   X", a::Flag{photo, 2}),
          item("None   U", a::Flag{photo, 0})};
}

// The second value is what the catalog stores and need not match the text: the entry shown as
// Violet is stored as "purple".
std::vector<MenuEntry> label_entries(int64_t photo) {
  return {item("Red   6", a::Label{photo, "red"}),
          item("Yellow   7", a::Label{photo, "yellow"}),
          item("Green   8", a::Label{photo, "green"}),
          item("Blue   9", a::Label{photo, "blue"}),
          item("Violet   Shift+0", a::Label{photo, "purple"}),
          item("None", a::Label{photo, ""})};
}

// A click only puts the action into slot; nothing is carried out while the menu is being drawn.
// Without a click slot keeps what it had, so the caller can pass one slot through all the menus.
void menu_item(std::optional<PhotoAction>& slot, const std::string& text, PhotoAction action,
               bool enabled) {
  if (ImGui::MenuItem(text.c_str(), nullptr, false, enabled)) {
    slot = std::move(action);
    ImGui::CloseCurrentPopup();
  }
}

void rating_items(std::optional<PhotoAction>& slot, int64_t photo) {
  draw_items(slot, rating_entries(photo));
}
void flag_items(std::optional<PhotoAction>& slot, int64_t photo) {
  draw_items(slot, flag_entries(photo));
}
void label_items(std::optional<PhotoAction>& slot, int64_t photo) {
  draw_items(slot, label_entries(photo));
}

// EndMenu belongs inside each if, because ImGui allows it only when BeginMenu returned true.
void mark_menus(std::optional<PhotoAction>& slot, int64_t photo) {
  if (ImGui::BeginMenu("Rating")) {
    rating_items(slot, photo);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Flag")) {
    flag_items(slot, photo);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Color label")) {
    label_items(slot, photo);
    ImGui::EndMenu();
  }
  menu_item(slot, "Toggle favorite   L", a::Favorite{photo});
}

// The table has three submenu entries, but mark_menus draws all three submenus and the favorite
// entry in one go. So the first submenu entry draws the block, marks_done silences the other two,
// and the favorite item is skipped below; otherwise it would appear twice.
void photo_menu_body(int64_t photo, bool clipboard, uint64_t selected,
                     std::optional<PhotoAction>& slot) {
  bool marks_done = false;
  for (const MenuEntry& e : photo_menu_entries(photo, clipboard, selected, menu_editors())) {
    switch (e.kind) {
      case MenuEntry::Kind::Separator:
        ImGui::Separator();
        break;
      case MenuEntry::Kind::SubMenu:
        if (!marks_done) mark_menus(slot, photo);
        marks_done = true;
        break;
      case MenuEntry::Kind::Item:
        // The favourite entry is drawn with the marking block.
        if (e.action && std::holds_alternative<a::Favorite>(*e.action)) break;
        if (e.action) menu_item(slot, e.text, *e.action, e.enabled);
        break;
    }
  }
}

// BeginPopupContextItem ties the popup to the item drawn last, so this call must come directly
// after the photo's own widget. As with the menus, EndPopup is due only when the popup is open.
void photo_context_menu(int64_t photo, bool clipboard, uint64_t selected,
                        std::optional<PhotoAction>& slot) {
  if (ImGui::BeginPopupContextItem("photo_menu")) {
    photo_menu_body(photo, clipboard, selected, slot);
    ImGui::EndPopup();
  }
}

std::vector<std::string> menu_editors() { return ext_editors::editor_names(); }

}  // namespace quenlory::sync
