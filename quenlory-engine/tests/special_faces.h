// A made-up face of 478 landmarks for the face, studio and frame tests: the
// oval, eyes, lips and mouth on ellipses about a centre, irises in the eyes.
#pragma once

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace quenlory::test {

// Starts each landmark at (cx, cy), then moves the ids named below onto ellipses scaled by r, so
// an id left unnamed stays at the centre. The tests use the points as fractions of the picture, x
// of its width and y of its height, so r = 0.2 in a 100 x 100 picture gives an oval 40 pixels
// tall.
inline std::vector<std::array<float, 2>> synthetic_face(float cx, float cy, float r,
                                                        size_t count = 478) {
  std::vector<std::array<float, 2>> f(478, {cx, cy});
  auto ring = [&](std::initializer_list<int> ids, float ox, float oy, float rx, float ry) {
    int i = 0;
    const float n = float(ids.size());
    for (int id : ids) {
      // Begins at the top, as y grows downwards, and steps evenly round by the right: of the
      // oval's 36 ids, 10 lands at cy - r and 152, 18 steps on, at cy + r.
      const float a = -1.5707963f + 6.2831853f * float(i++) / n;
      f[id] = {cx + ox + rx * std::cos(a), cy + oy + ry * std::sin(a)};
    }
  };
  ring({10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377,
        152, 148, 176, 149, 150, 136, 172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109},
       0, 0, 0.75f * r, r);
  ring({133, 173, 157, 158, 159, 160, 161, 246, 33, 7, 163, 144, 145, 153, 154, 155}, -0.3f * r,
       -0.2f * r, 0.14f * r, 0.07f * r);
  ring({263, 466, 388, 387, 386, 385, 384, 398, 362, 382, 381, 380, 374, 373, 390, 249}, 0.3f * r,
       -0.2f * r, 0.14f * r, 0.07f * r);
  ring({0, 267, 269, 270, 409, 291, 375, 321, 405, 314, 17, 84, 181, 91, 146, 61, 185, 40, 39, 37},
       0, 0.45f * r, 0.3f * r, 0.12f * r);
  ring({13, 312, 311, 310, 415, 308, 324, 318, 402, 317, 14, 87, 178, 88, 95, 78, 191, 80, 81, 82},
       0, 0.45f * r, 0.2f * r, 0.04f * r);
  ring({244, 233, 232, 231, 230, 229, 228, 31, 226}, -0.3f * r, -0.1f * r, 0.16f * r, 0.08f * r);
  ring({464, 453, 452, 451, 450, 449, 448, 261, 446}, 0.3f * r, -0.1f * r, 0.16f * r, 0.08f * r);
  ring({468, 469, 470, 471, 472}, -0.3f * r, -0.2f * r, 0.04f * r, 0.04f * r);
  ring({473, 474, 475, 476, 477}, 0.3f * r, -0.2f * r, 0.04f * r, 0.04f * r);
  // Must follow the rings, which put 468 and 473 at the top of each iris; here both move to its
  // centre.
  f[468] = {cx - 0.3f * r, cy - 0.2f * r};
  f[473] = {cx + 0.3f * r, cy - 0.2f * r};
  f[168] = {cx, cy - 0.2f * r};
  f[1] = {cx, cy + 0.15f * r};
  f[50] = f[101] = {cx - 0.45f * r, cy + 0.1f * r};
  f[280] = f[330] = {cx + 0.45f * r, cy + 0.1f * r};
  // Cut last, so the writes above stay in range for a smaller count; 477 drops only the final
  // landmark.
  f.resize(count);
  return f;
}

}  // namespace quenlory::test
