// The colour mixer and colour grading editors: their band and zone tables,
// the parameter reads and writes, the colour wheel's mapping and the
// on-photo drag property the mixer switches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contract/json.h"
#include "ui/kit/palette.h"

namespace quenlory::editors {

struct Band {
  std::string_view key;
  std::string_view label;
  std::array<uint8_t, 3> rgb;
};
inline constexpr std::array<Band, 8> kBands{{
    {"red", "Red", {218, 72, 72}},
    {"orange", "Orange", {228, 138, 62}},
    {"yellow", "Yellow", {224, 198, 68}},
    {"green", "Green", {76, 178, 96}},
    {"aqua", "Aqua", {64, 186, 186}},
    {"blue", "Blue", {74, 132, 224}},
    {"purple", "Purple", {148, 96, 212}},
    {"magenta", "Magenta", {214, 86, 166}},
}};

struct Property {
  char letter;
  std::string_view label;
  std::string_view short_label;
};
inline constexpr std::array<Property, 3> kProperties{
    {{'H', "Hue", "Hue"}, {'S', "Saturation", "Sat"}, {'L', "Luminance", "Lum"}}};

struct Zone {
  std::string_view prefix;
  std::string_view label;
  std::string_view short_label;
};
inline constexpr std::array<Zone, 4> kZones{{{"shadow", "Shadows", "Shad"},
                                             {"mid", "Midtones", "Mid"},
                                             {"high", "Highlights", "High"},
                                             {"global", "Global", "Global"}}};

// One develop slider bound to the parameter; true when it changed it.
bool band_slider(ParamMap& params, std::string_view label, const std::string& name, double min,
                 double max, double def, const Palette& p);
// The colour mixer; it also switches the on-photo drag and its property.
bool color_mixer_editor(ParamMap& params, std::optional<char>& drag, const Palette& p);

// A wheel of side `size` bound to prefix + "Hue" and prefix + "Sat".
bool color_wheel(ParamMap& params, std::string_view prefix, const Palette& p, float size);
bool color_grading_editor(ParamMap& params, const Palette& p);

// The number under `name`, or the default when missing or not a number.
double param_value(const ParamMap& params, std::string_view name, double def);
// A number, or null when not finite.
void write_param(ParamMap& params, std::string_view name, double value);

// Mixer views: 0 "Color", 1 "Hue", 2 "Saturation", 3 "Luminance". The
// drag property is off or one of 'H', 'S', 'L'.
std::optional<char> drag_after_view(int view, std::optional<char> drag);
std::optional<char> drag_after_toggle(int view, std::optional<char> drag);

// Hue in degrees (0..360) and saturation (0..100, whole) of a pointer
// offset from the wheel's centre, for a wheel of radius `radius`.
std::pair<double, double> wheel_pick(float dx, float dy, float radius);
// The fully saturated colour of a hue in degrees, each channel 0..1.
std::array<float, 3> hue_color(double degrees);
// The marker's colour: value 0.95, saturation t / 100, as bytes.
std::array<uint8_t, 3> marker_color(double hue, double sat);
// The hue ring's segment i of 24, as bytes.
std::array<uint8_t, 3> ring_color(int segment);

}  // namespace quenlory::editors
