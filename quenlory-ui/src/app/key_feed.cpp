// A quick tap, press and release between two frames, still counts as a key
// press of the next frame, and so do the modifiers held with it.
#include "ui/app/key_feed.h"

#include <algorithm>
#include <utility>

namespace quenlory {

void KeyFeed::event(int key, int scancode, int action, int mods) {
  if (action == 0 && std::find(pressed_.begin(), pressed_.end(), key) != pressed_.end()) {
    held_.push_back({key, scancode, mods});
    return;
  }
  if (action == 1) pressed_.push_back(key);
  forward_(key, scancode, action, mods);
}

bool KeyFeed::frame_done() {
  pressed_.clear();
  const std::vector<Event> held = std::exchange(held_, {});
  for (const Event& e : held) forward_(e.key, e.scancode, 0, e.mods);
  return !held.empty();
}

}  // namespace quenlory
