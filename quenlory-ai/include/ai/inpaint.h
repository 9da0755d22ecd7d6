// Object erasing: crops planned around each marked area, filled locally or
// by the inpainting model (one pass, plus refinement tiles for large crops),
// and blended into one erase patch by AiRuntime::ai_inpaint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "ai/inpaint_fill.h"
#include "ai/runtime.h"
#include "ai/sessions.h"

namespace quenlory::ai::inpaint {

inline constexpr const char* kModel = "lama.onnx";
inline constexpr uint32_t kSide = 512;

// The crop of the picture worked on for one place, in picture pixels.
struct InpaintPlan {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  float need_w = 0, need_h = 0;  // the marked box with its margins
  float cx = 0, cy = 0;          // the centre of the marked box
};

// `sx`, `sy`: picture size over mask size; `fill`: the marked share of the place.
InpaintPlan plan(const inpaint_fill::Place& place, uint32_t pad, uint32_t width, uint32_t height,
                 float sx, float sy, float fill);

// The plans, by index, in rounds erased one after the other: a plan reads and
// writes the patch over its crop only, so it goes in the round after the last
// one holding an earlier plan whose crop meets its own, and sees the patch as
// erasing the plans in order would leave it. Crops of one round lie apart.
std::vector<std::vector<size_t>> plan_rounds(std::span<const InpaintPlan> plans);

// The model of one erase call: opened at its first pass, shared by the rest.
struct ModelHolder {
  std::filesystem::path path;
  bool runtime_ready = false;
  std::optional<sessions::Session> session;
  uint32_t opened = 0;  // sessions opened
  uint32_t passes = 0;  // model runs

  static ModelHolder of(const AiRuntime& runtime);
};

// Colours: three floats per pixel, display-encoded 0..1; hole: 1 to fill.
// One model pass over the whole w x h area; only hole pixels change.
AiResult<std::vector<float>> run_model(ModelHolder& holder, std::span<const float> colours,
                                       std::span<const float> hole, uint32_t w, uint32_t h);

struct ModelFill {
  std::vector<float> colours;
  float scale = 1;  // the effective scale of the fill's detail
};
// One pass over the crop, then refinement tiles over the marked box when the
// crop is well over the model's side.
AiResult<ModelFill> model_fill(ModelHolder& holder, std::span<const float> colours,
                               std::span<const float> hole, uint32_t w, uint32_t h,
                               const InpaintPlan& plan);

}  // namespace quenlory::ai::inpaint
