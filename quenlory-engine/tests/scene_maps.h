// Synthetic scene maps for chain tests.
#pragma once

#include <cstdint>
#include <vector>

#include "support.h"

namespace quenlory::test {

// Maps of w x h: sky above 40 %, water below 80 %, depth growing upwards, a
// subject in the lower middle, put into `in`; the subject's bytes returned.
inline std::vector<uint8_t> add_scene_maps(RenderInputs& in, uint32_t w, uint32_t h) {
  std::vector<uint8_t> sky, water, depth, subject;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      sky.push_back(y < h * 2 / 5 ? 255 : 0);
      water.push_back(y >= h * 4 / 5 ? 255 : 0);
      depth.push_back(uint8_t(255 - 255 * y / (h - 1)));
      subject.push_back(x > w / 3 && x < 2 * w / 3 && y > h / 2 ? 255 : 0);
    }
  Engine& e = engine();
  in.maps.emplace(Aux::Sky, e.upload_gray8(w, h, sky));
  in.maps.emplace(Aux::Water, e.upload_gray8(w, h, water));
  in.maps.emplace(Aux::Depth, e.upload_gray8(w, h, depth));
  in.maps.emplace(Aux::Subject, e.upload_gray8(w, h, subject));
  return subject;
}

}  // namespace quenlory::test
