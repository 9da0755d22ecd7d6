// What the special chains share: the values computed once before routing
// (amount, size, long side, base uniforms), map lookup and one pass into a
// new pool target.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "contract/recipe.h"
#include "engine/chain_helpers.h"
#include "engine/engine.h"
#include "engine/shaders.h"
#include "special/scissor_pieces.h"

namespace quenlory {
struct ClosingPass;
}

namespace quenlory::special {

inline constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;
inline constexpr float kDeg = 0.017453292f;

struct Chain {
  Engine& e;
  gpu::CommandEncoder& enc;
  const GpuTex& src;
  const Edit& edit;
  const RenderInputs& in;
  float a = 0;  // amount / 100
  uint32_t w = 1, h = 1;
  float L = 1;        // long side of the source in pixels
  PassUniforms base;  // size of the source, everything else 0
  // The render's output pass, when the chain's last pass may draw it too
  // (lib/joined_pass.h).
  ClosingPass* closing = nullptr;

  const ParamMap& params() const { return edit.params; }
  // A pass into a new Rgba16Float pool target of tw x th.
  GpuTex draw(std::string_view pass, uint32_t tw, uint32_t th, const GpuTex& source,
              const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
              const PassUniforms& u) const;
  // The same at the source's size.
  GpuTex draw(std::string_view pass, const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
              const GpuTex* aux3, const PassUniforms& u) const {
    return draw(pass, w, h, source, aux1, aux2, aux3, u);
  }
  // The chain's last pass at the source's size; with the closing pass after
  // it when that is offered, and then an empty texture (the result is in
  // closing->drawn).
  GpuTex last(std::string_view pass, const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
              const GpuTex* aux3, const PassUniforms& u) const;
  // The same for a pass's text.
  GpuTex last_of(const shaders::Variant& v, const GpuTex& source, const GpuTex* aux1,
                 const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& u) const;
  // The chain's last pass into `out`, which stays undrawn when the closing
  // pass takes it; and the same drawn in pieces that cover `out`.
  void last_into(const GpuTex& out, const shaders::Variant& v, const GpuTex& source,
                 const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                 const PassUniforms& u) const;
  void last_pieces(const GpuTex& out, std::span<const ScissorPiece> pieces, const GpuTex& source,
                   const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                   const PassUniforms& u) const;
  // The same for a last pass reading more than three aux textures.
  void last_many(const GpuTex& out, const shaders::Variant& v, const GpuTex& source,
                 std::span<const GpuTex* const> aux, const PassUniforms& u) const;
  void give(GpuTex t) const { e.release_target(std::move(t)); }
  void give(std::optional<GpuTex>& t) const {
    if (t) e.release_target(std::move(*t));
    t.reset();
  }
  // A copy of the source into a new target: the edit then changes nothing.
  GpuTex copy() const;
  // One pass per item (at least one): the first reads the source, each later
  // one the previous output, which then goes back to the pool.
  template <typename Items, typename Pass>
  GpuTex in_turn(const Items& items, Pass&& pass) const {
    auto it = std::begin(items);
    GpuTex cur = pass(*it, src);
    for (++it; it != std::end(items); ++it) {
      GpuTex next = pass(*it, cur);
      e.release_target(std::move(cur));
      cur = std::move(next);
    }
    return cur;
  }
};

// Passes that each change only a rectangle of the picture, one after the
// other: the first reads the source, each later one the result before it.
// Two targets take turns; before a pass its target is brought level with the
// latest result by copying the rectangle the other one changed last, so no
// pass has to run over the whole picture.
class LocalTurns {
 public:
  LocalTurns(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source)
      : e_(e), enc_(enc), src_(source) {}
  LocalTurns(const LocalTurns&) = delete;
  LocalTurns& operator=(const LocalTurns&) = delete;
  ~LocalTurns();

