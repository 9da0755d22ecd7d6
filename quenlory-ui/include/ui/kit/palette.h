// The 38 interface colours of the dark and light looks, named by role; every
// drawing function takes the frame's Palette and never keeps it.
#pragma once

#include <cstdint>

#include <imgui.h>

namespace quenlory {

// 8-bit RGBA with premultiplied alpha, as the tables state them.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Palette {
  Rgba bg_deep, bg_bar, bg_panel, bg_control, bg_raised, bg_switch_off, bg_field, bg_hover,
      bg_active;
  Rgba line_faint, line, line_control, line_strong;
  Rgba text, text_dim, text_faint, mark_off, icon;
  Rgba accent, accent_hover, accent_tint, accent_tint_strong, on_accent;
  Rgba green, danger, amber, blue, red;
  Rgba hist_red, hist_green, hist_blue, hist_luma, hist_grid;
  Rgba slider_track, slider_fill_idle, slider_tick, knob, knob_ring;
};

namespace theme {

const Palette& dark_palette();
const Palette& light_palette();

// The toolkit takes straight alpha: the colour unmultiplied and packed.
ImU32 col(Rgba c);
ImVec4 col4(Rgba c);
// The colour at a new alpha, as the toolkit takes it.
ImU32 with_alpha(Rgba c, uint8_t alpha);

}  // namespace theme
}  // namespace quenlory
