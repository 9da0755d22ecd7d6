// The rules of the parameter rows that need no drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/screens/develop/param_rows.h"

namespace quenlory::param_rows {
namespace {

// Decides which parameter rows are shown, how harmony names split into zone and axis, how colors
// convert to and from hex text, and what white balance a preview suggests. The row rules read the
// tool's current type or mode through text_or, so a missing or non-text value behaves like the
// fallback. Everything works from its arguments alone and changes none of them.
std::string_view text_or(const ParamMap& params, std::string_view name, std::string_view fallback) {
  const JsonValue* v = params.find(name);
  if (v && v->as_string()) return *v->as_string();
  return fallback;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Of the four names tested, gaussian shows just "protect", while tilt shows all but "protect". A
// name not tested here is shown.
bool blur_param_shown(std::string_view type, std::string_view name) {
  if (name == "center") return type != "motion" && type != "gaussian";
  if (name == "angle") return type != "twist" && type != "gaussian";
  if (name == "focus") return type == "tilt" || type == "twist";
  if (name == "protect") return type != "tilt";
  return true;
}

bool background_param_shown(std::string_view mode, std::string_view name) {
  // Tested before "none" hides the rest, as otherwise the mode row would vanish and the mode could
  // not be changed back.
  if (name == "mode") return true;
  if (mode == "none") return false;
  if (name == "color") return mode == "color";
  for (std::string_view image_only : {"imgX", "imgY", "imgScale", "asset", "match", "bgBlur"})
    if (name == image_only) return mode == "image";
  return true;
}

bool param_shown(std::string_view tool, const ParamMap& params, std::string_view name) {
  if (tool == "blur") return blur_param_shown(text_or(params, "type", "gaussian"), name);
  if (tool == "background") return background_param_shown(text_or(params, "mode", "none"), name);
  return true;
}

// "midGreen" gives zone 1 with "Magenta-green"; a bare "mid" or an unknown axis gives nullopt. The
// returned view points at a literal, so it outlives the call.
std::optional<std::pair<int, std::string_view>> harmony_zone(std::string_view name) {
  static constexpr std::array<std::string_view, 3> kZones{"shadow", "mid", "high"};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kAxes{
      {{"Red", "Cyan-red"}, {"Green", "Magenta-green"}, {"Blue", "Yellow-blue"}}};
  for (int z = 0; z < 3; ++z) {
    auto zone = kZones[static_cast<size_t>(z)];
    if (!name.starts_with(zone)) continue;
    auto rest = name.substr(zone.size());
    for (auto [axis, label] : kAxes)
      if (rest == axis) return std::pair{z, label};
  }
  return std::nullopt;
}

std::optional<Rgb> hex_to_rgb(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Exactly six digits are needed after trimming: " #1A2b3c " gives 26, 43, 60, while "#fff" is
  // refused.
  if (text.size() != 6) return std::nullopt;
  Rgb rgb{};
  for (size_t i = 0; i < 3; ++i) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return rgb;
}

std::string rgb_to_hex(const Rgb& rgb) {
  // Room for the hash, six digits and the closing null.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return buf;
}

std::optional<std::pair<double, double>> auto_balance(std::span<const uint8_t> rgba, double temp,
                                                      double tint) {
  double sum[3] = {0, 0, 0};
  size_t counted = 0;
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    uint8_t top = std::max({rgba[i], rgba[i + 1], rgba[i + 2]});
    // Nearly black and nearly white pixels say little about a color cast, so they are left out of
    // the means.
    if (top < 12 || top > 245) continue;
    for (int c = 0; c < 3; ++c) sum[c] += rgba[i + static_cast<size_t>(c)];
    ++counted;
  }
  if (counted < 16) return std::nullopt;
  double r = sum[0] / counted / 255, g = sum[1] / counted / 255, b = sum[2] / counted / 255;
  // Means of 0.7 red, 0.5 green and 0.5 blue give a temp change of -16 and a tint change of 9,
  // added to the values passed in. Temp keeps two decimals, tint becomes whole.
  double dt = std::clamp(80 * (b - r), -100.0, 100.0);
  double dn = std::clamp(90 * ((r + b) / 2 - g), -100.0, 100.0);
  dt = std::round(dt * 100) / 100;
  dn = std::round(dn);
  return std::pair{std::clamp(temp + dt, -100.0, 100.0), std::clamp(tint + dn, -100.0, 100.0)};
}

}  // namespace quenlory::param_rows
