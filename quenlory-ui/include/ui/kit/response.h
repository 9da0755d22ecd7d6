// What a custom widget reports of the pointer in the frame it was drawn.
#pragma once

namespace quenlory {

struct Response {
  bool clicked = false;
  bool hovered = false;
  bool changed = false;
};

}  // namespace quenlory
