// Inpainting model passes at 512 x 512 and the refinement tiles that bring
// back detail in crops much larger than the model's side.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "ai/inpaint.h"
#include "ai/refine.h"
#include "ort.h"

namespace quenlory::ai::inpaint {

namespace {

constexpr size_t kPlane = size_t(kSide) * kSide;

// Expects both inputs in planar order at the model's side, and returns the first output unscaled,
// also planar.
AiResult<std::vector<float>> run_once(OrtSession* session, std::span<const float> image,
                                      std::span<const float> mask) {
  const std::array<int64_t, 4> image_shape = {1, 3, kSide, kSide},
                               mask_shape = {1, 1, kSide, kSide};
  auto image_tensor = ort::tensor_f32(image_shape, image);
  if (!image_tensor) return err(std::move(image_tensor.error()));
  auto mask_tensor = ort::tensor_f32(mask_shape, mask);
  if (!mask_tensor) return err(std::move(mask_tensor.error()));
  const std::vector<std::string> outputs = ort::output_names(session);
  if (outputs.empty()) return err(AiError::onnx(std::string(kModel) + " has no outputs"));
  auto ran =
      ort::run(session, {"image", "mask"}, {image_tensor->get(), mask_tensor->get()}, {outputs[0]});
  if (!ran) return err(std::move(ran.error()));
  auto out = ort::extract_f32(ran.value()[0].get());
  if (!out) return err(std::move(out.error()));
  // The caller indexes three full planes, so a shorter output must end here as an error.
  if (out->values.size() < 3 * kPlane)
    return err(AiError::onnx(std::string(kModel) + " gave " + std::to_string(out->values.size()) +
                             " values, expected " + std::to_string(3 * kPlane)));
  return std::move(out->values);
}

}  // namespace

// Opens nothing yet: a call that fills thin holes alone never loads the model.
ModelHolder ModelHolder::of(const AiRuntime& runtime) {
  ModelHolder holder;
  holder.path = runtime.model_path(kModel);
  holder.runtime_ready = runtime.runtime_ready;
  return holder;
}

// Squeezes the crop to the model's square, runs it and stretches the answer back. It changes the
// holder, so one thread at a time may call it.
AiResult<std::vector<float>> run_model(ModelHolder& holder, std::span<const float> colours,
                                       std::span<const float> hole, uint32_t w, uint32_t h) {
  // Opened on first use and kept. After a failure the session stays empty, so the next call tries
  // again.
  if (!holder.session) {
    std::error_code ec;
    const auto status = std::filesystem::status(holder.path, ec);
    if (!holder.runtime_ready || ec || !std::filesystem::exists(status))
      return err(AiError::missing_model(kModel));
    auto opened = sessions::open_session(holder.path, 4, false);
    if (!opened) return err(std::move(opened.error()));
    holder.session = std::move(opened.value());
    ++holder.opened;
  }
  const std::vector<float> rgb = refine::resize(colours, w, h, 3, kSide, kSide);
  std::vector<float> mask = refine::resize(hole, w, h, 1, kSide, kSide);
  // A pixel with even a slight share of hole counts as hole, so shrinking doesn't let colours from
  // the erased part reach the model at the rim.
  for (float& v : mask) v = v > 0.02f ? 1.0f : 0.0f;
  std::vector<float> image(3 * kPlane);
  // Turns interleaved RGB into planes and blanks the hole.
  for (size_t p = 0; p < kPlane; ++p)
    for (size_t c = 0; c < 3; ++c) image[c * kPlane + p] = mask[p] >= 0.5f ? 0.0f : rgb[p * 3 + c];
  ++holder.passes;
  auto out = run_once(holder.session->get(), image, mask);
  if (!out) return err(std::move(out.error()));
  std::vector<float> filled(3 * kPlane);
  // The output runs to 255, so it is brought back to 0 to 1 and interleaved again.
  for (size_t p = 0; p < kPlane; ++p)
    for (size_t c = 0; c < 3; ++c)
      filled[p * 3 + c] = std::clamp((*out)[c * kPlane + p] / 255.0f, 0.0f, 1.0f);
  std::vector<float> result = refine::resize(filled, kSide, kSide, 3, w, h);
  // Resizing softens the whole crop, so the given colours are put back everywhere outside the
  // hole.
  for (size_t i = 0; i < size_t(w) * h; ++i)
    if (!(hole[i] > 0.5f))
      for (size_t c = 0; c < 3; ++c) result[i * 3 + c] = colours[i * 3 + c];
  return result;
}

AiResult<ModelFill> model_fill(ModelHolder& holder, std::span<const float> colours,
                               std::span<const float> hole, uint32_t w, uint32_t h,
                               const InpaintPlan& plan) {
  auto whole = run_model(holder, colours, hole, w, h);
  if (!whole) return err(std::move(whole.error()));
  std::vector<float> first = std::move(whole.value());
  const float s = float(std::max(w, h)) / float(kSide);
  if (s <= 1.15f) return ModelFill{std::move(first), s};

  const float d = 5.0f * s;
  // Taken before any tile runs, so every tile is matched to the colours of the first pass.
  const std::vector<float> base = refine::blur(first, w, h, 3, d);
  // Tiles have the model's side until the crop passes three times that, then grow with it: at s
  // 4.5 a tile is 768. Steps are half a tile, which limits the number of passes.
  const float t = std::max(s / 3.0f, 1.0f) * float(kSide), step = t / 2.0f;
  const uint32_t tw = std::min(w, std::max(uint32_t(std::round(t)), 1u));
  const uint32_t th = std::min(h, std::max(uint32_t(std::round(t)), 1u));
  const uint32_t rows = std::max(uint32_t(std::ceil(plan.need_h / step)), 1u);
  const uint32_t cols = std::max(uint32_t(std::ceil(plan.need_w / step)), 1u);
  // Where the needed box starts inside the crop, or 0 when it begins before the crop does.
  const float top = std::max(plan.cy - float(plan.y) - plan.need_h / 2.0f, 0.0f);
  const float left = std::max(plan.cx - float(plan.x) - plan.need_w / 2.0f, 0.0f);
  std::vector<float> wy(th), wx(tw);
  // The weights peak in the tile's middle and fade to its sides, which hides the seams. The floor
  // of 0.001 keeps the later division away from zero.
  for (uint32_t i = 0; i < th; ++i)
    wy[i] = std::max(
        std::pow(std::sin(std::numbers::pi_v<float> * (float(i) + 0.5f) / float(th)), 2.0f),
        0.001f);
  for (uint32_t j = 0; j < tw; ++j)
    wx[j] = std::max(
        std::pow(std::sin(std::numbers::pi_v<float> * (float(j) + 0.5f) / float(tw)), 2.0f),
        0.001f);
  std::vector<float> weights(size_t(w) * h, 0.0f), sums(size_t(w) * h * 3, 0.0f);
  std::vector<float> tile_rgb(size_t(tw) * th * 3), tile_hole(size_t(tw) * th);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t k = 0; k < cols; ++k) {
      // Tile centres are spread evenly over the needed box. A need of 600 with step 256 gives 3
      // rows, centred 100, 300 and 500 below its top.
      const float fy =
          std::round(top + plan.need_h / float(rows) * (float(r) + 0.5f) - float(th) / 2.0f);
      const float fx =
          std::round(left + plan.need_w / float(cols) * (float(k) + 0.5f) - float(tw) / 2.0f);
      const uint32_t ty = uint32_t(std::clamp(fy, 0.0f, float(h - th)));
      const uint32_t tx = uint32_t(std::clamp(fx, 0.0f, float(w - tw)));
      size_t holes = 0;
      for (uint32_t i = 0; i < th; ++i)
        for (uint32_t j = 0; j < tw; ++j) {
          const size_t c = size_t(ty + i) * w + tx + j, o = size_t(i) * tw + j;
          tile_hole[o] = hole[c] > 0.5f ? 1.0f : 0.0f;
          holes += tile_hole[o] > 0.5f;
          for (size_t ch = 0; ch < 3; ++ch) tile_rgb[o * 3 + ch] = first[c * 3 + ch];
        }
      // A tile with so few hole pixels isn't worth a pass; unless another tile covers them, they
      // keep the first pass's colour.
      if (holes < 20) continue;
      auto tile = run_model(holder, tile_rgb, tile_hole, tw, th);
      if (!tile) return err(std::move(tile.error()));
      const std::vector<float> tb = refine::blur(*tile, tw, th, 3, d);
      for (uint32_t i = 0; i < th; ++i)
        for (uint32_t j = 0; j < tw; ++j) {
          const size_t o = size_t(i) * tw + j;
          if (tile_hole[o] < 0.5f) continue;
          const size_t c = size_t(ty + i) * w + tx + j;
          const float wt = wy[i] * wx[j];
          weights[c] += wt;
          for (size_t ch = 0; ch < 3; ++ch) {
            // Moves the tile's broad colour 30 percent of the way to the first pass and keeps its
            // detail: base 0.5 against 0.6 lowers the value by 0.03.
            const float v = std::clamp(
                (*tile)[o * 3 + ch] + 0.3f * (base[c * 3 + ch] - tb[o * 3 + ch]), 0.0f, 1.0f);
            sums[c * 3 + ch] += wt * v;
            // A running weighted mean of the tiles alone; the first pass's colour drops out with
            // the first tile. Values 0.4 at weight 0.5 and 0.7 at weight 0.25 give 0.5.
            first[c * 3 + ch] = sums[c * 3 + ch] / weights[c];
          }
        }
    }
  // The tile's side over the model's side, so 1 for crops up to three times the model's side.
  return ModelFill{std::move(first), std::max(s / 3.0f, 1.0f)};
}

}  // namespace quenlory::ai::inpaint
