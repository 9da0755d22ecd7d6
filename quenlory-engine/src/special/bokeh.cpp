// The depth-of-field chain: a sharp background with the subject's place
// filled, a circle of confusion from depth, a shaped gather on a reduced
// copy and the blend back behind the subject.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "special/bokeh.h"
#include "special/bokeh_areas.h"
#include "special/chain_kit.h"
#include "special/kept_from_maps.h"
#include "special/kept_reads.h"
#include "special/portrait.h"
#include "special/studio_areas.h"

namespace quenlory::special {

namespace {
constexpr uint32_t kGatherBlock = 16;
// What the gather and its clean-up read many times a texel: llvmpipe filters
// full floats faster than half floats.
constexpr auto kF32 = gpu::TextureFormat::Rgba32Float;
}  // namespace

GpuTex pack_for_gather(Engine& e, gpu::CommandEncoder& enc, const GpuTex& sharp,
                       const GpuTex& coc) {
  GpuTex out = e.acquire_target(sharp.width, sharp.height, kF32);
  e.run_pass(enc, "p_bokeh_pack", shaders::body("p_bokeh_pack"), out, sharp, &coc, nullptr, nullptr,
             sized(sharp.width, sharp.height));
  return out;
}

shaders::Variant gather_pass(bool near, bool packed, int shape, bool grid) {
  std::vector<std::string_view> on;
  if (near) on.push_back("P_GATHER_NEAR");
  if (packed) on.push_back("P_GATHER_PACKED");
  if (grid) on.push_back("GATHER_GRID");
  const std::string shaped = "GATHER_SHAPE " + std::to_string(std::clamp(shape, 0, 3));
  on.push_back(shaped);
  return shaders::variant("p_gather", shaders::body("p_gather"), on);
}

namespace {
// "p_bokeh_shrink" with the switch, when given, and the reach for sigma
// compiled in, so that its loops unroll.
shaders::Variant shrink_pass(std::string_view on, float sigma) {
  const std::string reach =
      "SHRINK_RF " + std::to_string(int(std::ceil(2.4f * std::max(sigma, 0.5f))));
  std::vector<std::string_view> defs = {reach};
  if (!on.empty()) defs.push_back(on);
  return shaders::variant("p_bokeh_shrink", shaders::body("p_bokeh_shrink"), defs);
}

// shrink_blurred's second pass, down, from the first.
GpuTex shrink_down(Engine& e, gpu::CommandEncoder& enc, GpuTex across, PassUniforms u, uint32_t w,
                   uint32_t h) {
  u.size = sized(w, h).size;
  const shaders::Variant down = shrink_pass("P_SHRINK_DOWN", u.p0[2]);
  GpuTex out = e.acquire_target(w, h, kF16);
  e.run_pass(enc, down.pass, down.text, out, across, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(across));
  return out;
}

PassUniforms shrink_uniforms(const GpuTex& from, float sigma, uint32_t w, uint32_t h) {
  PassUniforms u = sized(w, from.height);
  u.p0 = {float(from.width) / float(w), float(from.height) / float(h), sigma, 0};
  return u;
}

// The texels of the first pass, w wide, whose reads of the picture may
// touch `r` (its pixels), a texel to spare on each side.
gpu::PixelRect across_reading(const gpu::PixelRect& r, float fx, float sigma, uint32_t w) {
  const float rf = std::ceil(2.4f * std::max(sigma, 0.5f));
  // Texel x reads the picture from floor((x + 0.5) fx - 0.5) - rf to rf + 1 past it.
  const float lo = std::floor((float(r.x) - rf - 1 + 0.5f) / fx - 0.5f) - 1;
  const float hi = std::ceil((float(r.x + r.width) + rf + 0.5f) / fx + 0.5f) + 1;
  const uint32_t x0 = uint32_t(std::clamp(lo, 0.0f, float(w)));
  const uint32_t x1 = uint32_t(std::clamp(hi, 0.0f, float(w)));
  return {x0, r.y, x1 - x0, r.height};
}

// The texels of the first pass, w wide, every one of whose reads of the
// picture lies in `r` (its pixels); none when there are none.
std::optional<gpu::PixelRect> across_within(const gpu::PixelRect& r, float fx, float sigma,
                                            uint32_t w) {
  const int rf = int(std::ceil(2.4f * std::max(sigma, 0.5f)));
  // Texel x reads the picture from floor((x + 0.5) fx - 0.5) - rf to rf + 1 past it.
  const auto first = [&](uint32_t x) { return int(std::floor((float(x) + 0.5f) * fx - 0.5f)); };
  uint32_t x0 = w, x1 = 0;
  for (uint32_t x = 0; x < w; ++x)
    if (first(x) - rf >= int(r.x) && first(x) + rf + 1 < int(r.x + r.width))
      x0 = std::min(x0, x), x1 = x + 1;
  if (x0 >= x1) return std::nullopt;
  return gpu::PixelRect{x0, r.y, x1 - x0, r.height};
}

// How a coarser grid of n texels maps onto one of m along an axis, (scale,
// offset) of uv: their first and last texel centres meet, so that both read
// alike towards the picture's edges.
std::array<float, 2> grid_onto(uint32_t n, uint32_t m) {
  if (n < 2 || m < 2) return {1, 0};
  const float a = float(m - 1) * float(n) / (float(m) * float(n - 1));
  return {a, 0.5f / float(m) - a * 0.5f / float(n)};
}

// The rectangle two rectangles share; none when they share nothing.
std::optional<gpu::PixelRect> overlap(const gpu::PixelRect& a, const gpu::PixelRect& b) {
  const uint32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const uint32_t x1 = std::min(a.x + a.width, b.x + b.width);
  const uint32_t y1 = std::min(a.y + a.height, b.y + b.height);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  return gpu::PixelRect{x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

GpuTex shrink_blurred(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from, float sigma,
                      uint32_t w, uint32_t h) {
  const PassUniforms u = shrink_uniforms(from, sigma, w, h);
  GpuTex across = e.acquire_target(w, from.height, kF16);
  const shaders::Variant plain = shrink_pass({}, sigma);
  e.run_pass(enc, plain.pass, plain.text, across, from, nullptr, nullptr, nullptr, u);
  return shrink_down(e, enc, std::move(across), u, w, h);
}

GpuTex shrink_premul_blurred(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from,
                             const GpuTex& matte, const GpuTex& wide, const Rects* near,
                             float sigma, uint32_t w, uint32_t h, const Rects* covered) {
  const PassUniforms u = shrink_uniforms(from, sigma, w, h);
  const shaders::Variant premul = shrink_pass("P_SHRINK_PREMUL", sigma);
  GpuTex across = e.acquire_target(w, from.height, kF16);
  if (near) {
    Rects reading;
    for (const gpu::PixelRect& r : *near) reading.push_back(across_reading(r, u.p0[0], sigma, w));
    reading = merged(std::move(reading));
    const shaders::Variant opaque = shrink_pass("P_SHRINK_OPAQUE", sigma);
    std::vector<ScissorPiece> pieces;
    if (covered) {
      // Texels all of whose taps weigh 0 are 0: they are left to the clear.
      Rects zero;
      for (const gpu::PixelRect& r : *covered)
        if (std::optional<gpu::PixelRect> t = across_within(r, u.p0[0], sigma, w))
          zero.push_back(*t);
      for (const gpu::PixelRect& r : reading)
        for (const gpu::PixelRect& o : outside(zero, w, from.height))
          if (std::optional<gpu::PixelRect> both = overlap(r, o))
            pieces.push_back({premul.pass, premul.text, *both});
      for (const gpu::PixelRect& r : outside(reading, w, from.height))
        pieces.push_back({opaque.pass, opaque.text, r});
    } else {
      pieces = inside_and_out(reading, w, from.height, premul, opaque);
    }
    draw_pieces(e, enc, pieces, across, from, &matte, &wide, nullptr, u,
                std::array<float, 4>{0, 0, 0, 0});
  } else {
    e.run_pass(enc, premul.pass, premul.text, across, from, &matte, &wide, nullptr, u);
  }
  return shrink_down(e, enc, std::move(across), u, w, h);
}

namespace {
// wide_blur of a map that is 0 outside `area` (its texels, when known),
// made only where it may be above 0 when its road allows it; `area` becomes
// the result's, none when the blur ran everywhere.
GpuTex matte_blur(Engine& e, gpu::CommandEncoder& enc, const GpuTex& map, float radius,
                  std::optional<Rects>& area) {
  if (area && wide_shrink(radius) == 0) {
    Rects grown;
    if (std::optional<GpuTex> out = gauss_within(e, enc, map, radius, *area, grown)) {
      area = std::move(grown);
      return std::move(*out);
    }
  }
  area.reset();
  return wide_blur(e, enc, map, radius);
}

// The area matte_blur gives its result, without drawing it.
void matte_blur_area(const Engine& e, const GpuTex& map, float radius, std::optional<Rects>& area) {
  if (area && wide_shrink(radius) == 0)
    if (std::optional<Rects> grown = gauss_within_area(e, radius, *area, map.width, map.height)) {
      area = std::move(grown);
      return;
    }
  area.reset();
}

// A texture of one render: the chain's own, given back to the pool once
// read, or a share of one the engine keeps across renders.
struct Held {
  std::optional<GpuTex> tex;
  bool kept = false;

  const GpuTex& operator*() const { return *tex; }
  const GpuTex* operator->() const { return &*tex; }
  const GpuTex* get() const { return tex ? &*tex : nullptr; }
  explicit operator bool() const { return tex.has_value(); }
  void give(const Chain& c) {
    if (!kept) c.give(tex);
    tex.reset();
  }
};

// The length of a kept texture's name, which its key begins with: a newer
// texture of the name and maps takes the older one's place.
constexpr size_t kKeptName = 8;

// What a kept texture follows from besides its maps: its name, the sizes
// and lengths it was made with, and the road.
std::vector<uint8_t> kept_key(const Engine& e, const char (&name)[kKeptName + 1],
                              std::initializer_list<float> values) {
  std::vector<uint8_t> key(name, name + kKeptName);
  const auto add = [&](float x) {
    uint8_t b[sizeof x];
    std::memcpy(b, &x, sizeof x);
    key.insert(key.end(), b, b + sizeof x);
  };
  add(e.full_size_blurs ? 1.0f : 0.0f);
  for (const float x : values) add(x);
  return key;
}

// The texture kept for the maps and key, else made by `make`, and kept when
// `keep`. The matte, depth map and sizes alone decide these textures: a
// drag of the sliders takes them from the render before.
template <typename Make>
Held kept_or_made(const Chain& c, bool keep, std::initializer_list<const GpuTex*> maps,
                  std::vector<uint8_t> key, Make&& make) {
  Held out;
  if (keep)
    if (std::optional<GpuTex> k = kept_from_maps(c.e, maps, key)) {
      out.tex = std::move(*k);
      out.kept = true;
      return out;
    }
  GpuTex made = make();
  if (!keep) {
    out.tex = std::move(made);
    return out;
  }
  out.tex = made.share();
  out.kept = true;
  keep_from_maps_replacing(c.e, maps, std::move(key), kKeptName, std::move(made));
  return out;
}

// premul_pass mode 2 of the picture, its weight worked out only near the
// matte (`near`, pixels): elsewhere the matte and its wide blur are 0 and
// the weight 1.
GpuTex premul_near(const Chain& c, const GpuTex& MF, const GpuTex& MW, const Rects& near) {
  PassUniforms u = sized(c.w, c.h);
  u.p0[0] = 2;
  u.flags[2] = 1;
  GpuTex out = c.e.acquire_target(c.w, c.h, kF16);
  const shaders::Variant premul{"p_premul", shaders::body("p_premul")};
  const shaders::Variant opaque{"p_bokeh_opaque", shaders::body("p_bokeh_opaque")};
  draw_pieces(c.e, c.enc, inside_and_out(near, c.w, c.h, premul, opaque), out, c.src, &MF, &MW,
              nullptr, u);
  return out;
}

thread_local KeptReads<Rects> kept_covered;

// The pixels of the blocks (`block` pixels a side) whose shortfall of the
// matte below 1 is 0 in `near` (near_blocks of the feathered matte), as
// bands of four block rows cut into the runs of blocks 0 in every row; read
// back once per matte, size, block and feather and kept while the matte
// lives. None when the read fails.
std::optional<Rects> covered_pixels(const Chain& c, const GpuTex& M, const GpuTex& near,
                                    uint32_t block, float feather) {
  const int use = int(std::lround(feather * 1000)) * 64 + int(block / kGatherBlock);
  if (const Rects* kept = kept_covered.find(M, c.w, c.h, use)) return *kept;
  const std::optional<std::vector<uint8_t>> cells = flag_cells(c.e, c.enc, near, 0);
  if (!cells) return std::nullopt;
  constexpr uint32_t kBand = 4;
  const uint32_t bw = near.width, bh = near.height;
  Rects runs;
  for (uint32_t y0 = 0; y0 < bh; y0 += kBand) {
    const uint32_t y1 = std::min(y0 + kBand, bh);
    const auto zero = [&](uint32_t x) {
      for (uint32_t y = y0; y < y1; ++y)
        if ((*cells)[size_t(y) * bw + x]) return false;
      return true;
    };
    for (uint32_t x = 0; x < bw;) {
      if (!zero(x)) {
        ++x;
        continue;
      }
      uint32_t end = x + 1;
      while (end < bw && zero(end)) ++end;
      runs.push_back({x, y0, end - x, y1 - y0});
      x = end;
    }
  }
  Rects px = tile_rects(runs, block, c.w, c.h);
  kept_covered.keep(M, c.w, c.h, use, px);
  return px;
}
}  // namespace

GpuTex run_bokeh(Chain& c, const GpuTex* M, const GpuTex* D, bool everywhere) {
  const ParamMap& p = c.params();
  const uint32_t W = c.w, H = c.h;
  const float L = c.L;
  const float R = 0.024f * L * c.a;
  const float edge = params::pct(p, "edge", 30);
  const float f = edge * edge * 0.004f * L;
  const uint32_t k = bokeh_reduction(R);
  const uint32_t Wr = (W + k - 1) / k, Hr = (H + k - 1) / k;
  const uint32_t W4 = (W + 3) / 4, H4 = (H + 3) / 4;
  // Every road but the one that runs everywhere keeps what follows from the
  // maps alone.
  const bool keep = !everywhere;

  // The sharp background at the reduced size: the picture blurred by k / 2
  // and sampled at the reduced grid. Except on the full-size road, the blur
  // runs only where it is sampled, and the fill's wide blur reads that
  // reduced copy.
  const bool reduced = k > 1 && !c.e.full_size_blurs;
  // On the reduced road the bokeh, blurred over 17 reduced pixels or more,
  // is gathered on a grid a pixel a texel coarser still, from the same
  // background and circle of confusion.
  const uint32_t kg = reduced ? std::min(k + 1, 8u) : k;
  const uint32_t Wg = (W + kg - 1) / kg, Hg = (H + kg - 1) / kg;
  const bool grid = Wg != Wr || Hg != Hr;
  Held MF;
  // Where the subject covers everything that reads a gathered texel (the
  // blend back, through the clean-up's taps), it is not gathered: blocks of
  // kGatherBlock texels from the feathered matte, made once it is.
  Held NEAR;
  const auto make_near = [&] {
    const float Rk = R / float(k);
    if (NEAR || !MF || everywhere || !(Rk >= 0.6f)) return;
    // A texel of the grid lies up to half a texel from where kg pixels a
    // texel would put it: one texel more of reach.
    const float reach = float(kg) * (std::ceil(0.1275f * R / float(kg)) + (grid ? 4 : 3));
    NEAR = kept_or_made(c, keep, {M},
                        kept_key(c.e, "bokehNB ", {f, float(W), float(H), float(kg), reach}), [&] {
                          return near_blocks(c.e, c.enc, *MF, W, H, kGatherBlock * kg, reach, reach,
                                             NearOf::BelowOne);
                        });
  };
  std::optional<GpuTex> SB;
  // On the reduced road with a matte: the shrunk background and its blur,
  // filled once the circle of confusion is made.
  std::optional<GpuTex> Ps, around;
  // Where the feathered matte may be above 0, in its texels; none when not
  // known (then every pass runs on the whole picture).
  std::optional<Rects> MF_area;
  if (M) {
    if (!everywhere) MF_area = matte_areas(c.e, c.enc, *M, M->width, M->height);
    std::optional<Rects> M_area = MF_area;
    const float fr = std::max(f * float(M->width) / float(W), 0.5f);
    if (f > 0.5f) matte_blur_area(c.e, *M, fr, MF_area);
    MF = kept_or_made(c, keep, {M}, kept_key(c.e, "bokehMF ", {f, float(W)}), [&] {
      return f > 0.5f ? matte_blur(c.e, c.enc, *M, fr, M_area)
                      : c.draw("copy", M->width, M->height, *M, nullptr, nullptr, nullptr, {});
    });
    const float wr = std::max((0.0016f * L + f) * float(MF->width) / float(W), 0.5f);
    std::optional<Rects> MW_area = MF_area;
    matte_blur_area(c.e, *MF, wr, MW_area);
    Held MW = kept_or_made(c, keep, {M}, kept_key(c.e, "bokehMW ", {f, float(W), L}), [&] {
      std::optional<Rects> area = MF_area;
      return matte_blur(c.e, c.enc, *MF, wr, area);
    });
    std::optional<Rects> near;
    if (MW_area) near = pixels_reading(*MW_area, MW->width, MW->height, W, H);
    if (reduced) {
      // The premultiplied picture is made only as the shrink reads it.
      // Where the subject covers the picture its weights are 0: the blocks
      // whose matte is 1 all the gather's skip reaches.
      make_near();
      std::optional<Rects> covered;
      if (NEAR && near) covered = covered_pixels(c, *M, *NEAR, kGatherBlock * kg, f);
      Ps = shrink_premul_blurred(c.e, c.enc, c.src, *MF, *MW, near ? &*near : nullptr,
                                 0.5f * float(k), Wr, Hr, covered ? &*covered : nullptr);
      MW.give(c);
      around = blur_any(c.e, c.enc, *Ps, 0.05f * L * float(Wr) / float(W));
    } else {
      GpuTex P = near ? premul_near(c, *MF, *MW, *near)
                      : premul_pass(c.e, c.enc, W, H, c.src, *MF, MW.get(), 2);
      MW.give(c);
      GpuTex Ps = k == 1 ? c.draw("copy", P, nullptr, nullptr, nullptr, {})
                         : c.e.gauss(c.enc, P, 0.5f * float(k));
      c.give(std::move(P));
      SB = fill_from_around(c.e, c.enc, Ps, Wr, Hr, 0.05f * L);
      c.give(std::move(Ps));
    }
  } else if (reduced) {
    SB = shrink_blurred(c.e, c.enc, c.src, 0.5f * float(k), Wr, Hr);
  } else {
    GpuTex G = c.e.gauss(c.enc, c.src, 0.5f * float(k));
    SB = c.draw("copy", Wr, Hr, G, nullptr, nullptr, nullptr, {});
    c.give(std::move(G));
  }

  // The blurred circle of confusion follows from the maps, the focus and the
  // largest blur alone: a drag of the brightness or the shape keeps it.
  const float focus = params::pct(p, "focus", 20), coc_sigma = std::max(0.03f * R, 0.5f);
  Held COCB = kept_or_made(
      c, keep, {M, D}, kept_key(c.e, "bokehCB ", {f, float(W), float(H), L, focus, coc_sigma}),
      [&] {
        Held ST, DF;
        if (M && D) {
          ST = kept_or_made(c, keep, {M, D}, kept_key(c.e, "bokehST ", {f, float(W)}),
                            [&] { return subject_depth(c.e, c.enc, *D, *MF); });
          DF = kept_or_made(
              c, keep, {M, D}, kept_key(c.e, "bokehDF ", {f, float(W), float(H), L}), [&] {
                GpuTex MB = wide_blur(c.e, c.enc, *MF,
                                      std::max(0.005f * L * float(MF->width) / float(W), 0.5f));
                GpuTex DP = premul_pass(c.e, c.enc, W4, H4, *D, *MF, &MB, 2);
                c.give(std::move(MB));
                GpuTex filled = fill_from_around(c.e, c.enc, DP, W4, H4, 0.0125f * L);
                c.give(std::move(DP));
                return filled;
              });
        }
        PassUniforms cu = sized(W4, H4);
        cu.p0 = {focus, D ? 1.0f : 0.0f, ST ? 1.0f : 0.0f, 0};
        GpuTex COC = c.draw("p_coc", W4, H4,
                            DF  ? *DF
                            : D ? *D
                                : c.src,
                            ST.get(), nullptr, nullptr, cu);
        DF.give(c);
        ST.give(c);
        GpuTex COCB = c.e.gauss(c.enc, COC, coc_sigma);
        c.give(std::move(COC));
        return COCB;
      });

  // The gather reads the circle of confusion with each tap's colour from
  // the background's alpha: bilinear samples of it sampled at the reduced
  // grid, a little softer than the blurred map's own, which the full-size
  // road reads. While the reduced grid is at least as fine as the map's.
  const bool packed = !c.e.full_size_blurs && Wr >= W4 && Hr >= H4;
  if (Ps) {
    // The fill writes the circle of confusion as the packing would.
    const shaders::Variant fill =
        packed ? shaders::variant("p_fill", shaders::body("p_fill"), {"FILL_AUX2_ALPHA"})
               : shaders::Variant{"p_fill", shaders::body("p_fill")};
    SB = c.e.acquire_target(Wr, Hr, kF32);
    c.e.run_pass(c.enc, fill.pass, fill.text, *SB, *Ps, &*around, COCB.get(), nullptr,
                 sized(Wr, Hr));
    c.give(around);
    c.give(Ps);
  } else if (packed) {
    GpuTex SBC = pack_for_gather(c.e, c.enc, *SB, *COCB);
    c.give(SB);
    SB = std::move(SBC);
  }

  PassUniforms gu = sized(Wr, Hr);
  gu.p0 = {R / float(k), params::pct(p, "brightness", 30),
           params::choice(p, "shape", {"round", "hexagon", "octagon", "ring"}, 0), 0};
  make_near();
  if (NEAR) gu.p1 = {float(kGatherBlock), 0, 0, 0};
  const std::array<float, 2> gx = grid_onto(Wg, Wr), gy = grid_onto(Hg, Hr);
  if (grid) gu.p2 = {gx[0], gy[0], gx[1], gy[1]};
  const shaders::Variant gather = gather_pass(bool(NEAR), packed, int(gu.p0[2]), grid);
  GpuTex G = c.e.acquire_target(Wg, Hg, kF32);
  c.e.run_pass(c.enc, gather.pass, gather.text, G, *SB, COCB.get(), NEAR.get(), nullptr, gu);
  NEAR.give(c);
  GpuTex GC = c.e.acquire_target(Wg, Hg, kF32);
  const shaders::Variant clean =
      grid ? shaders::variant("p_clean", shaders::body("p_clean"), {"CLEAN_GRID"})
           : shaders::Variant{"p_clean", shaders::body("p_clean")};
  c.e.run_pass(c.enc, clean.pass, clean.text, GC, G, COCB.get(), nullptr, nullptr, gu);
  c.give(std::move(G));
  COCB.give(c);

  PassUniforms bu = sized(W, H);
  bu.p0 = {R, float(k), 0, 0};
  bu.flags[2] = M ? 1.0f : 0.0f;
  // The grid read back at the picture's uv: the inverse of the grid's map.
  if (grid) bu.p1 = {1 / gx[0], 1 / gy[0], -gx[1] / gx[0], -gy[1] / gy[0]};
  GpuTex out = c.e.acquire_target(W, H, kF16);
  const std::string_view back_text = shaders::body("p_bokeh_back");
  const shaders::Variant back = grid ? shaders::variant("p_bokeh_back", back_text, {"BACK_GRID"})
                                     : shaders::Variant{"p_bokeh_back", back_text};
  if (MF_area) {
    // Where the matte is 0 the picture alone is mixed with the bokeh.
    const shaders::Variant bare =
        grid ? shaders::variant("p_bokeh_back", back_text, {"BACK_GRID", "P_BACK_BARE"})
             : shaders::variant("p_bokeh_back", back_text, {"P_BACK_BARE"});
    const Rects near = pixels_reading(*MF_area, MF->width, MF->height, W, H);
    c.last_pieces(out, inside_and_out(near, W, H, back, bare), c.src, &GC, &*SB, MF.get(), bu);
  } else {
    c.last_into(out, back, c.src, &GC, &*SB, MF.get(), bu);
  }
  c.give(std::move(GC));
  c.give(SB);
  MF.give(c);
  return out;
}

}  // namespace quenlory::special
