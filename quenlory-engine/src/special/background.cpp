// Background replacement: the matte refined along the photo's edges and by
// the user's strokes, the subject's edge colours cleaned, and a colour, a
// placed picture or nothing behind it.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/brush.h"
#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "engine/tool_uniforms.h"
#include "lib/guide_areas.h"
#include "lib/guide_bands.h"
#include "lib/joined_pass.h"
#include "lib/many_pass.h"
#include "special/bokeh_areas.h"
#include "special/chain_kit.h"
#include "special/kept_from_maps.h"
#include "special/portrait.h"
#include "special/premul_pair.h"
#include "special/studio_areas.h"
#include "special/tile_boxes.h"

namespace quenlory::special {

namespace {
std::optional<GpuTex> stroke_matte(Chain& c, const std::vector<Stroke>& strokes) {
  if (strokes.empty()) return std::nullopt;
  GpuTex raster = c.e.upload_brush_mask(strokes, c.w, c.h);
  return wide_blur(c.e, c.enc, raster,
                   std::max(0.002f * c.L * float(raster.width) / float(c.w), 0.5f));
}
// The matte with its strokes and softened copy, one pixel a texel.
GpuTex packed_masks(Chain& c, const GpuTex& MR, bool feather, float soft,
                    const std::vector<Stroke>& refine, const std::vector<Stroke>& keep) {
  std::optional<GpuTex> MS;
  if (feather) MS = wide_blur(c.e, c.enc, MR, soft);
  std::optional<GpuTex> A = stroke_matte(c, refine), K = stroke_matte(c, keep);
  PassUniforms pu = sized(c.w, c.h);
  pu.flags[0] = A ? 1.0f : 0.0f;
  pu.flags[1] = K ? 1.0f : 0.0f;
  GpuTex PK = c.draw("p_bg_pack", MR, A ? &*A : nullptr, K ? &*K : nullptr, MS ? &*MS : &MR, pu);
  c.give(A);
  c.give(K);
  c.give(MS);
  return PK;
}

// The reach of p_bg_soft's blur by sigma.
int soft_reach(float sigma) { return int(std::ceil(2.4f * std::max(sigma, 0.5f))); }

// Whether p_bg_soft's blur by sigma reads the matte's band flags: they reach
// as far.
bool soft_banded(float sigma, const std::optional<GuideBands>& bands) {
  return bands && soft_reach(sigma) + 1 <= bands->reach;
}

// Pieces of `inside` on the runs of `cells`' set tiles (kBandTile pixels of
// the W x H picture, one byte a tile) and of `outside`, when given, on the
// rest, in texels of a w x h target whose tiles are tw texels wide.
std::vector<ScissorPiece> tile_pieces(std::span<const uint8_t> cells, uint32_t W, uint32_t H,
                                      uint32_t tw, uint32_t w, uint32_t h,
                                      const shaders::Variant& inside,
                                      const shaders::Variant* outside = nullptr) {
  const uint32_t gw = (W + kBandTile - 1) / kBandTile, gh = (H + kBandTile - 1) / kBandTile;
  std::vector<ScissorPiece> out;
  for (const gpu::PixelRect& r : tile_runs(cells, gw, gh, true, tw, kBandTile, w, h))
    out.push_back({inside.pass, inside.text, r});
  if (outside)
    for (const gpu::PixelRect& r : tile_runs(cells, gw, gh, false, tw, kBandTile, w, h))
      out.push_back({outside->pass, outside->text, r});
  return out;
}

// The matte and its blur by sigma, two pixels a texel ("p_bg_soft"); with
// the matte's band flags no neighbours are read where it is flat that far.
// Beside the tiles `apart` sets (one byte a tile of the flags) the flags are
// 0: there the pairs are the matte's own values, drawn without the blur,
// unless `apart_only`: then the pairs are drawn only in those tiles, and the
// rows the blur down reads beside them (with the flags only).
GpuTex soft_pairs(Chain& c, const GpuTex& MR, float sigma, const std::optional<GuideBands>& bands,
                  const std::vector<uint8_t>* apart, bool apart_only) {
  const std::string_view body = shaders::body("p_bg_soft");
  const int rf = soft_reach(sigma);
  const GpuTex* flags = soft_banded(sigma, bands) ? &bands->tex : nullptr;
  const shaders::Variant across =
      flags ? shaders::variant("p_bg_soft", body, {"SOFT_ACROSS", "BAND_FLAGS"})
            : shaders::variant("p_bg_soft", body, {"SOFT_ACROSS"});
  const shaders::Variant down = flags ? shaders::variant("p_bg_soft", body, {"BAND_FLAGS"})
                                      : shaders::Variant{"p_bg_soft", body};
  PassUniforms u = sized(c.w, c.h);
  u.p0[0] = sigma;
  u.p2 = {0, 0, 1, 0};
  u.p3 = {float(kBandTile / 2), float(kBandTile), 0, 0};
  const uint32_t hw = (c.w + 1) / 2, t = kBandTile / 2;
  GpuTex h = c.e.acquire_target(hw, c.h, kF16);
  GpuTex out = c.e.acquire_target(hw, c.h, kF16);
  if (flags && apart) {
    if (apart_only) {
      const uint32_t gw = (c.w + kBandTile - 1) / kBandTile, gh = (c.h + kBandTile - 1) / kBandTile;
      const std::vector<uint8_t> rows =
          dilated_cells(*apart, gw, gh, 0, (uint32_t(rf) + kBandTile - 1) / kBandTile);
      draw_pieces(c.e, c.enc, tile_pieces(rows, c.w, c.h, t, hw, c.h, across), h, MR, flags,
                  nullptr, nullptr, u);
      draw_pieces(c.e, c.enc, tile_pieces(*apart, c.w, c.h, t, hw, c.h, down), out, h, flags,
                  nullptr, nullptr, u);
      c.give(std::move(h));
      return out;
    }
    const shaders::Variant flat_across =
        shaders::variant("p_bg_soft", body, {"SOFT_ACROSS", "SOFT_FLAT"});
    const shaders::Variant flat_down = shaders::variant("p_bg_soft", body, {"SOFT_FLAT"});
    draw_pieces(c.e, c.enc, tile_pieces(*apart, c.w, c.h, t, hw, c.h, across, &flat_across), h, MR,
                flags, nullptr, nullptr, u);
    draw_pieces(c.e, c.enc, tile_pieces(*apart, c.w, c.h, t, hw, c.h, down, &flat_down), out, h,
                flags, nullptr, nullptr, u);
  } else {
    c.e.run_pass(c.enc, across.pass, across.text, h, MR, flags, nullptr, nullptr, u);
    c.e.run_pass(c.enc, down.pass, down.text, out, h, flags, nullptr, nullptr, u);
  }
  c.give(std::move(h));
  return out;
}

// The background picture covering the frame, blurred by bgBlur; a wide blur
// may bring it back reduced.
GpuTex placed_picture(Chain& c, const GpuTex& picture) {
  const ParamMap& p = c.params();
  PassUniforms iu = sized(c.w, c.h);
  iu.p0 = {params::num(p, "imgX"), params::num(p, "imgY"),
           std::max(params::num(p, "imgScale", 100), 1.0f), 0};
  iu.p1 = {float(picture.width), float(picture.height), 0, 0};
  const float blur = params::pct(p, "bgBlur");
  const float radius = 0.03f * c.L * blur * blur;
  const uint32_t shrink = blur > 0 && !c.e.full_size_blurs ? wide_shrink(radius) : 0;
  if (shrink > 1) {
    // A wide blur reads only its shrunk copy: the picture is placed straight
    // into that copy, with no full-size picture written.
    const uint32_t sw = std::max(c.w / shrink, 1u), sh = std::max(c.h / shrink, 1u);
    const std::string box_f = "PLACE_F " + std::to_string(shrink);
    const shaders::Variant box =
        shaders::variant("p_bg_place", shaders::body("p_bg_place"), {"PLACE_BOX", box_f});
    PassUniforms bu = iu;
    bu.p2 = {float(shrink), float(c.w) / float(sw), float(c.h) / float(sh), 0};
    GpuTex small = c.e.acquire_target(sw, sh, kF16);
    c.e.run_pass(c.enc, box.pass, box.text, small, picture, nullptr, nullptr, nullptr, bu);
    GpuTex out = wide_blur_of_copy(c.e, c.enc, small, shrink, radius);
    c.give(std::move(small));
    return out;
  }
  GpuTex img = c.draw("p_bg_place", picture, nullptr, nullptr, nullptr, iu);
  if (!(blur > 0)) return img;
  GpuTex out = wide_blur(c.e, c.enc, img, radius);
  c.give(std::move(img));
  return out;
}
}  // namespace

GpuTex run_background(Chain& c, const GpuTex& M, bool everywhere) {
  const ParamMap& p = c.params();
  const uint32_t W = c.w, H = c.h;
  const float L = c.L;

  // The band flags of the matte's guided filter follow from the matte and
  // the size alone: kept on the engine for the next render with that matte
  // (a slider drag), not given back to the pool.
  const float guide_r = 0.004f * L;
  std::optional<GuideBands> bands;
  const int reach = guided_bands_reach(c.e, W, H, guide_r);
  if (reach) {
    std::vector<uint8_t> key = {'b', 'g', 'b', 'a', 'n', 'd', 's'};
    for (uint32_t v : {W, H})
      for (int i = 0; i < 32; i += 8) key.push_back(uint8_t(v >> i));
    std::optional<GpuTex> kept = kept_from_maps(c.e, {&M}, key);
    if (!kept) {
      kept = guided_bands(c.e, c.enc, M, W, H, guide_r);
      keep_from_maps(c.e, {&M}, std::move(key), kept->share());
    }
    bands = GuideBands{std::move(*kept), reach};
  }
  // Where the flags are 0 the refined matte is the matte itself: the filter
  // is drawn only around its edges, unless they cover most of the picture.
  std::optional<std::vector<gpu::PixelRect>> boxes;
  if (bands) boxes = tile_boxes(c.e, c.enc, M, bands->tex, 0, kBandTile, W, H, reach);
  if (boxes && boxes_cover_most(*boxes, W, H)) boxes.reset();
  // The filter itself is drawn near the tiles its rebuild's flag is set in.
  std::optional<std::vector<uint8_t>> cells;
  if (boxes) cells = tile_cells(c.e, c.enc, M, bands->tex, 3, W, H, reach);
  GpuTex MR = !bands ? c.e.guided_map(c.enc, M, c.src, guide_r, 0.0002f)
              : cells
                  ? guided_map_in_tiles(c.e, c.enc, M, c.src, guide_r, 0.0002f, bands->tex, *cells)
                  : guided_map_with_bands(c.e, c.enc, M, c.src, guide_r, 0.0002f, bands->tex);
  const float f = params::pct(p, "feather", 10);

  const std::string_view mode_text = params::text(p, "mode");
  const auto pic = c.in.pictures.find(std::string(params::text(p, "asset")));
  const float mode = mode_text == "transparent"                           ? 0
                     : mode_text == "image" && pic != c.in.pictures.end() ? 2
                                                                          : 1;
  const float match = params::pct(p, "match");
  // The subject's and the old background's narrow blurs, their copies made
  // by one pass where they shrink alike, and the old background's wide blur
  // for matching light from the narrow one's copy where it has one.
  const float near = 0.006f * L, narrow = 0.008f * L, wide = 0.08f * L;
  const uint32_t nf = wide_shrink(narrow);
  auto pair = wide_shrink(near) == nf ? premul_pair(c, MR, nf) : std::nullopt;
  GpuTex FGB = pair ? wide_blur_of_copy(c.e, c.enc, pair->first, nf, near)
                    : premul_wide_blur(c, MR, 0, near);
  std::optional<GpuTex> BGM, bg_copy;
  if (pair) {
    c.give(std::move(pair->first));
    bg_copy = std::move(pair->second);
  } else if (mode == 2 && match > 0) {
    bg_copy = premul_copy(c, MR, 1, nf);
  }
  GpuTex BGB = bg_copy ? wide_blur_of_copy(c.e, c.enc, *bg_copy, nf, narrow)
                       : premul_wide_blur(c, MR, 1, narrow);
  if (mode == 2 && match > 0)
    BGM = bg_copy ? wide_blur(c.e, c.enc, *bg_copy, wide * float(bg_copy->width) / float(W))
                  : premul_wide_blur(c, MR, 1, wide);
  c.give(bg_copy);

  std::vector<Stroke> refine, keep;
  for (Stroke s : strokes_param(p, "refine")) {
    const bool erase = s.erase.value_or(false);
    s.erase.reset();
    (erase ? keep : refine).push_back(std::move(s));
  }
  const float soft = std::max(0.01f * L * f * float(MR.width) / float(W), 0.5f);
  // Without strokes a narrow feather is blurred two pixels a texel, and the
  // matte pass reads it beside the matte.
  const bool pairs =
      f > 0 && refine.empty() && keep.empty() && soft <= 10 && c.e.blur_factor(soft) == 1;
  // Beside the tiles whose flags of the softened copy's blur are set the
  // refined matte is the matte's own 0 or 1, and so is its softened copy
  // where that follows the flags; while `edge` leaves the matte at 0 and 1
  // the cut-out is the picture there, whatever the blurred colours say. When
  // the softened copy follows the flags the matte pass reads the refined
  // matte there, and the pairs are drawn only in those tiles.
  std::optional<std::vector<uint8_t>> apart;
  if (pairs && boxes && !everywhere) apart = tile_cells(c.e, c.enc, M, bands->tex, 2, W, H, reach);
  const std::vector<uint8_t>* flat_apart = apart ? &*apart : nullptr;
  const bool flat_cut =
      pairs && flat_apart && std::fabs(params::pct(p, "edge")) <= 0.8f && mode != 2;
  const bool flat_matte = flat_cut && soft_banded(soft, bands);
  GpuTex PK = pairs ? soft_pairs(c, MR, soft, bands, flat_apart, flat_matte)
                    : packed_masks(c, MR, f > 0, soft, refine, keep);
  std::optional<GpuTex> kept_MR;
  if (flat_matte)
    kept_MR = std::move(MR);
  else
    c.give(std::move(MR));

  // The placed picture and its blur for matching light come first: the
  // matte pass then lays the cut-out over it, as it lays it over a colour.
  std::optional<GpuTex> IMG, IMGB;
  if (mode == 2) {
    IMG = placed_picture(c, pic->second);
    // A blurred picture may come back reduced: its radius is in its own pixels.
    if (match > 0) IMGB = wide_blur(c.e, c.enc, *IMG, 0.08f * L * float(IMG->width) / float(W));
  }

  const PassUniforms packed = uniforms::pack_tool_uniforms("background", p, W, H);
  PassUniforms mu = sized(W, H);
  mu.p0 = {params::pct(p, "edge"), f, IMGB && BGM ? match : 0, 0};
  mu.p1 = {packed.p1[0], packed.p1[1], packed.p1[2], 1};
  std::vector<std::string_view> switches;
  if (pairs) switches.push_back("BG_PAIRS");
  if (mode == 1) switches.push_back("BG_COLOUR");
  if (mode == 2) switches.push_back("BG_PICTURE");
  const shaders::Variant matte =
      shaders::variant("p_bg_matte", shaders::body("p_bg_matte"), switches);
  GpuTex out = c.e.acquire_target(W, H, kF16);
  if (flat_cut) {
    std::vector<std::string_view> flat = switches;
    flat.push_back("BG_FLAT");
    if (flat_matte) flat.push_back("BG_FLAT_MATTE");
    const shaders::Variant bare = shaders::variant("p_bg_matte", shaders::body("p_bg_matte"), flat);
    // The matte pass's text names the picture's textures: the closing pass
    // takes it with the bindings of six; the flat pieces read the refined
    // matte fourth.
    const std::vector<ScissorPiece> pieces =
        tile_pieces(*flat_apart, W, H, kBandTile, W, H, matte, &bare);
    const GpuTex* aux[] = {&PK, &FGB, &BGB, kept_MR ? &*kept_MR : nullptr, nullptr, nullptr};
    if (!draw_closing_pieces(c.e, c.enc, c.closing, pieces, c.src, aux, mu))
      draw_pieces(c.e, c.enc, pieces, out, c.src, aux, mu);
    c.give(kept_MR);
  } else {
    const GpuTex* aux[] = {
        &PK, &FGB, &BGB, IMG ? &*IMG : nullptr, IMGB ? &*IMGB : nullptr, BGM ? &*BGM : nullptr};
    c.last_many(out, matte, c.src, aux, mu);
  }
  c.give(std::move(PK));
  c.give(std::move(FGB));
  c.give(std::move(BGB));
  c.give(IMG);
  c.give(IMGB);
  c.give(BGM);
  return out;
}

}  // namespace quenlory::special
