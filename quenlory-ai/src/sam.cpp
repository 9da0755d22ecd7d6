// Click-to-select on the two-stage segmentation models: encoding once per
// photo, decoding per click, mask choice, upsampling and refinement.
#include "ai/sam.h"

#include <algorithm>
#include <cmath>

#include "ai/model_input.h"
#include "ai/refine.h"
#include "ai/sessions.h"
#include "codecs/linear_image.h"
#include "ort.h"

namespace quenlory::ai {

namespace sam {

// Turns clicks on a photo into a soft selection mask. sam_encode does the costly part once and
// returns an embedding along with the scaled picture; sam_predict reuses both for each set of
// clicks. The decoder's answer is a small square grid of logits, so one mask is chosen, enlarged
// over the part the picture covers, refined along picture edges and given firmer ends. Both stages
// must derive the same size from encoder_size, or the clicks, grid and guide would no longer line
// up.
constexpr size_t kGrid = 256;
constexpr size_t kMaskValues = kGrid * kGrid;

// Brings the longer side to 1024, enlarging small pictures too: 4000 by 3000 becomes 1024 by 768,
// and 512 by 256 becomes 1024 by 512. A very thin picture still keeps one pixel.
std::pair<size_t, size_t> encoder_size(uint32_t width, uint32_t height) {
  float s = 1024.0f / float(std::max({width, height, 1u}));
  return {std::max<size_t>(size_t(std::round(s * float(width))), 1),
          std::max<size_t>(size_t(std::round(s * float(height))), 1)};
}

// One click is ambiguous, so masks 1 to 3 compete: among those scoring within 0.06 of the best,
// the largest wins. With scores 0.90, 0.88 and 0.80 the limit is 0.84, so the first two are
// compared by area. Several clicks, or too little output, give mask 0.
size_t pick_mask(std::span<const float> scores, std::span<const float> masks, bool single_click) {
  if (!single_click || scores.size() < 4 || masks.size() < 4 * kMaskValues) return 0;
  float best = std::max({scores[1], scores[2], scores[3]});
  size_t pick = 0, best_area = 0;
  bool found = false;
  for (size_t k = 1; k <= 3; ++k) {
    // Written as a negation so that a NaN score is skipped too.
    if (!(scores[k] > best - 0.06f)) continue;
    size_t area = 0;
    for (size_t i = 0; i < kMaskValues; ++i) area += masks[k * kMaskValues + i] > 0.0f;
    if (!found || area > best_area) {
      pick = k;
      best_area = area;
      found = true;
    }
  }
  return pick;
}

// Samples the top-left vw by vh part of the 256 by 256 grid, the part the picture fills, with
// bilinear weights between cell centres. For height 768 and vh 192, row 2 reads at 192 * 2.5 / 768
// - 0.5 = 0.125, while row 0 would fall at -0.375 and is clamped to 0. The grid must hold all
// 65536 values.
std::vector<float> upsample_logits(std::span<const float> g, size_t width, size_t height, size_t vw,
                                   size_t vh) {
  std::vector<float> out(width * height);
  for (size_t j = 0; j < height; ++j) {
    float sy = std::clamp(float(vh) * (float(j) + 0.5f) / float(height) - 0.5f, 0.0f, 255.0f);
    size_t y0 = size_t(std::floor(sy)), y1 = std::min<size_t>(y0 + 1, 255);
    float fy = sy - float(y0);
    for (size_t k = 0; k < width; ++k) {
      float sx = std::clamp(float(vw) * (float(k) + 0.5f) / float(width) - 0.5f, 0.0f, 255.0f);
      size_t x0 = size_t(std::floor(sx)), x1 = std::min<size_t>(x0 + 1, 255);
      float fx = sx - float(x0);
      float L = (1 - fy) * ((1 - fx) * g[y0 * kGrid + x0] + fx * g[y0 * kGrid + x1]) +
                fy * ((1 - fx) * g[y1 * kGrid + x0] + fx * g[y1 * kGrid + x1]);
      // A sigmoid made steeper by 1.5: a logit of 0 stays at 0.5, and 2 gives about 0.95 instead
      // of 0.88.
      out[j * width + k] = 1.0f / (1.0f + std::exp(-1.5f * L));
    }
  }
  return out;
}

// Values up to 0.12 become 0 and those from 0.88 become 1, with a smooth curve between: 0.31 gives
// t = 0.25 and a result of about 0.16.
float soft_threshold(float v) {
  float t = std::clamp((v - 0.12f) / 0.76f, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Clicks arrive as fractions of the picture and leave as pixels of the encoder size; those outside
// 0 to 1 are moved to the edge.
void point_inputs(const std::vector<SamPoint>& points, size_t w, size_t h,
                  std::vector<float>& coords, std::vector<float>& labels) {
  coords.clear();
  labels.clear();
  for (const SamPoint& p : points) {
    coords.push_back(std::clamp(p.x, 0.0f, 1.0f) * float(w));
    coords.push_back(std::clamp(p.y, 0.0f, 1.0f) * float(h));
    labels.push_back(p.positive ? 1.0f : 0.0f);
  }
  // The closing point labelled -1 is the padding the decoder expects when no box is given. It
  // makes labels one longer than points.
  coords.push_back(0.0f);
  coords.push_back(0.0f);
  labels.push_back(-1.0f);
}

}  // namespace sam

AiResult<SamEmbedding> AiRuntime::sam_encode(const LinearImage& picture) const {
  constexpr const char* kModel = "sam-encoder.onnx";
  if (auto refused = refuse(kModel, picture)) return err(std::move(*refused));
  LinearImage small = picture.resize_max_edge(1024);
  std::vector<float> rgb = unit_rgb(small.to_srgb_u8());
  auto [W, H] = sam::encoder_size(picture.width, picture.height);
  SamEmbedding e;
  e.picture = refine::resize(rgb, small.width, small.height, 3, W, H);
  // The original size is kept, not the scaled one, because sam_predict runs encoder_size on it
  // again.
  e.width = picture.width;
  e.height = picture.height;
  std::vector<float> input(e.picture.size());
  // The model is fed 0 to 255, while e.picture stays in 0 to 1 to serve later as the refinement
  // guide.
  for (size_t i = 0; i < input.size(); ++i) input[i] = e.picture[i] * 255.0f;

  auto session = sessions::cached_session(model_path(kModel), 4);
  if (!session) return err(std::move(session.error()));
  const int64_t shape[3] = {int64_t(H), int64_t(W), 3};
  auto tensor = ort::tensor_f32(shape, input);
  if (!tensor) return err(std::move(tensor.error()));
  // The session is cached and shared, so its runs take turns; the lock also covers the second run
  // below.
  std::lock_guard lock((*session)->mutex);
  auto out = ort::run_wanted((*session)->session.get(), {"input_image"}, {tensor->get()},
                             {"image_embeddings"});
  if (!out) return err(std::move(out.error()));
  std::optional<ort::FloatTensor>& emb = out.value()[0];
  if (!emb) {
    // No output of that name: the first output.
    std::vector<std::string> names = ort::output_names((*session)->session.get());
    if (names.empty()) return err(AiError::onnx("the model has no outputs"));
    auto first =
        ort::run_wanted((*session)->session.get(), {"input_image"}, {tensor->get()}, {names[0]});
    if (!first) return err(std::move(first.error()));
    emb = std::move(first.value()[0]);
  }
  e.dims = std::move(emb->shape);
  e.values = std::move(emb->values);
  return e;
}

AiResult<GrayMap> AiRuntime::sam_predict(const SamEmbedding& embedding,
                                         const std::vector<SamPoint>& points) const {
  constexpr const char* kModel = "sam-decoder.onnx";
  if (!can_run(kModel)) return err(AiError::missing_model(kModel));
  auto [W, H] = sam::encoder_size(embedding.width, embedding.height);
  // Catches an embedding whose stored picture and size disagree before the guide is read by W and
  // H.
  if (embedding.picture.size() != W * H * 3)
    return err(AiError::message("The click-to-select embedding does not match its picture"));
  std::vector<float> coords, labels;
  sam::point_inputs(points, W, H, coords, labels);
  const int64_t n = int64_t(labels.size());
  // No earlier mask is carried over between clicks: the mask input is all zeros and has_mask says
  // to ignore it.
  std::vector<float> mask_input(sam::kMaskValues, 0.0f);
  const float has_mask[1] = {0.0f};
  // Height comes first here, unlike in the click coordinates.
  const float size[2] = {float(H), float(W)};
  const int64_t coords_shape[3] = {1, n, 2}, labels_shape[2] = {1, n},
                mask_shape[4] = {1, 1, 256, 256}, one[1] = {1}, two[1] = {2};

  auto session = sessions::cached_session(model_path(kModel), 2);
  if (!session) return err(std::move(session.error()));
  std::vector<ort::ValuePtr> tensors;
  std::optional<AiError> failed;
  // Keeps the first error only. The calls below must stay in the order of the input names given to
  // run_wanted, since values are matched by position.
  auto add = [&](AiResult<ort::ValuePtr> t) {
    if (!t && !failed) failed = std::move(t.error());
    if (t) tensors.push_back(std::move(t.value()));
  };
  add(ort::tensor_f32(embedding.dims, embedding.values));
  add(ort::tensor_f32(coords_shape, coords));
  add(ort::tensor_f32(labels_shape, labels));
  add(ort::tensor_f32(mask_shape, mask_input));
  add(ort::tensor_f32(one, has_mask));
  add(ort::tensor_f32(two, size));
  if (failed) return err(std::move(*failed));
  std::vector<const OrtValue*> values;
  for (const auto& t : tensors) values.push_back(t.get());
  std::vector<float> scores, masks;
  {
    // The lock ends with this block, so the slow enlarging and refining do not hold up other users
    // of the session.
    std::lock_guard lock((*session)->mutex);
    auto out = ort::run_wanted((*session)->session.get(),
                               {"image_embeddings", "point_coords", "point_labels", "mask_input",
                                "has_mask_input", "orig_im_size"},
                               values, {"iou_predictions", "low_res_masks"});
    if (!out) return err(std::move(out.error()));
    for (size_t i = 0; i < 2; ++i)
      if (!out.value()[i])
        return err(AiError::onnx(std::string("sam-decoder has no `") +
                                 (i == 0 ? "iou_predictions" : "low_res_masks") + "` output"));
    scores = std::move(out.value()[0]->values);
    masks = std::move(out.value()[1]->values);
  }
  // Counts the user's clicks, without the padding point.
  size_t best = sam::pick_mask(scores, masks, points.size() == 1);
  // pick_mask returns 0 for short output as well, so the chosen mask must be known to be complete
  // before subspan.
  if (masks.size() < (best + 1) * sam::kMaskValues)
    return err(AiError::onnx("sam-decoder has no `low_res_masks[best]` output"));
  std::vector<float> prob =
      sam::upsample_logits(std::span(masks).subspan(best * sam::kMaskValues, sam::kMaskValues), W,
                           H, W * 256 / 1024, H * 256 / 1024);
  Guide guide{embedding.picture, W, H};
  // With a longer side of 1024 this is 1024 / 220, rounded to 5.
  float radius = std::max(std::round(float(std::max(W, H)) / 220.0f), 2.0f);
  std::vector<float> refined = refine::guided(guide, prob, 2, radius, 0.0001f);
  // Comes after the guided filter, so faint haze it leaves is cut to 0 and nearly full areas reach
  // 1.
  for (float& v : refined) v = sam::soft_threshold(v);
  return refine::to_gray(refined, uint32_t(W), uint32_t(H));
}

}  // namespace quenlory::ai
