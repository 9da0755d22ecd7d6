// Crop geometry: every operation takes the recipe's geometry and the photo's
// pixel size and returns a new geometry or rectangle; callers store it.
#include "ui/screens/develop/crop_math.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quenlory::crop_math {
namespace {

// Width and height as seen after the quarter turns: an odd number of turns swaps them. Crop
// fractions refer to these sides.
std::pair<float, float> displayed(const Geometry& g, uint32_t w, uint32_t h) {
  if (g.quarter % 2 == 1) return {static_cast<float>(h), static_cast<float>(w)};
  return {static_cast<float>(w), static_cast<float>(h)};
}

// A part of a ratio: the whole text reads as a finite number above 0.
std::optional<float> ratio_part(std::string_view text) {
  float value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Comparing ptr with end rejects trailing text, so "16x" doesn't pass as 16.
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// The two parts of a text "a:b" when both count.
std::optional<std::pair<std::string_view, std::string_view>> ratio_parts(std::string_view aspect) {
  // Splits at the first colon. In "4:5:6" the second part is "5:6", which isn't a number, so the
  // text is refused.
  auto colon = aspect.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto a = aspect.substr(0, colon);
  auto b = aspect.substr(colon + 1);
  if (!ratio_part(a) || !ratio_part(b)) return std::nullopt;
  return std::pair{a, b};
}

Rect lerp(const Rect& from, const Rect& to, float t) {
  Rect r{};
  for (int i = 0; i < 4; ++i) r[i] = from[i] + (to[i] - from[i]) * t;
  return r;
}

// The farthest t in [0, 1] along from -> to that stays inside, by 24 halvings.
float farthest(const Geometry& g, uint32_t w, uint32_t h, const Rect& from, const Rect& to) {
  // lo starts at from, which is taken to be inside, and moves only to positions that passed the
  // test. If none passes, the result is 0 and the rectangle stays at from. It doesn't quite reach
  // 1, so callers test the target itself first.
  float lo = 0, hi = 1;
  for (int i = 0; i < 24; ++i) {
    float mid = (lo + hi) / 2;
    if (geometry::inside(g, w, h, lerp(from, to, mid)))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// An empty result means the text sets no ratio, and callers then leave the sides independent.
std::optional<float> ratio_of(std::string_view aspect, const Geometry& g, uint32_t w, uint32_t h) {
  if (aspect == "original") {
    auto [dw, dh] = displayed(g, w, h);
    return dw / std::max(dh, 1.0f);
  }
  auto parts = ratio_parts(aspect);
  if (!parts) return std::nullopt;
  float r = *ratio_part(parts->first) / *ratio_part(parts->second);
  // Two valid parts can still overflow or underflow when divided.
  if (!std::isfinite(r) || r <= 0) return std::nullopt;
  return r;
}

// The aspect text is stored even if it gives no ratio; the crop then stays as it was. Otherwise
// the crop becomes the largest centred box of that ratio, passed through settle. On a 3:2 photo,
// 1:1 gives width 0.667 starting at x = 0.167.
Geometry with_ratio(const Geometry& g, uint32_t w, uint32_t h, std::string_view aspect) {
  Geometry out = g;
  out.aspect = std::string(aspect);
  auto r = ratio_of(aspect, g, w, h);
  if (!r) return out;
  auto [dw, dh] = displayed(g, w, h);
  float p = dw / std::max(dh, 1.0f);
  float cw = 1, ch = 1;
  if (*r > p)
    ch = p / *r;
  else
    cw = *r / p;
  out.crop = geometry::settle(out, w, h, {(1 - cw) / 2, (1 - ch) / 2, cw, ch});
  return out;
}

Geometry swap_ratio(const Geometry& g, uint32_t w, uint32_t h) {
  if (auto parts = ratio_parts(g.aspect)) {
    return with_ratio(g, w, h, std::string(parts->second) + ":" + std::string(parts->first));
  }
  auto [dw, dh] = displayed(g, w, h);
  if (g.aspect == "original") {
    // The original ratio has no text to reverse, so the swapped pixel sides become an explicit
    // one: 6000 by 4000 gives "4000:6000".
    auto text = std::to_string(static_cast<long>(std::lround(dh))) + ":" +
                std::to_string(static_cast<long>(std::lround(dw)));
    return with_ratio(g, w, h, text);
  }
  Geometry out = g;
  // A free crop exchanges its pixel sides. On 6000 by 4000, a half-by-half crop is 3000 by 2000
  // pixels, so m = 2000 / 6000 = 0.333 and n = 3000 / 4000 = 0.75.
  float m = g.crop[3] * dh / std::max(dw, 1.0f);
  float n = g.crop[2] * dw / std::max(dh, 1.0f);
  if (m <= 0 || n <= 0) return out;
  // Shrinks both sides alike when one would exceed the frame and never enlarges. The full 3:2
  // frame gives m = 0.667, n = 1.5 and k = 0.667.
  float k = std::min({1 / m, 1.0f, 1 / n});
  out.crop = geometry::settle(out, w, h, {(1 - m * k) / 2, (1 - n * k) / 2, m * k, n * k});
  return out;
}

// Everything tied to the displayed axes has to turn along with the quarter: ratio text, crop,
// flips, stretch and both perspective values. A direction of 0 counts as forward.
Geometry turn(const Geometry& g, int direction) {
  Geometry out = g;
  if (auto parts = ratio_parts(g.aspect))
    out.aspect = std::string(parts->second) + ":" + std::string(parts->first);
  auto [x, y, cw, ch] = g.crop;
  std::swap(out.flipX, out.flipY);
  out.scaleX = -g.scaleX;
  if (direction >= 0) {
    // A crop {0.1, 0.2, 0.5, 0.4} becomes {0.4, 0.1, 0.4, 0.5}; the other branch maps it back.
    out.crop = {1 - y - ch, x, ch, cw};
    out.quarter = static_cast<uint8_t>((g.quarter + 1) % 4);
    out.vertical = g.horizontal;
    out.horizontal = -g.vertical;
  } else {
    out.crop = {y, 1 - x - cw, ch, cw};
    // Adding 3 is one step back modulo 4 without going below zero.
    out.quarter = static_cast<uint8_t>((g.quarter + 3) % 4);
    out.vertical = -g.horizontal;
    out.horizontal = g.vertical;
  }
  return out;
}

Rect reach(const Geometry& g, uint32_t w, uint32_t h, const Rect& from, const Rect& to) {
  if (geometry::inside(g, w, h, to)) return to;
  return lerp(from, to, farthest(g, w, h, from, to));
}

Rect move_crop(const Geometry& g, uint32_t w, uint32_t h, const Rect& crop, float dx, float dy) {
  auto [x, y, cw, ch] = crop;
  float nx = std::clamp(x + dx, 0.0f, std::max(1 - cw, 0.0f));
  float ny = std::clamp(y + dy, 0.0f, std::max(1 - ch, 0.0f));
  // The sideways move is settled before the vertical one, so a crop blocked on one axis can still
  // slide along the other.
  Rect across{nx, y, cw, ch};
  if (!geometry::inside(g, w, h, across)) {
    Rect from{x, y, cw, ch};
    nx = lerp(from, across, farthest(g, w, h, from, across))[0];
  }
  Rect moved{nx, ny, cw, ch};
  if (geometry::inside(g, w, h, moved)) return moved;
  Rect from{nx, y, cw, ch};
  return lerp(from, moved, farthest(g, w, h, from, moved));
}

Rect size_crop(const Geometry& g, uint32_t w, uint32_t h, const Rect& crop, int handle_x,
               int handle_y, float dx, float dy) {
  auto [x, y, cw, ch] = crop;
  float nw = std::max(cw + static_cast<float>(handle_x) * dx, 0.03f);
  float nh = std::max(ch + static_cast<float>(handle_y) * dy, 0.03f);
  if (auto r = ratio_of(g.aspect, g, w, h)) {
    auto [dw, dh] = displayed(g, w, h);
    // Turns the pixel ratio into a ratio of fractions. For 1:1 on 6000 by 4000, q is 0.667, so a
    // width of 0.4 needs a height of 0.6: 2400 pixels each.
    float q = *r * dh / std::max(dw, 1.0f);
    // A side handle leads with its own axis; on a corner the side with the larger relative change
    // leads.
    bool by_width = handle_x != 0 && (handle_y == 0 || std::abs(nw / std::max(cw, 1e-6f) - 1) >
                                                           std::abs(nh / std::max(ch, 1e-6f) - 1));
    if (by_width)
      nh = nw / q;
    else
      nw = nh * q;
  }
  // Names the point that stays put: the opposite edge, or the centre for an axis without a handle.
  // Dragging the left edge from x = 0.2, width 0.5 to width 0.4 gives x = 0.3, so the right edge
  // stays at 0.7.
  auto anchor = [](int handle) { return handle == 0 ? 0.5f : (handle > 0 ? 0.0f : 1.0f); };
  float ax = anchor(handle_x), ay = anchor(handle_y);
  Rect to{x + ax * cw - ax * nw, y + ay * ch - ay * nh, nw, nh};
  return reach(g, w, h, crop, to);
}

}  // namespace quenlory::crop_math
