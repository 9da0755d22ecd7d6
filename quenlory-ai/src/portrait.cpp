// Portrait maps: face crops, the face parser's parts, merging by maximum
// and the guided refinement of each part.
#include "ai/portrait.h"

#include <algorithm>
#include <cmath>

#include "ai/faces.h"
#include "ai/refine.h"
#include "ai/sessions.h"
#include "codecs/linear_image.h"

namespace quenlory::ai {

namespace portrait {

// Finds face regions in a picture, runs a parsing model on each and merges the results into four
// full-size maps. Boxes given as fractions of the picture become pixel crops, each crop is
// stretched to the model's square input, and the class scores are reduced to four byte planes.
// These are scaled back to the crop and merged by maximum, so overlapping crops can come in any
// order. The merged planes are then filtered along the picture's edges. The crop list is never
// empty, which the caller relies on.
std::vector<Crop> face_crops(const std::vector<Box>& boxes, size_t width, size_t height) {
  const bool single = boxes.size() <= 1;
  const float factor = single ? 2.8f : 2.1f;
  const float W = float(width), H = float(height);
  std::vector<Crop> out;
  for (size_t i = 0; i < std::min<size_t>(boxes.size(), 8); ++i) {
    const Box& b = boxes[i];
    float fw = b.w * W, fh = b.h * H;
    float cx = (b.x + 0.5f * b.w) * W, cy = (b.y + 0.5f * b.h) * H;
    if (single) cy += 0.08f * fh;
    // A lone box 200 by 240 pixels in a 1000 by 800 picture gives a side of about 672. The longer
    // picture side is the cap.
    float side = std::min(std::max(W, H), factor * std::max(fw, fh));
    // Limited to 0..hi before the conversion, NaN as 0.
    auto clamp_size = [](float v, size_t hi) {
      if (!(v > 0)) return size_t(0);
      return v >= float(hi) ? hi : size_t(v);
    };
    // Clipping at the picture's edges can make the crop narrower or lower than a square.
    size_t left = clamp_size(std::floor(cx - 0.5f * side), width);
    size_t top = clamp_size(std::floor(cy - 0.48f * side), height);
    size_t right = clamp_size(std::ceil(cx + 0.5f * side), width);
    size_t bottom = clamp_size(std::ceil(cy + 0.52f * side), height);
    if (right >= left + 16 && bottom >= top + 16)
      out.push_back({left, top, right - left, bottom - top});
  }
  if (out.empty()) out.push_back({0, 0, width, height});
  return out;
}

}  // namespace portrait

namespace models {

std::array<std::vector<uint8_t>, 4> face_parts(std::span<const float> v, size_t n) {
  std::array<std::vector<uint8_t>, 4> out;
  for (auto& m : out) m.resize(n);
  auto byte = [](float x) {
    return uint8_t(std::min(std::max(std::round(255.0f * x), 0.0f), 255.0f));
  };
  for (size_t i = 0; i < n; ++i) {
    // Subtracting the largest score first keeps the exponents at or below zero, so exp cannot
    // overflow; the softmax result is the same.
    float m = -INFINITY;
    for (size_t c = 0; c < 19; ++c) m = std::max(m, v[c * n + i]);
    float p[19], s = 0;
    for (size_t c = 0; c < 19; ++c) s += p[c] = std::exp(v[c * n + i] - m);
    s = std::max(s, 1e-12f);
    for (float& x : p) x /= s;
    out[0][i] = byte(p[1] + p[10] + p[14]);
    out[1][i] = byte(p[4] + p[5]);
    out[2][i] = byte(p[12] + p[13]);
    // Class 16 damps class 17: no effect up to 0.12, half at 0.27, and nothing left from 0.42 on.
    out[3][i] = byte(p[17] * (1.0f - std::clamp((p[16] - 0.12f) / 0.3f, 0.0f, 1.0f)));
  }
  return out;
}

}  // namespace models

AiResult<AuxMaps> AiRuntime::portrait_maps(const LinearImage& picture) const {
  constexpr const char* kModel = "face-parsing.onnx";
  constexpr size_t kSide = 512, kPixels = kSide * kSide;
  if (auto refused = refuse(kModel, picture)) return err(std::move(*refused));
  const Guide guide = Guide::from_image(picture);
  const size_t W = guide.width, H = guide.height;
  std::vector<portrait::Box> boxes;
  // Detection is optional: without the model, or when it fails, the whole picture is the only
  // crop.
  if (has_model("face-detect.onnx"))
    if (auto found = faces(picture, false))
      for (const DetectedFace& f : *found) boxes.push_back({f.x, f.y, f.w, f.h});
  auto session = sessions::cached_session(model_path(kModel), 4);
  if (!session) return err(std::move(session.error()));

  std::array<std::vector<float>, 4> planes;
  for (auto& p : planes) p.assign(W * H, 0.0f);
  const portrait::Crop whole{0, 0, W, H};
  std::vector<portrait::Crop> crops = portrait::face_crops(boxes, W, H);
  const bool appended = !(crops[0] == whole);
  if (appended) crops.push_back(whole);
  const int64_t shape[4] = {1, 3, int64_t(kSide), int64_t(kSide)};
  for (const portrait::Crop& c : crops) {
    std::vector<float> rgb(c.width * c.height * 3);
    for (size_t r = 0; r < c.height; ++r)
      std::copy_n(&guide.rgb[((c.y + r) * W + c.x) * 3], c.width * 3, &rgb[r * c.width * 3]);
    std::vector<float> input = refine::planar_imagenet(rgb, c.width, c.height, kSide);
    auto out = sessions::run_named_input(*session, std::nullopt, shape, input);
    if (!out) return err(std::move(out.error()));
    // face_parts indexes 19 planes without checks, so a shorter output must stop here.
    if (out->values.size() < 19 * kPixels)
      return err(AiError::onnx(std::string(kModel) + " gave " + std::to_string(out->values.size()) +
                               " numbers, want " + std::to_string(19 * kPixels)));
    auto parts = models::face_parts(out->values, kPixels);
    // The whole picture added after face crops contributes only to the first plane, Skin. When it
    // is the only crop, it fills all four.
    const size_t taken = appended && c == whole ? 1 : 4;
    for (size_t k = 0; k < taken; ++k) {
      std::vector<float> f(kPixels);
      for (size_t i = 0; i < kPixels; ++i) f[i] = float(parts[k][i]) / 255.0f;
      std::vector<float> m = refine::resize(f, kSide, kSide, 1, c.width, c.height);
      for (size_t r = 0; r < c.height; ++r)
        for (size_t col = 0; col < c.width; ++col) {
          float& dst = planes[k][(c.y + r) * W + c.x + col];
          dst = std::max(dst, m[r * c.width + col]);
        }
    }
  }
  // The radius follows the longer side with a floor of 2: 1200 pixels give 4, 500 give 2.
  const float radius = std::max(std::round(float(std::max(W, H)) / 300.0f), 2.0f);
  const Aux kinds[4] = {Aux::Skin, Aux::Eyes, Aux::Lips, Aux::Hair};
  AuxMaps answer;
  for (size_t k = 0; k < 4; ++k) {
    // Only the Hair plane is sharpened before filtering: values up to 0.22 become 0, and from 0.68
    // on they become 1.
    if (k == 3)
      for (float& v : planes[k]) v = refine::smoothstep(0.22f, 0.68f, v);
    std::vector<float> filtered = refine::guided(guide, planes[k], 2, radius, 0.0001f);
    answer[kinds[k]] = refine::to_gray(filtered, uint32_t(W), uint32_t(H));
  }
  return answer;
}

}  // namespace quenlory::ai
