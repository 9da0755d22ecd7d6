// The program's own menu: its entries, the queue of chosen actions and the
// keyboard equivalent, drained by the window every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace quenlory::app_menu {

struct MenuEntry {
  const char* title;
  const char* key;  // with Ctrl
  int tag;
  uint8_t action;  // 0: open the Settings screen
};

inline constexpr MenuEntry kMenu[] = {{"Settings\xE2\x80\xA6", ",", 1, 0}};

// Queues the action of the entry with this tag (other tags do nothing) and
// asks for a repaint; any thread.
void menu_action(int tag);

// Takes the queued action codes (UI thread).
std::vector<uint8_t> take_actions();

// Set by the window: asks it for a frame from any thread.
void set_repaint_hook(std::function<void()> hook);

}  // namespace quenlory::app_menu
