// AiRuntime::ai_enlarge: the upscale model in a session private to the call,
// run tile by tile through enlarge::enlarge_with.
#include <array>

#include "ai/enlarge.h"
#include "ai/sessions.h"
#include "ort.h"

namespace quenlory::ai {

// Takes display pixels with four floats each and leaves the checks on factor and size to
// enlarge_with, so they run only after the model has been found and loaded.
AiResult<enlarge::Enlarged> AiRuntime::ai_enlarge(std::span<const float> pixels, uint32_t width,
                                                  uint32_t height, uint8_t factor) const {
  constexpr const char* kModel = "upscale.onnx";
  if (!can_run(kModel)) return err(AiError::missing_model(kModel));
  auto session = sessions::open_session(model_path(kModel), 4, false);
  if (!session) return err(std::move(session.error()));
  // Runs one n x n tile of three planes. It borrows the session by reference, which works because
  // enlarge_with uses it only during this call. The output length is not checked here;
  // enlarge_with does that before blending.
  auto run = [&](std::span<const float> values, uint32_t n) -> AiResult<std::vector<float>> {
    const std::array<int64_t, 4> shape = {1, 3, int64_t(n), int64_t(n)};
    auto tensor = ort::tensor_f32(shape, values);
    if (!tensor) return err(std::move(tensor.error()));
    auto out = ort::run_first(session->get(), std::string("input"), tensor->get());
    if (!out) return err(std::move(out.error()));
    return std::move(out->values);
  };
  return enlarge::enlarge_with(run, pixels, width, height, factor);
}

}  // namespace quenlory::ai
