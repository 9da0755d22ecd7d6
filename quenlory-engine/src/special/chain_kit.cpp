// The shared values and small helpers of the special chains.
#include "special/chain_kit.h"

#include <algorithm>

#include "contract/tools.h"
#include "engine/shaders.h"

namespace quenlory::special {

PassUniforms sized(uint32_t w, uint32_t h) {
  PassUniforms u;
  u.size = {float(w), float(h), 1.0f / float(std::max(w, 1u)), 1.0f / float(std::max(h, 1u))};
  return u;
}

const GpuTex* map_of(const RenderInputs& in, Aux kind) {
  auto it = in.maps.find(kind);
  return it == in.maps.end() ? nullptr : &it->second;
}

Chain make_chain(Engine& e, gpu::CommandEncoder& enc, const GpuTex& src, const Edit& edit,
                 const RenderInputs& in) {
  Chain c{e, enc, src, edit, in, 0, 1, 1, 1, {}};
  c.a = tools::param_f32(edit.params, "amount", 0) / 100;
  c.w = src.width;
  c.h = src.height;
  c.L = float(std::max(c.w, c.h));
  c.base = sized(c.w, c.h);
  return c;
}

GpuTex Chain::draw(std::string_view pass, uint32_t tw, uint32_t th, const GpuTex& source,
                   const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                   const PassUniforms& u) const {
  GpuTex out = e.acquire_target(tw, th, kF16);
  e.run_pass(enc, pass, shaders::body(pass), out, source, aux1, aux2, aux3, u);
  return out;
}

GpuTex Chain::copy() const { return draw("copy", src, nullptr, nullptr, nullptr, {}); }

}  // namespace quenlory::special
