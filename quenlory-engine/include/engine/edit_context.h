// What one edit's passes share while the sequencer runs them: the engine and
// encoder, the source, the packed uniforms, the bound auxiliary textures and
// the textures that live until the edit is done.
#pragma once

#include <algorithm>
#include <array>
#include <deque>

#include "contract/recipe.h"
#include "engine/engine.h"

namespace quenlory {

struct ClosingPass;

struct EditContext {
  EditContext(Engine& e, gpu::CommandEncoder& enc, const GpuTex& src, const Edit& ed,
              const RenderInputs& in, const PassUniforms& packed)
      : engine(e),
        encoder(enc),
        source(src),
        edit(ed),
        inputs(in),
        u(packed),
        R(float(std::max(src.width, src.height))) {}

  Engine& engine;
  gpu::CommandEncoder& encoder;
  const GpuTex& source;
  const Edit& edit;
  const RenderInputs& inputs;
  PassUniforms u;
  float R = 1;  // long side of the source in pixels

  std::array<const GpuTex*, 3> aux{};  // aux1 ... aux3 of the final pass
  // The source's encoded luma four rows a texel (Engine::smooth_moments),
  // when it is made for a preparation before the source itself is.
  const GpuTex* moments = nullptr;
  // The picture that the source copies texel for texel, when the source is
  // not made yet and a preparation may read that picture instead.
  const GpuTex* picture = nullptr;
  std::deque<GpuTex> temps;    // pool targets, given back after the edit
  std::deque<GpuTex> uploads;  // uploaded textures, dropped after the edit
  // The render's output pass, when the chain's last pass may draw it too
  // (lib/joined_pass.h).
  ClosingPass* closing = nullptr;

  // Keeps a pool target until the edit is done.
  const GpuTex& keep(GpuTex t) { return temps.emplace_back(std::move(t)); }
  const GpuTex& keep_upload(GpuTex t) { return uploads.emplace_back(std::move(t)); }
  const ParamMap& params() const { return edit.params; }
};

}  // namespace quenlory
