// Layered PSD export: the file layers planned from a recipe's visible layers,
// each rendered on the export's engine into a PSD layer record.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codecs/psd_out.h"
#include "contract/api.h"
#include "contract/recipe.h"
#include "contract/result.h"
#include "engine/engine.h"

namespace quenlory::psd_layers {

// A layer's mask and the recipe on whose render it is shown.
struct PlanMask {
  Mask mask;
  Recipe recipe;
};

struct PsdLayerPlan {
  std::string name;
  Recipe recipe;  // its render gives the layer's colours
  std::optional<PlanMask> mask;
  float opacity = 100;
  bool separate = false;  // transparency from renders over white and black
  Blend blend = Blend::Normal;
};

// "Background" then one entry per visible layer, bottom first; empty when no
// layer is visible.
std::vector<PsdLayerPlan> plan(const Recipe& recipe);

// The PSD layers of the recipe at the output size; empty without visible
// layers. Registers the backdrop textures in `inputs.pictures` only while it
// renders. Fails with the engine's text.
Result<std::vector<PsdLayer>, std::string> render(Engine& engine, const GpuTex& source,
                                                  bool scene_referred, const Recipe& recipe,
                                                  RenderInputs& inputs, uint32_t width,
                                                  uint32_t height, ExportSpace space,
                                                  bool high_bits);

// The renders of `render`, with the backdrops already registered when the
// plan separates an entry.
Result<std::vector<PsdLayer>, std::string> render_layers(Engine& engine, const GpuTex& source,
                                                         bool scene_referred, const Recipe& recipe,
                                                         const RenderInputs& inputs, uint32_t width,
                                                         uint32_t height, ExportSpace space,
                                                         bool high_bits,
                                                         const std::vector<PsdLayerPlan>& plan);

// The layered road of a PSD export: renders the layers and writes them with
// the composite `rendered`, which may be let go once read. Nothing when the
// recipe has no visible layer, so the caller writes a flat file.
std::optional<Result<void, std::string>> export_layered(Engine& engine, const GpuTex& source,
                                                        bool scene_referred, const Recipe& recipe,
                                                        RenderInputs& inputs, GpuTex& rendered,
                                                        const std::filesystem::path& output,
                                                        const ExportOptions& options,
                                                        const std::atomic<bool>& cancel);

}  // namespace quenlory::psd_layers
