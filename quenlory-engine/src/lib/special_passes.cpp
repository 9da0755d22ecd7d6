// The special chains' dispatcher: the tool id picks the chain, which gets
// the values every chain shares.
#include "engine/special_passes.h"

#include <map>
#include <string_view>

#include "special/chain_kit.h"
#include "special/portrait.h"

namespace quenlory {

namespace {
using Run = std::optional<GpuTex> (*)(special::Chain&);

// Built on the first call and kept. A tool whose chain takes nothing but a Chain needs just an
// entry here; the names tested in run_special_passes never reach this map.
const std::map<std::string_view, Run>& chains() {
  static const std::map<std::string_view, Run> m = {
      {"body", special::run_body},           {"mystical", special::run_mystical},
      {"starlight", special::run_starlight}, {"glow", special::run_glow},
      {"neon", special::run_neon},           {"blur", special::run_blur},
      {"match", special::run_match},         {"clone", special::run_clone},
  };
  return m;
}
}  // namespace

std::optional<GpuTex> run_special_passes(Engine& engine, gpu::CommandEncoder& encoder,
                                         const GpuTex& source, const Edit& edit,
                                         const RenderInputs& inputs, ClosingPass* closing) {
  const std::string_view tool = edit.tool;
  // These tools, face and skin are picked before the map because their functions take the engine,
  // encoder and closing pass directly, not a Chain.
  if (tool == "studio" || tool == "bokeh" || tool == "background")
    return special::run_portrait_passes(engine, encoder, source, edit, inputs, closing);
  if (tool == "face")
    return special::run_face_pass(engine, encoder, source, edit, inputs, false, closing);
  if (tool == "skin")
    return special::run_skin_passes(engine, encoder, source, edit, inputs, false, closing);
  auto it = chains().find(tool);
  // An unknown tool leaves before make_chain is called, so the caller gets nullopt and no chain is
  // set up for it.
  if (it == chains().end()) return std::nullopt;
  special::Chain c = special::make_chain(engine, encoder, source, edit, inputs);
  // Has to be set before the run, since the chain's function gets nothing but c.
  c.closing = closing;
  return it->second(c);
}

}  // namespace quenlory