  // What the next pass reads.
  const GpuTex& from() const { return cur_ ? *cur_ : src_; }
  // Runs one pass inside `area` (clipped to the picture); it must leave
  // every texel outside `area` as from() has it.
  void pass(std::string_view name, std::string_view body, const GpuTex* aux1, const GpuTex* aux2,
            const GpuTex* aux3, const PassUniforms& u, const gpu::PixelRect& area);
  // One turn recorded by `draw` into the target it is given, reading the
  // texture it is given (from()); it must change nothing outside `area`.
  using TurnDraw = std::function<void(const GpuTex& target, const GpuTex& from)>;
  void pass_drawn(const TurnDraw& draw, const gpu::PixelRect& area);
  // Passes that all read from() and change rectangles apart from each other
  // and from what the others read, drawn as one turn.
  struct Draw {
    std::string_view name, body;
    const GpuTex* aux1 = nullptr;
    const GpuTex* aux2 = nullptr;
    PassUniforms u;
    gpu::PixelRect area;
  };
  void side_by_side(std::span<const Draw> draws);
  // The same as the last turn, drawn with the render's output pass into its
  // target when `closing` is given and takes it (lib/joined_pass.h): what
  // take() then gives is not the result.
  bool side_by_side_closing(std::span<const Draw> draws, ClosingPass* closing);
  // The last result (none when no pass ran); the spare target goes back to
  // the pool.
  std::optional<GpuTex> take();

 private:
  // The spare target brought level with from(), to be drawn into.
  const GpuTex& level_spare();

  Engine& e_;
  gpu::CommandEncoder& enc_;
  const GpuTex& src_;
  std::optional<GpuTex> cur_, spare_;
  gpu::PixelRect changed_;  // where cur_ differs from spare_
};

// The parts of a w x h picture outside every rectangle, as rectangles.
std::vector<gpu::PixelRect> outside(std::span<const gpu::PixelRect> rects, uint32_t w, uint32_t h);

// Draws that change rectangles apart from each other, all reading the
// source, into a new target whose other texels are copied from the source:
// what a draw writes is not copied first.
GpuTex draw_apart(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                  std::span<const LocalTurns::Draw> draws);

// The same draws recorded in one render pass, each in its own scissor
// rectangle with its own uniforms and textures: one pass's fixed cost for
// all of them.
GpuTex draw_apart_together(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                           std::span<const LocalTurns::Draw> draws);
// Draws apart from each other, all reading `source`, into `target` in one
// render pass.
void record_draws_together(Engine& e, gpu::CommandEncoder& enc, const GpuTex& target,
                           const GpuTex& source, std::span<const LocalTurns::Draw> draws);

// The pixels within `radius` of `centre` (pixel units, texel centres at
// +0.5), with a texel to spare on each side.
gpu::PixelRect disc_area(float cx, float cy, float radius, uint32_t w, uint32_t h);

// The pixels whose centres lie in the uv box [x0, x1] x [y0, y1], with a
// texel to spare on each side.
gpu::PixelRect uv_area(float x0, float y0, float x1, float y1, uint32_t w, uint32_t h);

// wide_blur of the source weighted by the mask as "p_premul" weighs it
// (mode 0 the mask, 1 its complement), made while shrinking.
GpuTex premul_wide_blur(const Chain& c, const GpuTex& mask, float mode, float radius);
// Its step, for the source.
BlurStep premul_step(const Chain& c, const GpuTex& mask, float mode);

// The source weighted as premul_step weighs it, shrunk by f as
// step_wide_blur shrinks it where that takes one pass (none where it takes
// two, or blurs run at full size): premul_wide_blur of a radius of that
// shrink is wide_blur_of_copy of it, and a wider blur may start from it.
std::optional<GpuTex> premul_copy(const Chain& c, const GpuTex& mask, float mode, uint32_t f);

Chain make_chain(Engine& e, gpu::CommandEncoder& enc, const GpuTex& src, const Edit& edit,
                 const RenderInputs& in);

// size = (w, h, 1 / w, 1 / h), everything else 0.
PassUniforms sized(uint32_t w, uint32_t h);
const GpuTex* map_of(const RenderInputs& in, Aux kind);

std::optional<GpuTex> run_body(Chain& c);
std::optional<GpuTex> run_mystical(Chain& c);
std::optional<GpuTex> run_starlight(Chain& c);
std::optional<GpuTex> run_glow(Chain& c);
std::optional<GpuTex> run_neon(Chain& c);
std::optional<GpuTex> run_blur(Chain& c);
std::optional<GpuTex> run_match(Chain& c);
std::optional<GpuTex> run_clone(Chain& c);

}  // namespace quenlory::special
