// Face landmarks: two landmark-model passes per face, the crops they use,
// and the mapping of the model's raster points back onto the picture.
#include "ai/face_mesh.h"

#include <algorithm>
#include <cmath>

#include "ai/model_input.h"
#include "ai/sessions.h"
#include "codecs/linear_image.h"
#include "ort.h"

namespace quenlory::ai {

namespace face_mesh {

// Raster coordinates (u, v) from 0 to 256 go to x = tx + a u - b v, y = ty + b u + a v. The shifts
// are chosen so that raster (128, 128) lands on (cx, cy). With side 512 and angle 0, a is 2, b is
// 0 and tx is cx - 256.
CropTransform crop(float cx, float cy, float side, float angle) {
  CropTransform t;
  t.a = side * std::cos(angle) / 256.0f;
  t.b = side * std::sin(angle) / 256.0f;
  t.tx = cx - 128.0f * (t.a - t.b);
  t.ty = cy - 128.0f * (t.a + t.b);
  return t;
}

// The square for the second pass: centred on the box of the points, half as large again as its
// longer edge, and turned by the line from point 33 to point 263. Both are read unchecked, so the
// mesh must hold at least 264 points.
CropTransform crop_around(const Mesh& mesh) {
  float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (auto [x, y] : mesh) {
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  float angle = std::atan2(mesh[263].second - mesh[33].second, mesh[263].first - mesh[33].first);
  return crop((x0 + x1) / 2, (y0 + y1) / 2, 1.5f * std::max(x1 - x0, y1 - y0), angle);
}

// Takes x and y of each triple and skips the third number. v must hold kPoints * 3 values, which
// run_landmarks checks first.
Mesh map_points(std::span<const float> v, const CropTransform& t) {
  Mesh out(kPoints);
  for (size_t i = 0; i < kPoints; ++i) {
    float x = v[i * 3], y = v[i * 3 + 1];
    out[i] = {t.tx + t.a * x - t.b * y, t.ty + t.b * x + t.a * y};
  }
  return out;
}

// A value outside 0 to 1 is taken for a raw logit and put through the sigmoid; an empty output
// counts as 0, which landmarks() rejects.
float face_score(std::span<const float> values) {
  float v = values.empty() ? 0.0f : values[0];
  return (v < 0.0f || v > 1.0f) ? sigmoid(v) : v;
}

std::vector<float> raster(const faces::Rgb& picture, const CropTransform& t) {
  // Picture pixels per raster pixel, rounded up, give the samples a side: a scale of 2.5 averages
  // 3 x 3 of them.
  const size_t n = std::clamp<size_t>(size_t(std::ceil(std::sqrt(t.a * t.a + t.b * t.b))), 1, 4);
  const float W = float(picture.width), H = float(picture.height);
  std::vector<float> out(256 * 256 * 3, 0.0f);
  for (size_t v = 0; v < 256; ++v)
    for (size_t u = 0; u < 256; ++u) {
      float cu = float(u) + 0.5f, cv = float(v) + 0.5f;
      float x = t.tx + t.a * cu - t.b * cv, y = t.ty + t.b * cu + t.a * cv;
      // Pixels more than one picture pixel outside stay 0; sample_pixel would clamp them and smear
      // the picture's border outwards.
      if (x < -1 || x > W + 1 || y < -1 || y > H + 1) continue;
      faces::Colour c = faces::sample_pixel(picture, t, n, u, v);
      float* o = &out[(v * 256 + u) * 3];
      o[0] = c.r, o[1] = c.g, o[2] = c.b;
    }
  return out;
}

}  // namespace face_mesh

AiResult<LandmarkRun> AiRuntime::run_landmarks(const faces::Rgb& picture,
                                               const CropTransform& crop) const {
  constexpr const char* kModel = "face-landmarks.onnx";
  std::vector<float> input = face_mesh::raster(picture, crop);
  auto session = face_session(kModel);
  if (!session) return err(std::move(session.error()));
  // Taken only after the raster is built, so sampling does not hold the session; kept until the
  // method returns.
  std::lock_guard lock((*session)->mutex);
  const int64_t shape[4] = {1, 256, 256, 3};
  auto tensor = ort::tensor_f32(shape, input);
  if (!tensor) return err(std::move(tensor.error()));
  auto out = ort::run_wanted((*session)->session.get(), {"input_12"}, {tensor->get()},
                             {"Identity", "Identity_1"});
  if (!out) return err(std::move(out.error()));
  for (size_t i = 0; i < 2; ++i)
    if (!out.value()[i])
      return err(AiError::onnx(std::string(kModel) + " has no " +
                               (i == 0 ? "Identity" : "Identity_1") + " output"));
  const std::vector<float>& points = out.value()[0]->values;
  if (points.size() < face_mesh::kPoints * 3)
    return err(AiError::onnx(std::string(kModel) + " gave " + std::to_string(points.size()) +
                             " numbers, want " + std::to_string(face_mesh::kPoints * 3)));
  return LandmarkRun{face_mesh::map_points(points, crop),
                     face_mesh::face_score(out.value()[1]->values)};
}

AiResult<std::optional<Mesh>> AiRuntime::landmarks(const faces::Rgb& picture,
                                                   const faces::Face& face) const {
  const float* lm = face.landmarks;
  CropTransform first =
      face_mesh::crop(face.x + 0.5f * face.w, face.y + 0.5f * face.h,
                      1.5f * std::max(face.w, face.h), std::atan2(lm[3] - lm[1], lm[2] - lm[0]));
  auto p1 = run_landmarks(picture, first);
  if (!p1) return err(std::move(p1.error()));
  // A low score is no error: the empty result makes face_landmarks skip this face.
  if (p1->score < 0.5f) return std::optional<Mesh>();
  auto p2 = run_landmarks(picture, face_mesh::crop_around(p1->points));
  if (!p2) return err(std::move(p2.error()));
  // The second crop only refines the first: if it scores below one half, the first pass's points
  // stand.
  return std::optional<Mesh>(p2->score < 0.5f ? std::move(p1->points) : std::move(p2->points));
}

AiResult<std::vector<Mesh>> AiRuntime::face_landmarks(const LinearImage& picture) const {
  std::vector<Mesh> out;
  if (picture.width == 0 || picture.height == 0) return out;
  LinearImage small = picture.resize_max_edge(1536);
  faces::Rgb rgb = faces::Rgb::from_image(small);
  auto found = find_faces(rgb);
  if (!found) return err(std::move(found.error()));
  const float W = float(rgb.width), H = float(rgb.height);
  // find_faces gives the largest faces first, so beyond 24 the smallest are left out.
  for (size_t i = 0; i < std::min<size_t>(found->size(), 24); ++i) {
    auto mesh = landmarks(rgb, (*found)[i]);
    if (!mesh) return err(std::move(mesh.error()));
    if (!*mesh) continue;
    for (auto& [x, y] : **mesh) x /= W, y /= H;
    out.push_back(std::move(**mesh));
  }
  return out;
}

}  // namespace quenlory::ai
