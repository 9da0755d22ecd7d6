// The menu action queue: a mutex-guarded list of action codes.
#include "app/app_menu.h"

#include <mutex>
#include <utility>

namespace quenlory::app_menu {
namespace {

// Holds action codes in order of arrival until take_actions empties the list in one swap. A code
// is queued before the repaint hook is called, so a frame woken by the hook finds it.
std::mutex queue_mutex;
std::vector<uint8_t> queue;
std::mutex hook_mutex;
std::function<void()> repaint_hook;

}  // namespace

void menu_action(int tag) {
  for (const MenuEntry& e : kMenu) {
    if (e.tag != tag) continue;
    std::lock_guard lock(queue_mutex);
    queue.push_back(e.action);
  }
  // The hook runs with hook_mutex held, so it must not call menu_action or set_repaint_hook;
  // take_actions uses the other lock.
  std::lock_guard lock(hook_mutex);
  if (repaint_hook) repaint_hook();
}

std::vector<uint8_t> take_actions() {
  std::lock_guard lock(queue_mutex);
  return std::exchange(queue, {});
}

void set_repaint_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  repaint_hook = std::move(hook);
}

}  // namespace quenlory::app_menu
