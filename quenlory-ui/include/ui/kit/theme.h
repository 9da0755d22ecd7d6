// The look of the interface: the toolkit style of the dark or light variant,
// the embedded Plex faces and the key-symbol text of shortcuts.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/kit/palette.h"

namespace quenlory::theme {

// Builds and installs the style of the variant; returns its palette.
Palette apply_theme(ImGuiContext* ctx, bool dark);

// Registers the three Plex faces with the fallback symbol face behind each;
// once, before the first frame.
void install_fonts(ImGuiContext* ctx);

// Written key names as this platform's keyboard shows them
// ("Cmd+Shift+Z" reads "Ctrl+Shift+Z", "Del" the erase symbol).
std::string shortcut_text(std::string_view text);

enum class Family { Proportional, Semibold, Medium };

// The installed face of the family baked nearest to `size`; the toolkit's
// current font when none was installed.
ImFont* font(Family family, float size);

// Text measured and painted at an exact size.
ImVec2 text_size(Family family, float size, std::string_view text, float wrap = 0.0f);
void paint_text(ImDrawList* painter, ImVec2 top_left, Family family, float size, ImU32 colour,
                std::string_view text, float wrap = 0.0f);

// Lays a label out as one item of the current window.
void label(Family family, float size, ImU32 colour, std::string_view text, float wrap = 0.0f);

// Spacing, margins and text sizes of the look.
inline constexpr float kSmall = 11.0f;
inline constexpr float kBody = 12.0f;
inline constexpr float kTab = 12.5f;
inline constexpr float kHeading = 15.0f;

}  // namespace quenlory::theme
