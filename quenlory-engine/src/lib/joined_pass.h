// Runs of the single-pass tools that read only their own pixel drawn in one
// pass: each tool's body in turn on the colour the one before it left,
// rounded to half floats between them as its own target would keep it. The
// render's geometry pass may open the first run and its output pass close
// the last.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "contract/recipe.h"
#include "engine/engine.h"
#include "special/chain_kit.h"
#include "special/scissor_pieces.h"

namespace quenlory {

// A pass of the render around its edits: its name, body, switches and
// uniforms, as the render would run it alone.
struct FramePass {
  std::string_view pass, body;
  std::vector<std::string_view> switches;
  PassUniforms u;
};

// The pass that makes the working picture (w x h, half floats) from
// `source`, which it alone reads; `taken`, when given, goes to the pool once
// that pass is recorded.
struct OpeningPass {
  FramePass pass;
  const GpuTex* source = nullptr;
  uint32_t w = 0, h = 0;
  GpuTex* taken = nullptr;
};

// The pass that makes the render's result from the working picture, reading
// only its own pixel and no aux texture; `target` makes the result's texture.
// A run that ends with it leaves the result in `drawn`.
struct ClosingPass {
  FramePass pass;
  std::function<GpuTex()> target;
  std::optional<GpuTex> drawn;
};

// Draws a chain's last pass (its name, text, source, aux textures and
// uniforms) with the closing pass after it, in one pass into
// closing->target(), when `closing` is given and the pass can lead it: the
// result is then in closing->drawn and true is returned. Otherwise nothing
// is drawn. Up to kMostAux aux textures (many_pass.h).
bool draw_closing(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                  std::string_view pass, std::string_view text, const GpuTex& source,
                  std::span<const GpuTex* const> aux, const PassUniforms& u);
bool draw_closing(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                  std::string_view pass, std::string_view text, const GpuTex& source,
                  const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                  const PassUniforms& u);

// The same for a last pass drawn in pieces that together cover the target
// (special/scissor_pieces.h), each piece's body followed by the closing
// pass. `target`, when given, is closing->target()'s texture, already made.
bool draw_closing_pieces(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                         std::span<const special::ScissorPiece> pieces, const GpuTex& source,
                         std::span<const GpuTex* const> aux, const PassUniforms& u,
                         GpuTex* target = nullptr);
bool draw_closing_pieces(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                         std::span<const special::ScissorPiece> pieces, const GpuTex& source,
                         const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                         const PassUniforms& u, GpuTex* target = nullptr);

// The same for draws that each change a rectangle apart from the others,
// all reading `source` (special::draw_apart_together): the closing pass
// follows each draw and alone reads the source beside them.
bool draw_closing_draws(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                        const GpuTex& source, std::span<const special::LocalTurns::Draw> draws);

// Engine::run_edit, its chain's last pass offered `closing`: nothing is
// returned (source and result given back) when that pass took it.
std::optional<GpuTex> run_edit_closing(Engine& e, gpu::CommandEncoder& encoder, GpuTex source,
                                       const Edit& edit, const RenderInputs& inputs,
                                       ClosingPass* closing);

// The edits applied in order, as Engine::run_edit applies them one by one.
GpuTex run_edits(Engine& e, gpu::CommandEncoder& encoder, GpuTex source,
                 std::span<const Edit> edits, const RenderInputs& inputs);

// The opening pass and then the edits, as above. When `closing` is given and
// the last run takes it, the result is in closing->drawn and nothing is
// returned; otherwise the working picture is.
std::optional<GpuTex> run_edits_between(Engine& e, gpu::CommandEncoder& encoder,
                                        const OpeningPass& opening, std::span<const Edit> edits,
                                        const RenderInputs& inputs, ClosingPass* closing);

}  // namespace quenlory
