// One edit of a render: the skip rules, then the special chains, a chain of
// the tool's own or its single pass, and the mix through the edit's mask.
#include <algorithm>

#include "contract/tools.h"
#include "engine/edit_context.h"
#include "engine/engine.h"
#include "engine/mask_reach.h"
#include "engine/shaders.h"
#include "engine/special_passes.h"
#include "engine/tool_roads.h"
#include "engine/tool_shaders.h"
#include "engine/tool_switches.h"
#include "engine/tool_uniforms.h"
#include "lib/joined_pass.h"

namespace quenlory {

GpuTex Engine::run_edit(gpu::CommandEncoder& encoder, GpuTex source, const Edit& edit,
                        const RenderInputs& inputs) {
  return *run_edit_closing(*this, encoder, std::move(source), edit, inputs, nullptr);
}

std::optional<GpuTex> run_edit_closing(Engine& e, gpu::CommandEncoder& encoder, GpuTex source,
                                       const Edit& edit, const RenderInputs& inputs,
                                       ClosingPass* closing) {
  if (!edit.enabled || tools::is_neutral(edit.tool, edit.params)) return source;
  if (edit.tool == "rawdetail" && e.scale * 0.7f < 0.3f) return source;
  // The chain's last pass took the closing pass: its result is in closing->drawn.
  const auto closed = [&](std::optional<GpuTex>& result) {
    if (!closing || !closing->drawn) return false;
    if (result && result->texture) e.release_target(std::move(*result));
    e.release_target(std::move(source));
    return true;
  };

  std::optional<GpuTex> special = run_special_passes(e, encoder, source, edit, inputs, closing);
  if (closed(special)) return std::nullopt;
  if (special) return e.mix_mask(encoder, std::move(source), std::move(*special), edit, inputs);
  const roads::Road road = roads::road_for(edit.tool);
  if (road.kind == roads::Kind::Special) return source;

  const uint32_t w = source.width, h = source.height;
  const shaders::tools::ToolPass pass = shaders::tools::shader_for_tool(edit.tool);
  if ((road.kind == roads::Kind::Chain && !road.chain) ||
      (road.kind == roads::Kind::Single && pass.body.empty())) {
    roads::warn_unbuilt(edit.tool);
    return source;
  }

  EditContext ctx(e, encoder, source, edit, inputs,
                  uniforms::pack_tool_uniforms(edit.tool, edit.params, w, h));
  ctx.closing = closing;
  std::optional<GpuTex> result;
  if (road.kind == roads::Kind::Chain) {
    result = road.chain(ctx, e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float));
  } else {
    if (road.prepare) road.prepare(ctx);
    ctx.u.flags[2] = ctx.aux[0] ? 1.0f : 0.0f;
    ctx.u.flags[3] = ctx.aux[1] ? 1.0f : 0.0f;
    ctx.u.flags[1] = ctx.aux[2] ? 1.0f : 0.0f;
    const auto switches = shaders::tools::pass_switches(edit.tool, ctx.u);
    const shaders::Variant v = shaders::variant(pass.pass, pass.body, switches);
    // Taken after the preparation, which may have given a full-size target back.
    GpuTex out = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
    // Under a lone radial mask the mix reads the result only inside the shape.
    if (const auto area = masks::radial_reach(edit, w, h))
      e.run_pass_in(encoder, v.pass, v.text, out, source, ctx.aux[0], ctx.aux[1], ctx.aux[2], ctx.u,
                    *area);
    else
      e.run_pass(encoder, v.pass, v.text, out, source, ctx.aux[0], ctx.aux[1], ctx.aux[2], ctx.u);
    result = std::move(out);
  }
  for (GpuTex& t : ctx.temps) e.release_target(std::move(t));
  ctx.temps.clear();
  if (closed(result)) return std::nullopt;
  if (!result) return source;
  return e.mix_mask(encoder, std::move(source), std::move(*result), edit, inputs);
}

}  // namespace quenlory
