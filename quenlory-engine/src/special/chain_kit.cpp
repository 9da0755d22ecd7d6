// The shared values and small helpers of the special chains.
#include "special/chain_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "contract/tools.h"
#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/joined_pass.h"
#include "lib/many_pass.h"
#include "special/block_pass.h"

namespace quenlory::special {

// Derives the values a chain starts from, then draws its passes into pool targets whose release is
// left to the caller. A chain's final pass is first offered to the closing pass and runs on its
// own only when that declines. LocalTurns handles passes that change only part of a picture: two
// targets swap roles each turn, and a remembered rectangle says what the older one lacks. The
// functions after it draw separate rectangles into one target, copying only what no draw covers,
// turn float bounds into pixel rectangles and prepare mask-weighted blurs.
PassUniforms sized(uint32_t w, uint32_t h) {
  PassUniforms u;
  u.size = {float(w), float(h), 1.0f / float(std::max(w, 1u)), 1.0f / float(std::max(h, 1u))};
  return u;
}

// The pointer refers into in.maps, so it holds only as long as that entry does; null means the
// render has no such map.
const GpuTex* map_of(const RenderInputs& in, Aux kind) {
  auto it = in.maps.find(kind);
  return it == in.maps.end() ? nullptr : &it->second;
}

Chain make_chain(Engine& e, gpu::CommandEncoder& enc, const GpuTex& src, const Edit& edit,
                 const RenderInputs& in) {
  // The zeros and ones only fill the places up to base and are overwritten below; closing keeps
  // its null default, so final passes run on their own until a caller sets it.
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

GpuTex Chain::last(std::string_view pass, const GpuTex& source, const GpuTex* aux1,
                   const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& u) const {
  return last_of({pass, shaders::body(pass)}, source, aux1, aux2, aux3, u);
}

GpuTex Chain::last_of(const shaders::Variant& v, const GpuTex& source, const GpuTex* aux1,
                      const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& u) const {
  // The offer comes before the acquire, so no target is taken from the pool when the closing pass
  // draws the result.
  if (draw_closing(e, enc, closing, v.pass, v.text, source, aux1, aux2, aux3, u)) return {};
  GpuTex out = e.acquire_target(w, h, kF16);
  e.run_pass(enc, v.pass, v.text, out, source, aux1, aux2, aux3, u);
  return out;
}

void Chain::last_into(const GpuTex& out, const shaders::Variant& v, const GpuTex& source,
                      const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                      const PassUniforms& u) const {
  if (!draw_closing(e, enc, closing, v.pass, v.text, source, aux1, aux2, aux3, u))
    e.run_pass(enc, v.pass, v.text, out, source, aux1, aux2, aux3, u);
}

void Chain::last_pieces(const GpuTex& out, std::span<const ScissorPiece> pieces,
                        const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                        const GpuTex* aux3, const PassUniforms& u) const {
  if (!draw_closing_pieces(e, enc, closing, pieces, source, aux1, aux2, aux3, u))
    draw_pieces(e, enc, pieces, out, source, aux1, aux2, aux3, u);
}

void Chain::last_many(const GpuTex& out, const shaders::Variant& v, const GpuTex& source,
                      std::span<const GpuTex* const> aux, const PassUniforms& u) const {
  if (!draw_closing(e, enc, closing, v.pass, v.text, source, aux, u))
    run_pass_many(e, enc, v.pass, v.text, out, source, aux, u);
}

// Releases only what take() has not already moved out, so a LocalTurns dropped halfway still
// returns its targets.
LocalTurns::~LocalTurns() {
  if (cur_) e_.release_target(std::move(*cur_));
  if (spare_) e_.release_target(std::move(*spare_));
}

// The spare is one turn behind the latest result, so copying changed_ is enough once both targets
// exist. The first turn fills a new target from the source, the second fills another from the
// first result, and from the third on only the last changed rectangle is copied.
const GpuTex& LocalTurns::level_spare() {
  const GpuTex& in = from();
  const gpu::PixelRect whole{0, 0, in.width, in.height};
  if (!spare_) {
    spare_ = e_.acquire_target(in.width, in.height, in.format);
    enc_.copy_texture_to_texture(in.texture, spare_->texture, whole);
  } else {
    enc_.copy_texture_to_texture(in.texture, spare_->texture, changed_);
  }
  return *spare_;
}

void LocalTurns::pass(std::string_view name, std::string_view body, const GpuTex* aux1,
                      const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& u,
                      const gpu::PixelRect& area) {
  const GpuTex& out = level_spare();
  e_.run_pass_in(enc_, name, body, out, from(), aux1, aux2, aux3, u, area);
  // The swap has to follow the draw, since from() reads cur_. Afterwards the two targets differ
  // only inside area, which is what the next level_spare() relies on.
  std::swap(cur_, spare_);
  changed_ = area;
}

// The area is taken on the caller's word: a texel drawn outside it would be missing from the other
// target, and so from the next turn's result.
void LocalTurns::pass_drawn(const TurnDraw& draw, const gpu::PixelRect& area) {
  const GpuTex& out = level_spare();
  draw(out, from());
  std::swap(cur_, spare_);
  changed_ = area;
}

void LocalTurns::side_by_side(std::span<const Draw> draws) {
  if (draws.empty()) return;
  const GpuTex& out = level_spare();
  // The box starts inside out so that the first real area sets all four edges. Areas {10, 10, 20,
  // 20} and {50, 40, 10, 10} give {10, 10, 50, 40}.
  uint32_t x0 = out.width, y0 = out.height, x1 = 0, y1 = 0;
  for (const Draw& d : draws) {
    e_.run_pass_in(enc_, d.name, d.body, out, from(), d.aux1, d.aux2, nullptr, d.u, d.area);
    // An empty area changes nothing, and counting it would stretch the box to its corner.
    if (d.area.width == 0 || d.area.height == 0) continue;
    x0 = std::min(x0, d.area.x), y0 = std::min(y0, d.area.y);
    x1 = std::max(x1, d.area.x + d.area.width), y1 = std::max(y1, d.area.y + d.area.height);
  }
  std::swap(cur_, spare_);
  changed_ = {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// Neither cur_ nor changed_ moves here, so after false the caller can still hand the same draws to
// side_by_side().
bool LocalTurns::side_by_side_closing(std::span<const Draw> draws, ClosingPass* closing) {
  return draw_closing_draws(e_, enc_, closing, from(), draws);
}

std::optional<GpuTex> LocalTurns::take() {
  if (spare_) e_.release_target(std::move(*spare_));
  spare_.reset();
  std::optional<GpuTex> out = std::move(cur_);
  // A moved-from optional still counts as holding a value; without the reset the destructor would
  // release the target a second time.
  cur_.reset();
  return out;
}

// The picture cut at the rectangles' edges, free cells run together along
// rows, runs of the same columns together down them.
std::vector<gpu::PixelRect> outside(std::span<const gpu::PixelRect> rects, uint32_t w, uint32_t h) {
  // Every rectangle edge becomes a grid line, clipped to the picture. For a 10 x 10 picture and
  // {2, 3, 4, 5}, xs is 0, 2, 6, 10 and ys is 0, 3, 8, 10; the result is a full-width strip above,
  // one below and a piece on either side.
  std::vector<uint32_t> xs{0, w}, ys{0, h};
  for (const gpu::PixelRect& r : rects) {
    xs.insert(xs.end(), {std::min(r.x, w), std::min(r.x + r.width, w)});
    ys.insert(ys.end(), {std::min(r.y, h), std::min(r.y + r.height, h)});
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  // No edge runs through a grid cell, so testing its top left corner decides for the whole cell.
  const auto covered = [&](uint32_t x, uint32_t y) {
    return std::any_of(rects.begin(), rects.end(), [&](const gpu::PixelRect& r) {
      return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    });
  };
  std::vector<gpu::PixelRect> out, open;
  for (size_t j = 0; j + 1 < ys.size(); ++j) {
    std::vector<gpu::PixelRect> band;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      if (covered(xs[i], ys[j])) continue;
      if (!band.empty() && band.back().x + band.back().width == xs[i])
        band.back().width += xs[i + 1] - xs[i];
      else
        band.push_back({xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]});
    }
    std::vector<gpu::PixelRect> next;
    for (gpu::PixelRect& b : band) {
      // Only a piece with the same columns that ends exactly where this one starts can be
      // extended; anything else would not stay a rectangle.
      auto same = std::find_if(open.begin(), open.end(), [&](const gpu::PixelRect& o) {
        return o.x == b.x && o.width == b.width && o.y + o.height == b.y;
      });
      if (same != open.end()) {
        b.y = same->y;
        b.height += same->height;
        // The piece lives on in the taller one, so it must leave open or it would be output twice.
        open.erase(same);
      }
      next.push_back(b);
    }
    // What is left in open found no continuation in this band and is final.
    out.insert(out.end(), open.begin(), open.end());
    open = std::move(next);
  }
  out.insert(out.end(), open.begin(), open.end());
  return out;
}

namespace {
// A new target holding the source outside every draw's area.
GpuTex copied_outside(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                      std::span<const LocalTurns::Draw> draws) {
  // The draws' areas are not filled here, so each draw has to write every texel of its own.
  GpuTex out = e.acquire_target(source.width, source.height, source.format);
  std::vector<gpu::PixelRect> areas;
  for (const LocalTurns::Draw& d : draws) areas.push_back(d.area);
  for (const gpu::PixelRect& r : outside(areas, source.width, source.height))
    enc.copy_texture_to_texture(source.texture, out.texture, r);
  return out;
}
}  // namespace

GpuTex draw_apart(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                  std::span<const LocalTurns::Draw> draws) {
  GpuTex out = copied_outside(e, enc, source, draws);
  for (const LocalTurns::Draw& d : draws)
    e.run_pass_in(enc, d.name, d.body, out, source, d.aux1, d.aux2, nullptr, d.u, d.area);
  return out;
}

void record_draws_together(Engine& e, gpu::CommandEncoder& enc, const GpuTex& target,
                           const GpuTex& source, std::span<const LocalTurns::Draw> draws) {
  uint32_t x0 = target.width, y0 = target.height, x1 = 0, y1 = 0;
  std::vector<gpu::BindGroup> groups;
  for (const LocalTurns::Draw& d : draws) {
    // Groups are made for empty areas too, so that groups[i] belongs to draws[i] in the second
    // loop.
    groups.push_back(pass_group(e, d.name, source, d.aux1, d.aux2, nullptr, d.u, nullptr));
    if (d.area.width == 0 || d.area.height == 0) continue;
    x0 = std::min(x0, d.area.x), y0 = std::min(y0, d.area.y);
    x1 = std::max(x1, d.area.x + d.area.width), y1 = std::max(y1, d.area.y + d.area.height);
  }
  // Also covers an empty list, which keeps draws[0] below from being read when there is none.
  if (x1 <= x0 || y1 <= y0) return;
  gpu::RenderPass pass = enc.begin_render_pass({std::string(draws[0].name),
                                                &target.view,
                                                {0, 0, 0, 0},
                                                true,
                                                gpu::PixelRect{x0, y0, x1 - x0, y1 - y0}});
  for (size_t i = 0; i < draws.size(); ++i) {
    const LocalTurns::Draw& d = draws[i];
    if (d.area.width == 0 || d.area.height == 0) continue;
    auto p = e.pipeline(d.name, d.body, target.format);
    // A draw without a pipeline is skipped and the others are still recorded.
    if (!p.ok()) continue;
    pass.set_pipeline(**p);
    pass.set_bind_group(0, groups[i]);
    pass.set_scissor_rect(d.area);
    pass.draw(3, 1);
  }
  pass.end();
}

GpuTex draw_apart_together(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                           std::span<const LocalTurns::Draw> draws) {
  GpuTex out = copied_outside(e, enc, source, draws);
  record_draws_together(e, enc, out, source, draws);
  return out;
}

gpu::PixelRect uv_area(float x0, float y0, float x1, float y1, uint32_t w, uint32_t h) {
  // NaN or infinity cannot be turned into a pixel index, so the whole picture is used, which
  // leaves no pixel out.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return {0, 0, w, h};
  // Pixel i has its centre at (i + 0.5) / n.
  const auto lo = [](float v, uint32_t n) {
    // The clamp comes before the conversion because a negative float has no defined uint32_t
    // value. With n = 100, 0.25 gives floor(24.5) - 1 = 23.
    return uint32_t(std::clamp(std::floor(v * float(n) - 0.5f) - 1, 0.0f, float(n)));
  };
  const auto hi = [](float v, uint32_t n) {
    // This end is exclusive. With n = 100, 0.5 gives ceil(49.5) + 2 = 52, so the last pixel is 51,
    // while the last centre inside is that of pixel 49.
    return uint32_t(std::clamp(std::ceil(v * float(n) - 0.5f) + 2, 0.0f, float(n)));
  };
  const uint32_t ax = lo(x0, w), ay = lo(y0, h), bx = hi(x1, w), by = hi(y1, h);
  return {ax, ay, bx > ax ? bx - ax : 0, by > ay ? by - ay : 0};
}

gpu::PixelRect disc_area(float cx, float cy, float radius, uint32_t w, uint32_t h) {
  // Written as a negation so that a NaN radius also takes the whole picture, as a negative one
  // does.
  if (!(radius >= 0)) return {0, 0, w, h};
  return uv_area((cx - radius) / float(w), (cy - radius) / float(h), (cx + radius) / float(w),
                 (cy + radius) / float(h), w, h);
}

BlurStep premul_step(const Chain& c, const GpuTex& mask, float mode) {
  // The step keeps a pointer to the mask, which must therefore outlive it.
  BlurStep step{"p_premul", "p_premul_down", shaders::body("p_premul"), "PREMUL_DOWN", &mask};
  step.u = c.base;
  step.u.p0[0] = mode;
  step.u.flags[2] = 1;
  return step;
}

GpuTex premul_wide_blur(const Chain& c, const GpuTex& mask, float mode, float radius) {
  return step_wide_blur(c.e, c.enc, c.src, premul_step(c, mask, mode), radius);
}

std::optional<GpuTex> premul_copy(const Chain& c, const GpuTex& mask, float mode, uint32_t f) {
  if (f < 2 || c.e.full_size_blurs || box_shrink_apart(c.src, f)) return std::nullopt;
  const BlurStep step = premul_step(c, mask, mode);
  const shaders::Variant v = shaders::variant(step.down_pass, step.body, {step.down});
  const uint32_t sw = std::max(c.w / f, 1u), sh = std::max(c.h / f, 1u);
  PassUniforms u = step.u;
  // The true ratios are passed beside f because the division rounds down: a width of 1001 with f =
  // 4 gives 250 texels of 4.004 pixels each.
  u.p1 = {float(f), float(c.w) / float(sw), float(c.h) / float(sh), 0};
  GpuTex small = c.e.acquire_target(sw, sh, kF16);
  c.e.run_pass(c.enc, v.pass, v.text, small, c.src, step.aux1, step.aux2, nullptr, u);
  return small;
}

GpuTex Chain::copy() const { return draw("copy", src, nullptr, nullptr, nullptr, {}); }

}  // namespace quenlory::special
