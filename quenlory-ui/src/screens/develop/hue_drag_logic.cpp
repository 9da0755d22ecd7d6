// The bands of a colour on the mixer's hue scale and the values a drag
// distance gives them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/screens/develop/hue_drag.h"

namespace quenlory::hue_drag {
namespace {

// Turns a colour into at most two mixer bands with weights, and a drag distance into new values
// for them. bands_at finds the hue and weighs the nearby bands, the strongest getting 1;
// drag_values scales the distance by those weights and names the parameters.
constexpr const char* kBandKeys[8] = {"red",  "orange", "yellow", "green",
                                      "aqua", "blue",   "purple", "magenta"};
// In degrees, in the same order as kBandKeys, since one index serves both.
constexpr double kCentres[8] = {0, 32, 65, 118, 175, 228, 278, 324};

}  // namespace

Bands bands_at(float r, float g, float b) {
  const double R = std::max(r, 0.0f), G = std::max(g, 0.0f), B = std::max(b, 0.0f);
  const double l = std::cbrt(0.6167558 * R + 0.3601984 * G + 0.0230458 * B);
  const double m = std::cbrt(0.2651330 * R + 0.6358394 * G + 0.0990276 * B);
  const double s = std::cbrt(0.1001026 * R + 0.2039065 * G + 0.6959908 * B);
  const double a = 1.9779985 * l - 2.4285922 * m + 0.4505937 * s;
  const double bb = 0.0259040 * l + 0.7827718 * m - 0.8086758 * s;
  // The hue is turned back by 29 degrees to fit the centres; 20 becomes -9, then 351.
  double h = std::fmod(std::atan2(bb, a) * 180.0 / M_PI - 29.0, 360.0);
  if (h < 0) h += 360.0;
  // Too close to grey to have a usable hue.
  if (std::hypot(a, bb) < 0.012) return {};
  double weights[8];
  double top = 0;
  for (int i = 0; i < 8; ++i) {
    double d = std::abs(h - kCentres[i]);
    // Go the short way round: 350 is 10 degrees from red, not 350.
    d = std::min(d, 360.0 - d);
    weights[i] = std::max(0.0, 1.0 - d / 48.0);
    top = std::max(top, weights[i]);
  }
  if (top <= 0) return {};
  Bands out;
  for (int i = 0; i < 8; ++i)
    if (weights[i] / top > 0.18) out.emplace_back(i, weights[i] / top);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  // Hue 40 weighs orange 1, yellow 0.575 and red 0.2, so all three pass the threshold and red is
  // dropped here.
  if (out.size() > 2) out.resize(2);
  return out;
}

std::vector<std::pair<std::string, double>> drag_values(const Bands& bands,
                                                        const std::vector<double>& start_values,
                                                        char letter, bool fine, float distance) {
  std::vector<std::pair<std::string, double>> out;
  const double k = fine ? 0.05 : 0.5;
  for (size_t i = 0; i < std::min(bands.size(), start_values.size()); ++i) {
    const auto [band, weight] = bands[i];
    // A start of 10, a distance of 40 and a weight of 0.5 give 20, or 11 with fine.
    const double v = std::clamp(start_values[i] + k * double(distance) * weight, -100.0, 100.0);
    // Adding 0.0 turns a negative zero into a plain one, so status_line shows "+0".
    out.emplace_back(std::string(kBandKeys[band]) + letter, std::round(v) + 0.0);
  }
  return out;
}

std::string status_line(const std::vector<std::pair<std::string, double>>& values) {
  std::string out;
  for (const auto& [name, v] : values) {
    char num[16];
    std::snprintf(num, sizeof num, "%+.0f", v);
    if (!out.empty()) out += " \xC2\xB7 ";
    out += name + " " + num;
  }
  return out;
}

}  // namespace quenlory::hue_drag
