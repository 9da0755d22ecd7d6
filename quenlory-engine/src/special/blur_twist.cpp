// The twist blur: 32 taps on an arc, then 32 on a 31st of it to fill the
// gaps; where the subject is kept whole, and inside the still centre,
// nothing is turned, so the first pass is drawn only where the last one
// reads it and the last one copies the picture inside the subject, reading
// no map where the subject keeps none of the picture. Which blocks keep the
// subject whole, and which none of it, is read back once per map.
#include "special/blur_twist.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/shaders.h"
#include "special/kept_reads.h"
#include "special/scissor_pieces.h"

namespace quenlory::special {

namespace {
constexpr float kSecondShare = 0.032258064f;  // 1 / 31

// Blocks of a picture's size whose every pixel keeps a subject map whole,
// and those where none keeps any of the picture.
thread_local KeptReads<SubjectBlocks> kept_blocks;
}  // namespace

// The render's commands so far are sent first, so a map made in this
// render is read as made.
std::optional<SubjectBlocks> subject_blocks(const Chain& c, const GpuTex& subject) {
  if (const auto* kept = kept_blocks.find(subject, c.w, c.h)) return *kept;
  c.e.queue.submit(c.enc.finish());
  GpuTex blocks = twist_hold(c, subject, 0);
  auto inside = flag_cells(c.e, c.enc, blocks, 0);
  auto clear = inside ? flag_cells(c.e, c.enc, blocks, 1) : std::nullopt;
  c.give(std::move(blocks));
  if (!clear) return std::nullopt;
  SubjectBlocks out{std::move(*inside), std::move(*clear)};
  kept_blocks.keep(subject, c.w, c.h, 0, out);
  return out;
}

std::optional<std::vector<uint8_t>> inside_blocks(const Chain& c, const GpuTex& subject) {
  auto blocks = subject_blocks(c, subject);
  if (!blocks) return std::nullopt;
  return std::move(blocks->inside);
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
std::vector<uint8_t> twist_taps(uint32_t W, uint32_t H, float amount, std::array<float, 2> centre,
                                float focus, bool defined) {
  const uint32_t bw = (W + kHoldBlock - 1) / kHoldBlock, bh = (H + kHoldBlock - 1) / kHoldBlock;
  std::vector<uint8_t> out(size_t(bw) * bh, uint8_t(kTwistTaps.size() - 1));
  if (defined) return out;
  const double cx = double(centre[0]) * W, cy = double(centre[1]) * H;
  const double L = std::max(W, H), lo = 0.5 * double(focus);
  const double turn = 0.5 * std::fabs(double(amount)) * double(kSecondShare);
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      // The arc grows with the distance from the centre: the block's
      // farthest pixel has the longest.
      const double x0 = double(bx) * kHoldBlock + 0.5, y0 = double(by) * kHoldBlock + 0.5;
      const double x1 = std::min(x0 + kHoldBlock - 1, double(W) - 0.5);
      const double y1 = std::min(y0 + kHoldBlock - 1, double(H) - 0.5);
      const double r = std::hypot(std::max(std::fabs(x0 - cx), std::fabs(x1 - cx)),
                                  std::max(std::fabs(y0 - cy), std::fabs(y1 - cy)));
      const double t = std::clamp((r / L - lo) / 0.4, 0.0, 1.0);
      // A margin for the shader's float rounding.
      const double arc = turn * t * t * (3 - 2 * t) * r * 1.01 + 0.01;
      size_t k = 0;
      while (k + 1 < kTwistTaps.size() && !(arc / (kTwistTaps[k] - 1) <= kTapGap)) ++k;
      out[size_t(by) * bw + bx] = uint8_t(k);
    }
  // A band's column takes the most taps of its rows, so that the pieces of
  // the taps' variants, cut in bands, never meet.
  for (uint32_t y = 0; y < bh; y += kBand)
    for (uint32_t x = 0; x < bw; ++x) {
      uint8_t most = 0;
      for (uint32_t k = y; k < std::min(y + kBand, bh); ++k) most = std::max(most, out[k * bw + x]);
      for (uint32_t k = y; k < std::min(y + kBand, bh); ++k) out[k * bw + x] = most;
    }
  return out;
}

namespace {
// The twist pass with `switches`, for each count of taps.
std::array<shaders::Variant, kTwistTaps.size()> tap_variants(
    std::initializer_list<std::string_view> switches) {
  const std::string_view body = shaders::body("c_blur_twist");
  std::array<shaders::Variant, kTwistTaps.size()> out;
  for (size_t k = 0; k < kTwistTaps.size(); ++k) {
    std::vector<std::string_view> all(switches);
    const std::string taps = "TWIST_TAPS " + std::to_string(kTwistTaps[k]);
    if (kTwistTaps[k] != 32) all.push_back(taps);
    out[k] = all.empty() ? shaders::Variant{"c_blur_twist", body}
                         : shaders::variant("c_blur_twist", body, all);
  }
  return out;
}

// 1 where every block of the band's column (`band` block rows) is set.
std::vector<uint8_t> band_whole(const std::vector<uint8_t>& cells, uint32_t bw, uint32_t bh,
                                uint32_t band) {
  std::vector<uint8_t> out(cells.size());
  for (uint32_t y = 0; y < bh; y += band)
    for (uint32_t x = 0; x < bw; ++x) {
      const uint32_t end = std::min(y + band, bh);
      bool every = true;
      for (uint32_t k = y; k < end; ++k) every = every && cells[size_t(k) * bw + x] != 0;
      for (uint32_t k = y; k < end; ++k) out[size_t(k) * bw + x] = every;
    }
  return out;
}

// Pieces over the blocks set in `drawn`, each with the variant of its
// blocks' taps.
void tap_pieces(std::vector<ScissorPiece>& pieces, const std::vector<uint8_t>& drawn,
                const std::vector<uint8_t>& taps,
                const std::array<shaders::Variant, kTwistTaps.size()>& variants, const Chain& c,
                uint32_t bw, uint32_t bh) {
  for (size_t k = 0; k < kTwistTaps.size(); ++k) {
    std::vector<uint8_t> cells(drawn.size());
    bool any = false;
    for (size_t i = 0; i < cells.size(); ++i) {
      cells[i] = drawn[i] && taps[i] == k;
      any = any || cells[i];
    }
    if (!any) continue;
    for (const gpu::PixelRect& r : band_runs(cells, bw, bh, kBand, false, c.w, c.h))
      pieces.push_back({variants[k].pass, variants[k].text, r});
  }
}
}  // namespace

GpuTex twist_blur(const Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                  const GpuTex* subject, std::array<float, 2> centre, float focus,
                  bool everywhere) {
  PassUniforms u = c.base;
  u.p0 = {centre[0], centre[1], c.a, focus};
  u.p1[0] = 1;
  const auto plain = tap_variants({});
  const auto keep = tap_variants({"BLUR_KEEP"});
  const auto clear = tap_variants({"BLUR_KEEP", "BLUR_CLEAR"});
  const shaders::Variant kept =
      shaders::variant("c_blur_twist", shaders::body("c_blur_twist"), {"BLUR_KEPT"});
  std::optional<SubjectBlocks> blocks;
  const std::vector<uint8_t>* inside = nullptr;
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
      blocks = subject_blocks(c, *subject);
    if (blocks) inside = &blocks->inside;
    if (inside)
      held =
          twist_held(*inside, bw, bh, c.w, c.h, reach, centre, std::isfinite(still) ? still : 0.0f);
  }
  const std::vector<uint8_t> taps = twist_taps(c.w, c.h, c.a, centre, focus, c.e.full_size_blurs);
  const std::vector<uint8_t> all(size_t(bw) * bh, 1);

