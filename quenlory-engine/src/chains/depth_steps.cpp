/*
 * Sends the pending passes, brings the texture to the CPU as half floats, widens them to floats
 * and scans neighbouring pairs for the largest absolute difference.
 */
#include "chains/depth_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/half_float.h"
#include "engine/readback.h"

namespace quenlory::chains {

std::optional<float> largest_step(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& r16) {
  // The readback must see the passes that write r16, so they are submitted first.
  e.queue.submit(encoder.finish());
  const size_t w = r16.width, h = r16.height;
  auto bytes = readback::read_texture(e.device, e.queue, r16, 2);
  // The copy below fills exactly w * h halves, so any other byte count is treated as a failed
  // read.
  if (!bytes.ok() || bytes->size() != w * h * 2) return std::nullopt;
  std::vector<uint16_t> halves(w * h);
  std::memcpy(halves.data(), bytes->data(), bytes->size());
  std::vector<float> v(w * h);
  for (size_t i = 0; i < v.size(); ++i) v[i] = half_float::to_f32(halves[i]);
  // Each pair once: the texel with its right, lower and two lower diagonal neighbours.
  float most = 0;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const float a = v[y * w + x];
      if (x + 1 < w) most = std::max(most, std::fabs(a - v[y * w + x + 1]));
      // The last row has no row below; leaving here keeps `below` from pointing past the end of v.
      if (y + 1 == h) continue;
      const float* below = &v[(y + 1) * w];
      most = std::max(most, std::fabs(a - below[x]));
      if (x + 1 < w) most = std::max(most, std::fabs(a - below[x + 1]));
      if (x > 0) most = std::max(most, std::fabs(a - below[x - 1]));
    }
  // A 1 x 1 map has no pairs and gives 0; a NaN difference never replaces `most`, as std::max
  // keeps its first argument then.
  return most;
}

}  // namespace quenlory::chains
