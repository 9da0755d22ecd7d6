// The crop panel's geometry changes and texts; nothing here draws or stores.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/geometry.h"
#include "ui/screens/develop/crop_panel.h"

namespace quenlory::crop_panel {
namespace {

// The setters below share this step: a changed angle, perspective or stretch can leave the old
// crop outside the picture, so it is settled against the new geometry.
Geometry settled(Geometry g, uint32_t w, uint32_t h) {
  g.crop = geometry::settle(g, w, h, g.crop);
  return g;
}

std::pair<uint32_t, uint32_t> frame(const Geometry& g, uint32_t w, uint32_t h) {
  return g.quarter % 2 == 1 ? std::pair{h, w} : std::pair{w, h};
}

// Works on the text alone, without checking that the parts are numbers; text without a colon comes
// back unchanged.
std::string swapped(std::string_view id) {
  auto colon = id.find(':');
  if (colon == std::string_view::npos) return std::string(id);
  return std::string(id.substr(colon + 1)) + ":" + std::string(id.substr(0, colon));
}

}  // namespace

// The choice of guides outlives a reset; everything else returns to its default.
void CropState::reset() {
  int kept = guides;
  *this = CropState{};
  guides = kept;
}

Geometry set_angle(const Geometry& g, uint32_t w, uint32_t h, float angle) {
  Geometry out = g;
  // Limits the angle to 45 degrees either way and rounds it to hundredths, the same step find_tilt
  // returns.
  out.angle = std::round(std::clamp(angle, -45.0f, 45.0f) * 100) / 100;
  return settled(out, w, h);
}

Geometry set_vertical(const Geometry& g, uint32_t w, uint32_t h, float value) {
  Geometry out = g;
  out.vertical = value;
  return settled(out, w, h);
}

Geometry set_horizontal(const Geometry& g, uint32_t w, uint32_t h, float value) {
  Geometry out = g;
  out.horizontal = value;
  return settled(out, w, h);
}

Geometry set_stretch(const Geometry& g, uint32_t w, uint32_t h, float value) {
  Geometry out = g;
  out.scaleX = value;
  return settled(out, w, h);
}

Geometry flip_h(const Geometry& g) {
  Geometry out = g;
  // Mirrors the crop inside the frame: x = 0.1 with width 0.5 becomes x = 0.4. The size stays the
  // same, and flip_v does the same vertically.
  out.crop[0] = 1 - g.crop[0] - g.crop[2];
  out.horizontal = -g.horizontal;
  out.flipX = !g.flipX;
  return out;
}

Geometry flip_v(const Geometry& g) {
  Geometry out = g;
  out.crop[1] = 1 - g.crop[1] - g.crop[3];
  out.vertical = -g.vertical;
  out.flipY = !g.flipY;
  return out;
}

RatioPill ratio_pill(std::string_view id, const Geometry& g, uint32_t w, uint32_t h) {
  bool colon = id.find(':') != std::string_view::npos;
  // A ratio pill matches in both orientations. The free pill also lights up for any aspect text
  // that gives no ratio.
  bool selected = g.aspect == id || (colon && g.aspect == swapped(id)) ||
                  (id == "free" && !crop_math::ratio_of(g.aspect, g, w, h));
  RatioPill pill{selected, {}};
  if (selected && colon) {
    // Shows the orientation in use: with aspect "5:4", the pill for "4:5" reads "5:4".
    pill.text = g.aspect;
  } else {
    pill.text = std::string(id);
    if (!pill.text.empty()) pill.text[0] = static_cast<char>(std::toupper(pill.text[0]));
  }
  return pill;
}

std::string output_size(const Geometry& g, uint32_t w, uint32_t h) {
  auto [fw, fh] = frame(g, w, h);
  // Fractions apply to the turned frame, so a half-wide crop of a 6000 by 4000 photo after one
  // quarter turn is 2000 pixels wide. A tiny crop still reports at least 1.
  long pw = std::max(std::lround(g.crop[2] * static_cast<float>(fw)), 1L);
  long ph = std::max(std::lround(g.crop[3] * static_cast<float>(fh)), 1L);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld × %ld px", pw, ph);
  return buf;
}

std::pair<uint32_t, uint32_t> preview_size(const Geometry& g, uint32_t w, uint32_t h) {
  auto [fw, fh] = frame(g, std::max(w, 1u), std::max(h, 1u));
  // Fits the longer side to 512 and never enlarges: 4096 by 2048 gives 512 by 256. Each side is
  // then held at 8 or more, even if that bends the ratio of a very narrow photo.
  double scale = std::min(512.0 / std::max(fw, fh), 1.0);
  auto side = [&](uint32_t s) { return std::max(static_cast<uint32_t>(s * scale), 8u); };
  return {side(fw), side(fh)};
}

Geometry preview_geometry(const Geometry& g, bool straight) {
  Geometry out = g;
  out.crop = {0, 0, 1, 1};
  // Straight clears the tilt, perspective and stretch but keeps quarter turns and flips, so the
  // preview stays the way up the user sees it.
  if (straight) {
    out.aspect = "original";
    out.angle = out.vertical = out.horizontal = out.scaleX = 0;
  }
  return out;
}

LevelResult level_with(const Geometry& g, uint32_t w, uint32_t h, std::optional<float> tilt) {
  if (!tilt) return {std::nullopt, "No clear straight line was found. Use the ruler and draw one."};
  if (std::abs(*tilt - g.angle) < 0.05f) return {std::nullopt, "The photo is already level."};
  // The tilt replaces the current angle instead of adding to it, so it must be measured on a
  // preview without that angle.
  Geometry next = set_angle(g, w, h, *tilt);
  // Clamping can cancel the change: at 45 degrees, a tilt of 50 may give the same geometry. The
  // result is then empty, with no message.
  if (next == g) return {std::nullopt, ""};
  return {next, ""};
}

std::string suggestion_text(const crop_math::Suggestion& s) {
  return (s.ratio == "original" ? std::string("Original") : s.ratio) + "  ·  " + s.reason;
}

// Tells a search that found nothing from one not yet run.
std::string_view empty_suggestions_text(bool searched) {
  return searched ? "No better frame found. Try again after turning the photo."
                  : "Looks for frames that place the main detail well.";
}

}  // namespace quenlory::crop_panel
