// Tiled model runs and the conversions around them.
#include "ai/enhance.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "ai/display_bytes.h"
#include "ai/half.h"
#include "ai/sessions.h"
#include "codecs/big_buffer.h"
#include "ort.h"

namespace quenlory::ai::enhance {

// Spans advance by kStep, and one that would run past d is moved back to end exactly at d, so the
// last overlap can be wider than the others. A side no longer than kTile gives a single span with
// its own extent. The offset is 64-bit so that adding kStep cannot wrap.
std::vector<TileSpan> tile_walk(uint32_t d) {
  std::vector<TileSpan> out;
  for (uint64_t offset = 0;; offset += kStep) {
    TileSpan t;
    t.start = uint32_t(std::min<uint64_t>(offset, d > kTile ? d - kTile : 0));
    t.extent = std::min(d - t.start, kTile);
    out.push_back(t);
    if (t.start + t.extent >= d || offset + kStep >= d) break;
  }
  return out;
}

// Weight of position k inside a span. It ramps only on sides that face another tile; at the
// picture's own border it stays at 1, since nothing else covers those pixels. Where two tiles
// overlap by exactly kRamp the ramps add up to 1: (k + 0.5) / kRamp on one side and (kRamp - k -
// 0.5) / kRamp on the other. Other overlaps do not, so run_tiled divides by the summed weight.
float tile_weight(uint32_t k, TileSpan span, uint32_t d) {
  float w = 1.0f;
  if (k < kRamp && span.start != 0) w = std::min((float(k) + 0.5f) / float(kRamp), 1.0f);
  if (k + kRamp >= span.extent && span.start + span.extent < d)
    w = std::min(w, std::max(float(span.extent) - float(k) - 0.5f, 0.0f) / float(kRamp));
  return std::max(w, 0.001f);
}

// Takes three interleaved floats per pixel and returns the same layout and size. Each tile goes to
// the model as separate colour planes, its output is clamped to 0..1 and added with weights, and
// the sums are divided by the total weight at the end. The first error ends the whole run with no
// partial picture.
AiResult<std::vector<float>> run_tiled(const AiRuntime& ai, std::string_view model,
                                       std::string_view input, std::span<const float> rgb,
                                       uint32_t width, uint32_t height) {
  if (!ai.can_run(model)) return err(AiError::missing_model(std::string(model)));
  auto session = sessions::open_session(ai.model_path(model), 4, false);
  if (!session) return err(std::move(session.error()));

  const size_t plane = size_t(kTile) * kTile;
  std::vector<float> sum = big_zeroed(size_t(width) * height * 3);
  std::vector<float> weight(size_t(width) * height, 0.0f);
  const std::array<int64_t, 4> shape = {1, 3, kTile, kTile};
  const std::string name(input);
  std::vector<std::pair<TileSpan, TileSpan>> tiles;
  for (const TileSpan& ty : tile_walk(height))
    for (const TileSpan& tx : tile_walk(width)) tiles.emplace_back(ty, tx);
  // Every value of a tile's input is written.
  auto fill = [&](size_t t, std::vector<float>& tile) {
    const auto& [ty, tx] = tiles[t];
    tbb::parallel_for(uint32_t(0), kTile, [&, ty = ty, tx = tx](uint32_t k) {
      // Rows past the span's extent repeat its last row, so a picture smaller than a tile is
      // padded with its own edge, not with black. Columns do the same below.
      const uint32_t sy = std::min(ty.start + std::min(k, ty.extent - 1), height - 1);
      for (uint32_t l = 0; l < kTile; ++l) {
        const uint32_t sx = std::min(tx.start + std::min(l, tx.extent - 1), width - 1);
        const float* p = &rgb[(size_t(sy) * width + sx) * 3];
        for (int c = 0; c < 3; ++c) tile[c * plane + size_t(k) * kTile + l] = p[c];
      }
    });
  };
  auto add = [&](size_t t, std::span<const float> v) {
    const auto& [ty, tx] = tiles[t];
    // Each k writes a different picture row, so the rows need no lock. Two add calls must not
    // overlap, though, because neighbouring tiles share pixels; the loop below keeps at most one
    // running at a time.
    tbb::parallel_for(uint32_t(0), ty.extent, [&, ty = ty, tx = tx](uint32_t k) {
      const float wy = tile_weight(k, ty, height);
      const size_t y = ty.start + k;
      for (uint32_t l = 0; l < tx.extent; ++l) {
        const float w = wy * tile_weight(l, tx, width);
        const size_t i = y * width + tx.start + l;
        for (int c = 0; c < 3; ++c)
          sum[i * 3 + c] += std::clamp(v[c * plane + size_t(k) * kTile + l], 0.0f, 1.0f) * w;
        weight[i] += w;
      }
    });
  };
  // While the model runs on one tile, the result before it is added in
  // and the next tile's input is filled; results are added in tile order.
  std::vector<float> inputs[2] = {std::vector<float>(3 * plane), std::vector<float>(3 * plane)};
  // Owns the runtime's buffer that last_values looks into, so both must be replaced together.
  ort::ValuePtr last;
  std::span<const float> last_values;
  if (!tiles.empty()) fill(0, inputs[0]);
  // With three tiles: t = 0 runs inputs[0] while tile 1 fills inputs[1]; t = 1 runs inputs[1]
  // while result 0 is added and tile 2 fills inputs[0]; t = 2 runs inputs[0] while result 1 is
  // added. Result 2 is left for the add after the loop.
  for (size_t t = 0; t < tiles.size(); ++t) {
    auto tensor = ort::tensor_f32(shape, inputs[t % 2]);
    if (!tensor) return err(std::move(tensor.error()));
    tbb::task_group beside;
    beside.run([&] {
      if (t > 0) add(t - 1, last_values);
      if (t + 1 < tiles.size()) fill(t + 1, inputs[(t + 1) % 2]);
    });
    // The result is read where the runtime left it.
    auto value = ort::run_first_value(session->get(), name, tensor->get());
    // The wait comes before the error checks because the task uses this frame's locals by
    // reference, and returning while it ran would leave it with dead ones. It must also finish
    // before last is replaced, since it is still reading the previous result.
    beside.wait();
    if (!value) return err(std::move(value.error()));
    auto out = ort::view_f32(value->get());
    if (!out) return err(std::move(out.error()));
    // add reads three full planes with no bounds check of its own, so a short result is turned
    // away here.
    if (out->values.size() < 3 * plane)
      return err(AiError::onnx("model gave " + std::to_string(out->values.size()) +
                               " values, expected " + std::to_string(3 * plane)));
    last = std::move(value.value());
    last_values = out->values;
  }
  if (!tiles.empty()) add(tiles.size() - 1, last_values);
  tbb::parallel_for(uint32_t(0), height, [&](uint32_t y) {
    for (size_t i = size_t(y) * width; i < size_t(y + 1) * width; ++i) {
      // Both axis weights are at least 0.001, so a covered pixel's total is no lower than about
      // 0.000001, and the floor here only guards the division.
      const float inv = 1.0f / std::max(weight[i], 0.000001f);
      for (int c = 0; c < 3; ++c) sum[i * 3 + c] *= inv;
    }
  });
  return sum;
}

// The values are display bytes divided by 255, so the model sees 256 levels per channel, with the
// filmic curve already applied to scene-referred pictures.
std::vector<float> to_display_rgb(const LinearImage& picture) { return display::unit_rgb(picture); }

// Copies the camera data and sizes but not scene_referred, which stays at the type's default.
// Alpha starts at zero too, until srgb_pixel_to_linear writes 1.
LinearImage zeroed_like(const LinearImage& like) {
  LinearImage out;
  out.camera = like.camera;
  out.as_shot_kelvin = like.as_shot_kelvin;
  out.width = like.width;
  out.height = like.height;
  out.full_width = like.full_width;
  out.full_height = like.full_height;
  out.pixels = big_zeroed(size_t(like.width) * like.height * 4);
  return out;
}

// stride is the number of floats per pixel, at least 3; anything after the third is ignored. If
// values is too short for the picture, the remaining pixels stay zero, alpha included.
LinearImage srgb_to_linear(std::span<const float> values, size_t stride, const LinearImage& like,
                           bool clamp) {
  LinearImage out = zeroed_like(like);
  const size_t n = std::min(size_t(like.width) * like.height, values.size() / stride);
  tbb::parallel_for(size_t(0), n, [&](size_t i) {
    srgb_pixel_to_linear(&values[i * stride], clamp, &out.pixels[i * 4]);
  });
  return out;
}

// The curve is undone before the matrix, because the change of primaries is only linear in linear
// light. value needs three floats and out has room for four.
void srgb_pixel_to_linear(const float* value, bool clamp, float* out) {
  const float* m = colour::kRec709ToRec2020;
  float l[3];
  for (int c = 0; c < 3; ++c)
    l[c] = colour::srgb_decode(clamp ? std::clamp(value[c], 0.0f, 1.0f) : value[c]);
  for (int r = 0; r < 3; ++r) out[r] = m[r * 3] * l[0] + m[r * 3 + 1] * l[1] + m[r * 3 + 2] * l[2];
  out[3] = 1.0f;
}

LinearImage from_display_rgb(const LinearImage& reference, std::span<const float> rgb) {
  return srgb_to_linear(rgb, 3, reference, true);
}

AiResult<LinearImage> run_model(const AiRuntime& ai, std::string_view model, std::string_view input,
                                const LinearImage& picture) {
  // The temporary display vector lives until the full expression ends, so the span into it is good
  // for the whole run.
  auto out = run_tiled(ai, model, input, to_display_rgb(picture), picture.width, picture.height);
  if (!out) return err(std::move(out.error()));
  return from_display_rgb(picture, *out);
}

// Longest edge allowed by two limits, 18 million pixels and 8192 on a side. 6000 x 4000 is 24
// million, so the scale is sqrt(0.75) and the edge 5196; 10000 x 1000 is within the pixel limit
// but is cut to 8192. The floor of one pixel avoids dividing by zero for an empty picture.
uint32_t cap_edge(uint32_t width, uint32_t height) {
  const uint32_t longer = std::max(width, height);
  const double pixels = std::max(double(width) * height, 1.0);
  return uint32_t(
      std::min(std::floor(std::min(std::sqrt(18'000'000.0 / pixels), 1.0) * longer), 8192.0));
}

LinearImage cap_pixels(const LinearImage& picture) {
  const uint32_t limit = cap_edge(picture.width, picture.height);
  if (limit < std::max(picture.width, picture.height)) return picture.resize_max_edge(limit);
  return picture;
}

// Half size up to 18 million pixels, and beyond that whatever gives about 4.5 million; both rules
// give a factor of 2 at the boundary, so there is no jump. 6000 x 4000 has a factor of 2.309 and
// becomes 2598 x 1732.
std::pair<uint32_t, uint32_t> reduced_size(uint32_t width, uint32_t height) {
  const double pixels = double(width) * height;
  const double f = pixels <= 18'000'000.0 ? 2.0 : std::sqrt(pixels / 4'500'000.0);
  return {std::max(uint32_t(std::round(width / f)), 1u),
          std::max(uint32_t(std::round(height / f)), 1u)};
}

}  // namespace quenlory::ai::enhance

