// The shared widgets of the look: pills, primary buttons, cards, the switch,
// stars, the develop slider, the histogram panel, the logo and notices. Each
// lays itself out in the current window and keeps nothing between frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "engine/histogram.h"
#include "ui/kit/icons.h"
#include "ui/kit/palette.h"
#include "ui/kit/response.h"

namespace quenlory::widgets {

Response pill_button(std::string_view text, bool selected, const Palette& p);
// `icon` is an Icon or kNoIcon.
Response icon_pill_button(uint8_t icon, std::string_view text, bool dropdown, bool selected,
                          const Palette& p);
Response primary_icon_button(uint8_t icon, std::string_view text, const Palette& p);
bool action_card(bool emphasised, std::string_view title, std::string_view subtitle,
                 icons::Icon icon, const Palette& p, float width);
Response teal_switch(bool& value, const Palette& p);
// The new rating when a star was clicked; clicking the current rating clears it.
std::optional<int> star_rating(int rating, const Palette& p);
void paint_star_row(ImDrawList* painter, int rating, ImU32 filled, ImU32 empty, float right_x,
                    float centre_y, float size);

enum SliderTrack : uint8_t { kTemperature = 0, kTemperatureRef = 1, kNeutral = 2, kTint = 4 };

Response darkroom_slider(std::string_view label, double& value, std::optional<std::string> unit,
                         uint8_t track, const Palette& p, double min, double max, double def,
                         double step, double reference_kelvin);
// The value a pointer at x gives on a track from x0 to x1; none outside the
// span the slider senses.
std::optional<double> slider_value_at(float x, float x0, float x1, double min, double max,
                                      double step);
// The value text at the right end of a slider row.
std::string slider_value_text(double value, const std::optional<std::string>& unit, uint8_t track,
                              double step, double reference_kelvin);

void histogram_widget(const Histogram& h, bool& show_clipping, const Palette& p);
void paint_histogram_channel(ImDrawList* painter, ImVec2 min, ImVec2 max,
                             const std::array<float, 256>& bins, ImU32 colour);
void paint_crescent_logo(ImU32 colour, ImU32 background, float size);
void empty_notice(std::string_view title, std::string_view subtitle, const Palette& p);

}  // namespace quenlory::widgets
