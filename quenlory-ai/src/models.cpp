// The map dispatcher and the subject matte on the rewritten subject model,
// the GPU first and the processor after.
#include "ai/models.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/model_input.h"
#include "ai/onnx_patch.h"
#include "ai/sessions.h"
#include "codecs/linear_image.h"
#include "platform/private_dir.h"

namespace quenlory::ai {

namespace fs = std::filesystem;

namespace models {

// Takes the first location that is usable. An empty or relative XDG_CACHE_HOME is not absolute and
// falls through to HOME, and an empty HOME falls through to the private folder; nullopt means
// there is no cache, and subject_map then runs the model as it stands.
std::optional<fs::path> rewrite_cache_dir() {
  const fs::path name = "Quenlory Vesmire Solvane/models";
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / name;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".cache" / name;
  auto private_dir = platform::private_dir();
  if (!private_dir) return std::nullopt;
  return *private_dir / "quenlory-models";
}

// The last two dimensions are height and width; leading ones such as batch and channel are not
// checked, and numbers beyond the first w * h are ignored.
AiResult<GrayMap> to_matte(std::span<const int64_t> shape, std::span<const float> values) {
  if (shape.size() < 2 || shape[shape.size() - 1] < 0 || shape[shape.size() - 2] < 0)
    return err(AiError::onnx("birefnet-lite.onnx gave no two-dimensional output"));
  const size_t w = size_t(shape[shape.size() - 1]), h = size_t(shape[shape.size() - 2]);
  if (values.size() < w * h)
    return err(AiError::onnx("birefnet-lite.onnx gave " + std::to_string(values.size()) +
                             " numbers, want " + std::to_string(w * h)));
  GrayMap g{std::vector<uint8_t>(w * h), uint32_t(w), uint32_t(h)};
  for (size_t i = 0; i < w * h; ++i) {
    float s = std::min(sigmoid(values[i]), 1.0f);
    // Adding a half rounds to the nearest step: a raw value of 0 gives a sigmoid of 0.5, then
    // 127.5 + 0.5, so 128.
    g.data[i] = uint8_t(std::min(int(s * 255.0f + 0.5f), 255));
  }
  return g;
}

}  // namespace models

AiResult<GrayMap> AiRuntime::subject_map(const LinearImage& picture) const {
  constexpr const char* kModel = "birefnet-lite.onnx";
  if (auto refused = refuse(kModel, picture)) return err(std::move(*refused));
  LinearImage small = picture.resize_max_edge(1024);
  std::vector<uint8_t> rgba = small.to_srgb_u8();
  // The picture is stretched to the square whatever its shape, so the matte covers the whole
  // picture but has the model's output size and not the picture's.
  std::vector<float> input = nearest_planar(rgba, small.width, small.height, 1024, 1024, kImageNet);
  fs::path model = model_path(kModel);
  // The rewritten copy is optional: without a cache folder, or when patch_model gives nothing, the
  // path of the original model stays in use.
  if (auto cache = models::rewrite_cache_dir())
    if (auto copy = onnx_patch::patch_model(model, *cache)) model = *copy;
  const int64_t shape[4] = {1, 3, 1024, 1024};
  auto out = sessions::run_gpu_first(model, shape, input);
  if (!out) return err(std::move(out.error()));
  return models::to_matte(out->shape, out->values);
}

AiResult<AuxMaps> AiRuntime::compute_aux(Aux kind, const LinearImage& picture) const {
  switch (kind) {
    case Aux::Depth: {
      auto d = depth_map(picture);
      if (!d) return err(std::move(d.error()));
      return AuxMaps{{Aux::Depth, std::move(d.value())}};
    }
    case Aux::Subject: {
      auto s = subject_map(picture);
      if (!s) return err(std::move(s.error()));
      return AuxMaps{{Aux::Subject, std::move(s.value())}};
    }
    // These four kinds share one call that is not told which of them was asked for.
    case Aux::Skin:
    case Aux::Hair:
    case Aux::Eyes:
    case Aux::Lips:
      return portrait_maps(picture);
    // Landmarks succeed with an empty set, so a caller must not take success as proof that a map
    // is present.
    case Aux::Landmarks:
      return AuxMaps{};
    default:
      return scene_maps(picture);
  }
}

}  // namespace quenlory::ai