namespace quenlory::ai {

namespace {
constexpr const char* kDenoiseModel = "scunet_color_real_psnr.onnx";
constexpr const char* kSharpenModel = "deblur.onnx";
}  // namespace

// With best set, the model sees the capped picture at full size. Otherwise it runs on a reduced
// copy, and the full-size display values are kept to rebuild the detail from. The result has the
// capped size, which can be smaller than the input.
AiResult<LinearImage> AiRuntime::ai_denoise(const LinearImage& picture, bool best) const {
  if (!can_run(kDenoiseModel)) return err(AiError::missing_model(kDenoiseModel));
  // A picture within the limit is used as it is, not copied.
  std::optional<LinearImage> smaller;
  if (std::max(picture.width, picture.height) > 8192) smaller = picture.resize_max_edge(8192);
  const LinearImage& capped = smaller ? *smaller : picture;
  if (best) return enhance::run_model(*this, kDenoiseModel, "image", capped);
  const auto [rw, rh] = enhance::reduced_size(capped.width, capped.height);
  // The output's zeroing, on one thread, goes on beside the model's work.
  LinearImage out;
  std::vector<float> full, reduced;
  AiResult<std::vector<float>> result = std::vector<float>{};
  // The two tasks write separate variables, out in one and full, reduced and result in the other,
  // and both have finished when the call returns. Only then may result be checked and out be
  // filled.
  tbb::parallel_invoke([&] { out = enhance::zeroed_like(capped); },
                       [&] {
                         full = enhance::to_display_rgb(capped);
                         reduced = half::shrink(full, capped.width, capped.height, rw, rh);
                         result =
                             enhance::run_tiled(*this, kDenoiseModel, "image", reduced, rw, rh);
                       });
  if (!result) return err(std::move(result.error()));
  // Each rebuilt row goes straight to linear, with no full-size display copy.
  half::restore_detail_rows(full, capped.width, capped.height, reduced, *result, rw, rh, {},
                            [&](uint32_t y, const float* rgb) {
                              // Every row has its own slice of out, picked by y, so the result
                              // does not depend on the order in which rows arrive.
                              float* p = &out.pixels[size_t(y) * capped.width * 4];
                              for (uint32_t x = 0; x < capped.width; ++x)
                                enhance::srgb_pixel_to_linear(rgb + x * 3, true, p + x * 4);
                            });
  return out;
}

// The picture is first brought within both limits of cap_edge, so a large one comes back smaller
// than it went in. Checking for the model first avoids a resize that would be thrown away.
AiResult<LinearImage> AiRuntime::ai_sharpen(const LinearImage& picture) const {
  if (!can_run(kSharpenModel)) return err(AiError::missing_model(kSharpenModel));
  return enhance::run_model(*this, kSharpenModel, "lq", enhance::cap_pixels(picture));
}

}  // namespace quenlory::ai
