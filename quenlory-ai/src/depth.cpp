// The depth map: nearest-sampled normalised input, one cached-session run,
// and the output stretched to bytes with 0 nearest.
#include "ai/depth.h"

#include <algorithm>
#include <cmath>

#include "ai/model_input.h"
#include "ai/sessions.h"
#include "codecs/linear_image.h"

namespace quenlory::ai {

namespace depth {

// Each side is cut down to a whole multiple of 14 by the integer division and never falls below
// 14: 518 stays 518, 389 becomes 27 * 14 = 378, and 9 becomes 14.
std::pair<size_t, size_t> model_size(size_t w, size_t h) {
  return {std::max<size_t>(w / 14, 1) * 14, std::max<size_t>(h / 14, 1) * 14};
}

// Needs at least width * height values and reads only that many. The smallest value becomes 255
// and the largest 0.
GrayMap to_depth_map(std::span<const float> values, uint32_t width, uint32_t height) {
  const size_t n = size_t(width) * height;
  float lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    lo = std::min(lo, values[i]);
    hi = std::max(hi, values[i]);
  }
  // A flat map has hi equal to lo; the floor avoids dividing by zero, and every byte then comes
  // out as 255.
  const float range = std::max(hi - lo, 0.000001f);
  GrayMap g{std::vector<uint8_t>(n), width, height};
  for (size_t i = 0; i < n; ++i) {
    float t = std::clamp(1.0f - (values[i] - lo) / range, 0.0f, 1.0f);
    g.data[i] = uint8_t(std::min(std::floor(t * 255.0f + 0.5f), 255.0f));
  }
  return g;
}

}  // namespace depth

AiResult<GrayMap> AiRuntime::depth_map(const LinearImage& picture) const {
  constexpr const char* kModel = "depth-small.onnx";
  // Refusal comes first, before the resize and the session load are paid for.
  if (auto refused = refuse(kModel, picture)) return err(std::move(*refused));
  LinearImage small = picture.resize_max_edge(518);
  std::vector<uint8_t> rgba = small.to_srgb_u8();
  auto [W, H] = depth::model_size(small.width, small.height);
  std::vector<float> input = nearest_planar(rgba, small.width, small.height, W, H, kImageNet);
  auto session = sessions::cached_session(model_path(kModel), 4);
  if (!session) return err(std::move(session.error()));
  // Height goes before width in the tensor shape, the reverse of the pair from model_size.
  const int64_t shape[4] = {1, 3, int64_t(H), int64_t(W)};
  auto out = sessions::run_named_input(*session, "pixel_values", shape, input);
  if (!out) return err(std::move(out.error()));
  // to_depth_map indexes W * H values unchecked, so a short output has to stop here.
  if (out->values.size() < W * H)
    return err(AiError::onnx(std::string(kModel) + " gave " + std::to_string(out->values.size()) +
                             " numbers, want " + std::to_string(W * H)));
  return depth::to_depth_map(out->values, uint32_t(W), uint32_t(H));
}

}  // namespace quenlory::ai