  GpuTex first = c.e.acquire_target(c.w, c.h, kF16);
  std::vector<ScissorPiece> pieces;
  if (inside) {
    for (uint8_t& h : held) h = !h;
    for (const gpu::PixelRect& r : band_runs(held, bw, bh, kBand, false, c.w, c.h))
      pieces.push_back({plain.back().pass, plain.back().text, r});
    draw_pieces(c.e, c.enc, pieces, first, base, nullptr, nullptr, nullptr, u);
  } else {
    c.e.run_pass(c.enc, plain.back().pass, plain.back().text, first, base, nullptr, nullptr,
                 nullptr, u);
  }
  u.p1[0] = kSecondShare;
  GpuTex out = c.e.acquire_target(c.w, c.h, kF16);
  pieces.clear();
  if (inside) {
    // Inside the subject the picture as "c_blur_keep" keeps it; band
    // columns clear of it leave the map unread.
    for (const gpu::PixelRect& r : band_runs(*inside, bw, bh, kBand, true, c.w, c.h))
      pieces.push_back({kept.pass, kept.text, r});
    const std::vector<uint8_t> whole = band_whole(*inside, bw, bh, kBand);
    const std::vector<uint8_t> bare = band_whole(blocks->clear, bw, bh, kBand);
    std::vector<uint8_t> edge(whole.size());
    for (size_t i = 0; i < edge.size(); ++i) edge[i] = !whole[i] && !bare[i];
    tap_pieces(pieces, bare, taps, clear, c, bw, bh);
    tap_pieces(pieces, edge, taps, keep, c, bw, bh);
  } else {
    tap_pieces(pieces, all, taps, subject ? keep : plain, c, bw, bh);
  }
  if (subject) {
    c.last_pieces(out, pieces, first, &base, &c.src, subject, u);
    c.give(spent);
  } else {
    c.give(spent);
    c.last_pieces(out, pieces, first, nullptr, nullptr, nullptr, u);
  }
  c.give(std::move(first));
  return out;
}

}  // namespace quenlory::special
