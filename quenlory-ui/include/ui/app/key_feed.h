// Key events on their way from the window to the toolkit, which only sees
// whether a key is down when a frame starts: the release of a key pressed
// since the last frame waits until that frame has run.
#pragma once

#include <functional>
#include <vector>

namespace quenlory {

class KeyFeed {
 public:
  // Hands one event on to the toolkit: key code, scan code, action, modifiers.
  using Forward = std::function<void(int key, int scancode, int action, int mods)>;
  explicit KeyFeed(Forward forward) : forward_(std::move(forward)) {}

  // One key event of the window; `action` is 0 release, 1 press, 2 repeat.
  void event(int key, int scancode, int action, int mods);
  // After each frame: the waiting releases reach the toolkit. True when
  // there were any; the toolkit needs one more frame to see them.
  bool frame_done();

 private:
  struct Event {
    int key, scancode, mods;
  };
  Forward forward_;
  std::vector<int> pressed_;  // keys pressed since the last frame
  std::vector<Event> held_;   // their releases, waiting for the frame
};

}  // namespace quenlory
