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

namespace quenlory {

GpuTex Engine::run_edit(gpu::CommandEncoder& encoder, GpuTex source, const Edit& edit,
                        const RenderInputs& inputs) {
  if (!edit.enabled || tools::is_neutral(edit.tool, edit.params)) return source;
  if (edit.tool == "rawdetail" && scale * 0.7f < 0.3f) return source;

  if (auto special = run_special_passes(*this, encoder, source, edit, inputs))
    return mix_mask(encoder, std::move(source), std::move(*special), edit, inputs);
  const roads::Road road = roads::road_for(edit.tool);
  if (road.kind == roads::Kind::Special) return source;

  const uint32_t w = source.width, h = source.height;
  const shaders::tools::ToolPass pass = shaders::tools::shader_for_tool(edit.tool);
  if ((road.kind == roads::Kind::Chain && !road.chain) ||
      (road.kind == roads::Kind::Single && pass.body.empty())) {
    roads::warn_unbuilt(edit.tool);
    return source;
  }

  EditContext ctx(*this, encoder, source, edit, inputs,
                  uniforms::pack_tool_uniforms(edit.tool, edit.params, w, h));
  std::optional<GpuTex> result;
  if (road.kind == roads::Kind::Chain) {
    result = road.chain(ctx, acquire_target(w, h, gpu::TextureFormat::Rgba16Float));
  } else {
    if (road.prepare) road.prepare(ctx);
    ctx.u.flags[2] = ctx.aux[0] ? 1.0f : 0.0f;
    ctx.u.flags[3] = ctx.aux[1] ? 1.0f : 0.0f;
    ctx.u.flags[1] = ctx.aux[2] ? 1.0f : 0.0f;
    const auto switches = shaders::tools::pass_switches(edit.tool, ctx.u);
    const shaders::Variant v = shaders::variant(pass.pass, pass.body, switches);
    // Taken after the preparation, which may have given a full-size target back.
    GpuTex out = acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
    // Under a lone radial mask the mix reads the result only inside the shape.
    if (const auto area = masks::radial_reach(edit, w, h))
      run_pass_in(encoder, v.pass, v.text, out, source, ctx.aux[0], ctx.aux[1], ctx.aux[2], ctx.u,
                  *area);
    else
      run_pass(encoder, v.pass, v.text, out, source, ctx.aux[0], ctx.aux[1], ctx.aux[2], ctx.u);
    result = std::move(out);
  }
  for (GpuTex& t : ctx.temps) release_target(std::move(t));
  ctx.temps.clear();
  if (!result) return source;
  return mix_mask(encoder, std::move(source), std::move(*result), edit, inputs);
}

}  // namespace quenlory
