// The twist blur: 32 taps on an arc, then 32 on a 31st of it to fill the
// gaps; where the subject is kept whole, and inside the still centre,
// nothing is turned, so the first pass is drawn only where the last one
// reads it and the last one copies the picture inside the subject. Which
// blocks keep the subject whole is read back once per map.
#include "special/blur_twist.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/shaders.h"
#include "special/kept_reads.h"
#include "special/scissor_pieces.h"

namespace quenlory::special {

namespace {
constexpr float kSecondShare = 0.032258064f;  // 1 / 31

// Blocks of a picture's size whose every pixel keeps a subject map whole.
thread_local KeptReads<std::vector<uint8_t>> kept_inside;
}  // namespace

// The render's commands so far are sent first, so a map made in this
// render is read as made.
std::optional<std::vector<uint8_t>> inside_blocks(const Chain& c, const GpuTex& subject) {
  if (const auto* kept = kept_inside.find(subject, c.w, c.h)) return *kept;
  c.e.queue.submit(c.enc.finish());
  GpuTex blocks = twist_hold(c, subject, 0);
  auto cells = flag_cells(c.e, c.enc, blocks, 0);
  c.give(std::move(blocks));
  if (cells) kept_inside.keep(subject, c.w, c.h, 0, *cells);
  return cells;
}

std::vector<gpu::PixelRect> band_runs(const std::vector<uint8_t>& cells, uint32_t bw, uint32_t bh,
                                      uint32_t band, bool all, uint32_t W, uint32_t H) {
  std::vector<gpu::PixelRect> out, open;
  std::vector<uint8_t> on(bw);
  for (uint32_t y = 0; y < bh; y += band) {
    const uint32_t rows = std::min(band, bh - y);
    for (uint32_t x = 0; x < bw; ++x) {
      bool any = false, every = true;
      for (uint32_t k = 0; k < rows; ++k) {
        const bool set = cells[size_t(y + k) * bw + x] != 0;
        any = any || set;
        every = every && set;
      }
      on[x] = all ? every : any;
    }
    std::vector<gpu::PixelRect> row;
    for (uint32_t x = 0; x < bw;) {
      if (!on[x]) {
        ++x;
        continue;
      }
      const uint32_t x0 = x;
      while (x < bw && on[x]) ++x;
      row.push_back({x0, y, x - x0, rows});
    }
    std::vector<gpu::PixelRect> next;
    for (gpu::PixelRect r : row) {
      auto it = std::find_if(open.begin(), open.end(), [&](const gpu::PixelRect& o) {
        return o.x == r.x && o.width == r.width;
      });
      if (it != open.end()) {
        r = {it->x, it->y, it->width, it->height + rows};
        open.erase(it);
      }
      next.push_back(r);
    }
    out.insert(out.end(), open.begin(), open.end());
    open = std::move(next);
  }
  out.insert(out.end(), open.begin(), open.end());
  for (gpu::PixelRect& r : out) {
    const uint32_t x0 = r.x * kHoldBlock, y0 = r.y * kHoldBlock;
    r = {x0, y0, std::min((r.x + r.width) * kHoldBlock, W) - x0,
         std::min((r.y + r.height) * kHoldBlock, H) - y0};
  }
  return out;
}

GpuTex twist_hold(const Chain& c, const GpuTex& subject, float reach) {
  PassUniforms u = sized((c.w + kHoldBlock - 1) / kHoldBlock, (c.h + kHoldBlock - 1) / kHoldBlock);
  u.p0 = {reach, float(c.w), float(c.h), 0};
  return c.draw("c_twist_hold", uint32_t(u.size[0]), uint32_t(u.size[1]), subject, nullptr, nullptr,
                nullptr, u);
}

std::vector<uint8_t> twist_held(const std::vector<uint8_t>& inside, uint32_t bw, uint32_t bh,
                                uint32_t W, uint32_t H, float reach, std::array<float, 2> centre,
                                float still) {
  const int n = int(std::ceil(reach / float(kHoldBlock)));
  const double cx = double(centre[0]) * W, cy = double(centre[1]) * H;
  std::vector<uint8_t> held(size_t(bw) * bh);
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const double x0 = std::clamp(double(bx) * kHoldBlock - reach, 0.0, double(W) - 1);
      const double x1 = std::clamp(double(bx) * kHoldBlock + 15 + reach, 0.0, double(W) - 1);
      const double y0 = std::clamp(double(by) * kHoldBlock - reach, 0.0, double(H) - 1);
      const double y1 = std::clamp(double(by) * kHoldBlock + 15 + reach, 0.0, double(H) - 1);
      const double fx = std::max(std::fabs(x0 + 0.5 - cx), std::fabs(x1 + 0.5 - cx));
      const double fy = std::max(std::fabs(y0 + 0.5 - cy), std::fabs(y1 + 0.5 - cy));
      bool h = std::hypot(fx, fy) < double(still) - 1;
      for (int y = int(by) - n; !h && y <= int(by) + n; ++y) {
        bool all = true;
        for (int x = int(bx) - n; all && x <= int(bx) + n; ++x)
          all = inside[size_t(std::clamp(y, 0, int(bh) - 1)) * bw +
                       size_t(std::clamp(x, 0, int(bw) - 1))] != 0;
        if (!all) break;
        if (y == int(by) + n) h = true;
      }
      held[size_t(by) * bw + bx] = h;
    }
  return held;
}
GpuTex twist_blur(const Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                  const GpuTex* subject, std::array<float, 2> centre, float focus,
                  bool everywhere) {
  PassUniforms u = c.base;
  u.p0 = {centre[0], centre[1], c.a, focus};
  u.p1[0] = 1;
  const std::string_view body = shaders::body("c_blur_twist");
  const shaders::Variant keep = shaders::variant("c_blur_twist", body, {"BLUR_KEEP"});
  const shaders::Variant kept = shaders::variant("c_blur_twist", body, {"BLUR_KEPT"});
  std::optional<std::vector<uint8_t>> inside;
  std::vector<uint8_t> held;
  const uint32_t bw = (c.w + kHoldBlock - 1) / kHoldBlock, bh = (c.h + kHoldBlock - 1) / kHoldBlock;
  if (subject && !everywhere) {
    // The last pass's taps lie within |d| a / 4 / 31 of the pixel, |d| its
    // distance from the centre; its bilinear reads a texel and a half on.
    float far = 0;
    for (float x : {0.0f, 1.0f})
      for (float y : {0.0f, 1.0f})
        far = std::max(far, std::hypot((x - centre[0]) * float(c.w), (y - centre[1]) * float(c.h)));
    const float reach = std::ceil(far * std::fabs(c.a) * 0.25f * kSecondShare + 2);
    // Within half the focus share of the long side nothing turns.
    const float still = 0.5f * focus * c.L;
    if (std::isfinite(reach) && reach < float(std::max(c.w, c.h)))
      inside = inside_blocks(c, *subject);
    if (inside)
      held =
          twist_held(*inside, bw, bh, c.w, c.h, reach, centre, std::isfinite(still) ? still : 0.0f);
  }
  GpuTex first = c.e.acquire_target(c.w, c.h, kF16);
  if (inside) {
    std::vector<ScissorPiece> pieces;
    for (uint8_t& h : held) h = !h;
    for (const gpu::PixelRect& r : band_runs(held, bw, bh, kBand, false, c.w, c.h))
      pieces.push_back({"c_blur_twist", body, r});
    draw_pieces(c.e, c.enc, pieces, first, base, nullptr, nullptr, nullptr, u);
  } else {
    c.e.run_pass(c.enc, "c_blur_twist", body, first, base, nullptr, nullptr, nullptr, u);
  }
  u.p1[0] = kSecondShare;
  GpuTex out = c.e.acquire_target(c.w, c.h, kF16);
  if (inside) {
    // Inside the subject the picture as "c_blur_keep" keeps it.
    std::vector<ScissorPiece> pieces;
    for (const gpu::PixelRect& r : band_runs(*inside, bw, bh, kBand, true, c.w, c.h))
      pieces.push_back({kept.pass, kept.text, r});
    std::vector<uint8_t> outside_subject = *inside;
    for (uint8_t& k : outside_subject) k = !k;
    for (const gpu::PixelRect& r : band_runs(outside_subject, bw, bh, kBand, false, c.w, c.h))
      pieces.push_back({keep.pass, keep.text, r});
    c.last_pieces(out, pieces, first, &base, &c.src, subject, u);
    c.give(spent);
  } else if (subject) {
    c.last_into(out, keep, first, &base, &c.src, subject, u);
    c.give(spent);
  } else {
    c.give(spent);
    c.last_into(out, {"c_blur_twist", body}, first, nullptr, nullptr, nullptr, u);
  }
  c.give(std::move(first));
  return out;
}

}  // namespace quenlory::special
