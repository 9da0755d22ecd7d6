// Studio light's matte areas: a block map of the matte read back once and
// kept per matte and size, turned into the boxes of its groups.
#include "special/studio_areas.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

#include "engine/half_float.h"
#include "engine/readback.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "special/chain_kit.h"
#include "special/kept_reads.h"
#include "special/portrait.h"
#include "special/scissor_pieces.h"

namespace quenlory::special {

namespace {

// Works out which rectangles of the picture the studio light has to draw, and keeps two kinds of
// GPU readback between renders. matte_areas turns the matte into flags for blocks of pixels,
// cell_boxes groups the flagged blocks, banded trims the groups, and the result is scaled back to
// pixels. read_area carries such rectangles over to a texture of another size, and
// step_wide_blur_near limits a blur's shrunk copy to what they need. The kept results are per
// thread and tied to the identity of the textures they came from.
constexpr uint32_t kBlock = 32, kBand = 2;

thread_local KeptReads<std::vector<gpu::PixelRect>> kept_areas;

// Weak pointers tell the maps apart without keeping them alive.
struct KeptStats {
  std::weak_ptr<const void> depth, matte;
  std::array<float, 2> values;
};
thread_local std::deque<KeptStats> kept_stats;

// Equal when both share one owner. This works on expired pointers too, and needs no lock.
bool same(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Edges are half-open: boxes at x 0 and x 4, each 4 wide, touch but do not overlap.
bool overlap(const gpu::PixelRect& a, const gpu::PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// An empty rectangle would still stretch the box to its corner, so merged drops those first.
gpu::PixelRect box_of(const gpu::PixelRect& a, const gpu::PixelRect& b) {
  const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const uint32_t x1 = std::max(a.x + a.width, b.x + b.width);
  const uint32_t y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

gpu::PixelRect bounding_box(std::span<const gpu::PixelRect> rects) {
  if (rects.empty()) return {};
  gpu::PixelRect box = rects[0];
  for (const gpu::PixelRect& r : rects.subspan(1)) box = box_of(box, r);
  return box;
}

std::vector<gpu::PixelRect> merged(std::vector<gpu::PixelRect> rects) {
  std::erase_if(rects, [](const gpu::PixelRect& r) { return r.width == 0 || r.height == 0; });
  // A grown box can hit one already passed, so the scan restarts after every merge. {0,0,4,4} and
  // {3,3,4,4} become {0,0,7,7}, which now overlaps {0,5,2,2} although neither part did. Each merge
  // removes one rectangle, so the loop ends.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < rects.size() && !again; ++i)
      for (size_t j = i + 1; j < rects.size(); ++j)
        if (overlap(rects[i], rects[j])) {
          rects[i] = box_of(rects[i], rects[j]);
          rects.erase(rects.begin() + std::ptrdiff_t(j));
          again = true;
          break;
        }
  }
  return rects;
}

// Flood fill with an explicit stack; cells must hold w * h entries.
std::vector<gpu::PixelRect> cell_boxes(std::span<const uint8_t> cells, uint32_t w, uint32_t h) {
  std::vector<uint8_t> seen(size_t(w) * h, 0);
  std::vector<gpu::PixelRect> boxes;
  std::vector<std::pair<uint32_t, uint32_t>> todo;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (!cells[size_t(y) * w + x] || seen[size_t(y) * w + x]) continue;
      uint32_t x0 = x, y0 = y, x1 = x, y1 = y;
      seen[size_t(y) * w + x] = 1;
      todo.push_back({x, y});
      while (!todo.empty()) {
        const auto [cx, cy] = todo.back();
        todo.pop_back();
        x0 = std::min(x0, cx), y0 = std::min(y0, cy), x1 = std::max(x1, cx), y1 = std::max(y1, cy);
        for (uint32_t ny = cy ? cy - 1 : 0; ny <= std::min(cy + 1, h - 1); ++ny)
          for (uint32_t nx = cx ? cx - 1 : 0; nx <= std::min(cx + 1, w - 1); ++nx) {
            const size_t i = size_t(ny) * w + nx;
            if (cells[i] && !seen[i]) {
              // Marked when pushed, not when popped, so that no cell is stacked twice.
              seen[i] = 1;
              todo.push_back({nx, ny});
            }
          }
      }
      boxes.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
  // Separate groups can still have overlapping boxes, as when one lies in the bend of another.
  return merged(std::move(boxes));
}

// band must be above 0, or the row loop never advances.
std::vector<gpu::PixelRect> banded(std::span<const uint8_t> cells, uint32_t w,
                                   std::span<const gpu::PixelRect> boxes, uint32_t band) {
  std::vector<gpu::PixelRect> out;
  for (const gpu::PixelRect& b : boxes)
    for (uint32_t y0 = b.y; y0 < b.y + b.height; y0 += band) {
      const uint32_t y1 = std::min(y0 + band, b.y + b.height);
      // Starts inverted: with no set cell lx stays at the box's right edge, above hx, and the band
      // is dropped.
      uint32_t lx = b.x + b.width, hx = 0, ly = y1, hy = 0;
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = b.x; x < b.x + b.width; ++x)
          if (cells[size_t(y) * w + x])
            lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
      if (lx <= hx) out.push_back({lx, ly, hx - lx + 1, hy - ly + 1});
    }
  return out;
}

gpu::PixelRect read_area(const gpu::PixelRect& area, uint32_t W, uint32_t H, float lo_x, float lo_y,
                         uint32_t w, uint32_t h) {
  // From 0.5 up the clamp range shrinks to a point or inverts, which std::clamp does not allow, so
  // the whole texture is returned.
  if (!(lo_x < 0.5f && lo_y < 0.5f)) return {0, 0, w, h};
  // Covers both the plain and the clamped samples. Pixels 0 to 9 of 100 with lo 0.1 have centres
  // 0.005 to 0.095, all clamped to 0.1, so the span is 0.005 to 0.1.
  const auto span = [](uint32_t a, uint32_t n, uint32_t size, float lo) {
    const float first = (float(a) + 0.5f) / float(size), last = (float(a + n) - 0.5f) / float(size);
    const float c0 = std::clamp(first, lo, 1 - lo), c1 = std::clamp(last, lo, 1 - lo);
    return std::pair{std::min(first, c0), std::max(last, c1)};
  };
  const auto [x0, x1] = span(area.x, area.width, W, lo_x);
  const auto [y0, y1] = span(area.y, area.height, H, lo_y);
  return uv_area(x0, y0, x1, y1, w, h);
}

std::optional<std::vector<gpu::PixelRect>> matte_areas(Engine& e, gpu::CommandEncoder& enc,
                                                       const GpuTex& matte, uint32_t W,
                                                       uint32_t H) {
  if (const auto* kept = kept_areas.find(matte, W, H)) return *kept;
  e.queue.submit(enc.finish());
  GpuTex near = near_blocks(e, enc, matte, W, H, kBlock, 0, 0, NearOf::Value);
  const uint32_t bw = near.width, bh = near.height;
  const auto cells = flag_cells(e, enc, near, 0);
  e.release_target(std::move(near));
  // A failed read is not kept, so the next call tries again.
  if (!cells) return std::nullopt;
  // Bands of a few blocks follow the figure's outline: the light pass, the
  // dearest, then draws little beside it.
  std::vector<gpu::PixelRect> areas =
      tile_rects(banded(*cells, bw, cell_boxes(*cells, bw, bh), kBand), kBlock, W, H);
  // An empty list is kept as well: it means no block was flagged, unlike the nullopt of a failed
  // read.
  kept_areas.keep(matte, W, H, 0, areas);
  return areas;
}

std::optional<std::array<float, 2>> subject_depth_values(Engine& e, gpu::CommandEncoder& enc,
                                                         const GpuTex& depth, const GpuTex& matte) {
  const std::weak_ptr<const void> dk = depth.texture.identity(), mk = matte.texture.identity();
  std::erase_if(kept_stats,
                [](const KeptStats& k) { return k.depth.expired() || k.matte.expired(); });
  for (const KeptStats& k : kept_stats)
    if (same(k.depth, dk) && same(k.matte, mk)) return k.values;

  GpuTex st = subject_depth(e, enc, depth, matte);
  e.queue.submit(enc.finish());
  auto bytes = readback::read_texture(e.device, e.queue, st, 8);
  e.release_target(std::move(st));
  if (!bytes.ok() || bytes->size() != 8) return std::nullopt;
  // i is a byte offset, low byte first: bytes 0x00, 0x3C give 0x3C00, which is 1.0. Offsets 0 and
  // 2 are the first two channels.
  const auto half = [&](size_t i) {
    return half_float::to_f32(uint16_t((*bytes)[i] | ((*bytes)[i + 1] << 8)));
  };
  const std::array<float, 2> values{half(0), half(2)};
  // Newest first, so the cut to four drops the oldest entry; a hit does not move its entry
  // forward.
  kept_stats.push_front({dk, mk, values});
  if (kept_stats.size() > 4) kept_stats.resize(4);
  return values;
}

GpuTex step_wide_blur_near(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                           const BlurStep& step, float radius,
                           std::span<const gpu::PixelRect> need) {
  const uint32_t f = wide_shrink(radius);
  if (!f || e.full_size_blurs || box_shrink_apart(source, f))
    return step_wide_blur(e, enc, source, step, radius);
  // The copy as step_wide_blur makes it in one pass: each texel the mean of
  // the step over the f x f pixels around the one it stands for.
  const uint32_t sw = std::max(source.width / f, 1u), sh = std::max(source.height / f, 1u);
  PassUniforms u = step.u;
  u.p1 = {float(f), float(source.width) / float(sw), float(source.height) / float(sh), 0};
  // The blur's reach in texels of the copy, with the reduced road's shrink
  // and bilinear reads to spare.
  const uint32_t reach = uint32_t(std::ceil(3 * radius / float(f))) + 8;
  std::vector<gpu::PixelRect> areas;
  uint64_t covered = 0;
  for (const gpu::PixelRect& r : need) {
    // Starts round down and ends round up: with f 4, pixels 10 to 14 become copy texels 2 to 3,
    // before the reach is added.
    const uint32_t x0 = r.x / f, y0 = r.y / f;
    const uint32_t x1 = std::min((r.x + r.width + f - 1) / f + reach, sw);
    const uint32_t y1 = std::min((r.y + r.height + f - 1) / f + reach, sh);
    const uint32_t ax = x0 > reach ? x0 - reach : 0, ay = y0 > reach ? y0 - reach : 0;
    // Rectangles may run past the source's edge; one wholly outside the copy would make the
    // unsigned width wrap, so it is skipped.
    if (x1 > ax && y1 > ay) areas.push_back({ax, ay, x1 - ax, y1 - ay});
  }
  // Merged before counting, so that shared texels are neither counted nor drawn twice.
  areas = merged(std::move(areas));
  for (const gpu::PixelRect& r : areas) covered += uint64_t(r.width) * r.height;
  const shaders::Variant v = shaders::variant(step.down_pass, step.body, {step.down});
  GpuTex small = e.acquire_target(sw, sh, gpu::TextureFormat::Rgba16Float);
  // Above four fifths of the copy a single full pass is used; in a 100 x 100 copy that starts at
  // 8001 texels.
  if (covered * 5 > uint64_t(sw) * sh * 4)
    e.run_pass(enc, v.pass, v.text, small, source, step.aux1, step.aux2, nullptr, u);
  else {
    std::vector<ScissorPiece> pieces;
    for (const gpu::PixelRect& r : areas) pieces.push_back({v.pass, v.text, r});
    draw_pieces(e, enc, pieces, small, source, step.aux1, step.aux2, nullptr, u);
  }
  GpuTex out = wide_blur_of_copy(e, enc, small, f, radius);
  e.release_target(std::move(small));
  return out;
}

}  // namespace quenlory::special
