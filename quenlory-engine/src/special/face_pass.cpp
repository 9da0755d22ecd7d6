// The face retouch: per face a uniform block of 150 landmark rings and
// circles and one pass that warps, lightens and recolours inside the face.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/half_float.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "lib/joined_pass.h"
#include "special/area_pieces.h"
#include "special/block_pass.h"
#include "special/chain_kit.h"
#include "special/face_blocks.h"
#include "special/kept_blurs.h"
#include "special/portrait.h"
#include "special/read_blur.h"

namespace quenlory::special {

namespace {

constexpr std::array<uint16_t, 144> kRings = {
    // face oval
    10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152,
    148, 176, 149, 150, 136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109,
    // eye A, eye B
    33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246, 362, 382, 381, 380,
    374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398,
    // lips (outer), mouth (inner)
    61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185, 78,
    95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13, 82, 81, 80, 191,
    // under eye A, under eye B
    33, 7, 163, 144, 145, 153, 154, 155, 133, 244, 233, 232, 231, 230, 229, 228, 31, 226, 263, 249,
    390, 373, 374, 380, 381, 382, 362, 464, 453, 452, 451, 450, 449, 448, 261, 446};

// How far from its centre a face pass reaches, in face widths.
constexpr float kReach = 1.25f;

// Kept at half precision, as the pass has always read them.
std::vector<float> landmark_row(const std::vector<std::array<float, 2>>& pts, const FaceGeom& g,
                                uint32_t W, uint32_t H) {
  std::vector<float> t(150 * 4, 0.0f);
  const auto half = [](float v) { return half_float::to_f32(half_float::from_f32(v)); };
  auto put = [&](size_t i, float x, float y, float z) {
    t[i * 4] = half((x - g.centre[0]) / g.width);
    t[i * 4 + 1] = half((y - g.centre[1]) / g.width);
    t[i * 4 + 2] = half(z);
    t[i * 4 + 3] = 1;
  };
  for (size_t i = 0; i < kRings.size(); ++i)
    put(i, pts[kRings[i]][0] * float(W), pts[kRings[i]][1] * float(H), 0);
  const std::array<float, 3> circles[] = {g.iris_a, g.iris_b, g.eye_a, g.eye_b};
  for (size_t i = 0; i < 4; ++i)
    put(144 + i, circles[i][0], circles[i][1], circles[i][2] / g.width);
  put(148, g.cheek_a[0], g.cheek_a[1], 0);
  put(149, g.cheek_b[0], g.cheek_b[1], 0);
  return t;
}

// The parts of the pass that change pixels only near some rings of the
// face, each with the first ring texel and count of those rings and how far
// beyond them (in face widths, or in soft edges) it reaches.
struct RingPart {
  std::string_view off;
  uint16_t first, count;
  float widths, softs;
};
constexpr RingPart kRingParts[] = {
    {"FACE_NO_LIGHT", 0, 36, 0.05f, 0},
    {"FACE_NO_DARK", 108, 36, 0.06f, 0},
    {"FACE_NO_EYES", 36, 32, 0, 2},
    {"FACE_NO_MOUTH", 68, 40, 0, 0.6f},
};

// The pixels a ring part can change: the box of its rings grown by its reach,
// by the farthest the warp moves a pixel and by the landmark row's rounding.
gpu::PixelRect part_area(const RingPart& part, const std::vector<std::array<float, 2>>& pts,
                         const FaceGeom& g, float warp, uint32_t W, uint32_t H) {
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (uint16_t i = part.first; i < part.first + part.count; ++i) {
    const float x = pts[kRings[i]][0] * float(W), y = pts[kRings[i]][1] * float(H);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const float soft = std::max(0.006f * g.width, 1.0f);
  const float grow = part.widths * g.width + part.softs * soft + warp + 0.004f * g.width + 2;
  return uv_area((x0 - grow) / float(W), (y0 - grow) / float(H), (x1 + grow) / float(W),
                 (y1 + grow) / float(H), W, H);
}

gpu::PixelRect overlap(const gpu::PixelRect& a, const gpu::PixelRect& b) {
  const uint32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const uint32_t x1 = std::min(a.x + a.width, b.x + b.width),
                 y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// What the dark circles read of the blurred picture, grown by `margin`: the
// pixels their part can change, moved by at most the warp, and the cheeks.
gpu::PixelRect dark_read_area(const std::vector<std::array<float, 2>>& pts, const FaceGeom& g,
                              float warp, float margin, uint32_t W, uint32_t H) {
  const gpu::PixelRect part = part_area(kRingParts[1], pts, g, warp, W, H);
  float x0 = float(part.x) - warp, y0 = float(part.y) - warp;
  float x1 = float(part.x + part.width) + warp, y1 = float(part.y + part.height) + warp;
  for (const auto& c : {g.cheek_a, g.cheek_b}) {
    x0 = std::min(x0, c[0]), x1 = std::max(x1, c[0]);
    y0 = std::min(y0, c[1]), y1 = std::max(y1, c[1]);
  }
  const float grow = margin + 0.004f * g.width + 2;
  return uv_area((x0 - grow) / float(W), (y0 - grow) / float(H), (x1 + grow) / float(W),
                 (y1 + grow) / float(H), W, H);
}

// The encoded picture of `crop` blurred by radius, made where `reads` (a
// grid of the picture) reads it, unless `everywhere`.
GpuTex dark_blur(const Chain& c, const GpuTex& from, const gpu::PixelRect& crop, float radius,
                 const ReadGrid& reads, bool everywhere) {
  const uint32_t cw = std::max(crop.width, 1u), ch = std::max(crop.height, 1u);
  PassUniforms cu = sized(cw, ch);
  cu.p0 = {float(crop.x), float(crop.y), 1.0f / float(c.w), 1.0f / float(c.h)};
  const shaders::Variant copy_pass{"f_enc_crop", shaders::body("f_enc_crop")};
  ReadGrid copy = read_grid(cw, ch, 1, 1, -float(crop.x), -float(crop.y));
  GpuTex enc_copy = c.e.acquire_target(cw, ch, kF16);
  std::optional<std::vector<ReadGrid>> plan;
  if (!everywhere && wide_shrink(radius) == 0) {
    ReadGrid blurred = copy;
    mark_reads(reads, blurred, 1, 1);
    plan = plan_gauss(c.e, enc_copy, copy, blurred, radius);
  }
  if (!plan) std::fill(copy.cells.begin(), copy.cells.end(), 1);
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : read_rects(copy))
    pieces.push_back({copy_pass.pass, copy_pass.text, r});
  draw_pieces(c.e, c.enc, pieces, enc_copy, from, nullptr, nullptr, nullptr, cu);
  GpuTex out =
      plan ? run_gauss(c, enc_copy, radius, *plan) : wide_blur(c.e, c.enc, enc_copy, radius);
  c.give(std::move(enc_copy));
  return out;
}

}  // namespace

std::optional<GpuTex> run_face_pass(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                                    const Edit& edit, const RenderInputs& in, bool everywhere,
                                    ClosingPass* closing) {
  const ParamMap& p = edit.params;
  const Vec4 p2 = {params::pct(p, "light"), params::pct(p, "slim"), params::pct(p, "eyeWhiten"),
                   params::pct(p, "eyeSize")};
  const Vec4 p3 = {params::pct(p, "iris"), params::pct(p, "darkCircles"), params::pct(p, "redEye"),
                   params::pct(p, "lips")};
  const float teeth = params::pct(p, "teeth");
  const bool any = teeth != 0 ||
                   std::any_of(p2.begin(), p2.end(), [](float v) { return v != 0; }) ||
                   std::any_of(p3.begin(), p3.end(), [](float v) { return v != 0; });
  if (!any || in.faces.empty()) return std::nullopt;
  Chain c = make_chain(e, enc, source, edit, in);
  const uint32_t W = c.w, H = c.h;
  const GpuTex* hold = nullptr;
  if (p2[1] != 0) {
    hold = map_of(in, Aux::Person);
    if (!hold) hold = map_of(in, Aux::Subject);
  }

  // The rasteriser runs every part of the pass: those of sliders at 0 are
  // compiled out.
  std::vector<std::string_view> off;
  if (p2[1] == 0) off.push_back("FACE_NO_SLIM");
  if (p2[3] == 0) off.push_back("FACE_NO_EYE_SIZE");
  if (!(p2[0] > 0)) off.push_back("FACE_NO_LIGHT");
  if (!(p3[1] > 0)) off.push_back("FACE_NO_DARK");
  if (!(p2[2] + p3[0] + p3[2] > 0)) off.push_back("FACE_NO_EYES");
  if (!(p3[3] + teeth > 0)) off.push_back("FACE_NO_MOUTH");
  const auto switched_off = [&](std::string_view name) {
    return std::find(off.begin(), off.end(), name) != off.end();
  };

  // The hold map's blurs are kept while the map lives: a slider drag blurs
  // it once per face.
  if (hold) tidy_kept_blurs(e);

  // The last face the pass retouches.
  size_t last = in.faces.size();
  for (size_t i = 0; i < in.faces.size(); ++i)
    if (face_geom(in.faces[i], W, H)) last = i;

  // A face changes nothing beyond its reach: each pass draws only there.
  LocalTurns turns(e, enc, source);
  for (size_t i = 0; i < in.faces.size(); ++i) {
    const auto& face = in.faces[i];
    const auto g = face_geom(face, W, H);
    if (!g) continue;
    const GpuTex& from = turns.from();
    std::optional<GpuTex> ENCB;
    // The farthest the warp moves a pixel.
    const float warp = 0.055f * g->width * std::fabs(p2[1]) +
                       0.24f * std::fabs(p2[3]) * (g->eye_a[2] + g->eye_b[2]);
    // The blurred picture is read only by the dark circles, near the rings
    // under the eyes and at the cheeks: it is made for that rectangle and
    // the blur's reach around it.
    gpu::PixelRect crop{0, 0, W, H};
    if (p3[1] > 0) {
      const float radius = 0.018f * g->width;
      // A blur at full size reads its own reach around each texel; on the
      // shrinking road the margin also keeps the shrunk texels' edges away.
      const bool full = wide_shrink(radius) == 0 && e.blur_factor(std::max(radius, 0.5f)) == 1;
      const float margin = full ? std::ceil(2.4f * std::max(radius, 0.5f)) + 2 : 3 * radius + 32;
      crop = disc_area(g->centre[0], g->centre[1], kReach * g->width + warp + margin, W, H);
      // Its corner on a grid from the reach's and its size whole steps of
      // it, so that the shrunk texels of the blur lie alike on both roads
      // and the blur is read back where it was made.
      const uint32_t grid = 12 * std::max(wide_shrink(radius), 1u);
      if (!everywhere) {
        const gpu::PixelRect near = overlap(crop, dark_read_area(face, *g, warp, margin, W, H));
        const uint32_t x = crop.x + (near.x - crop.x) / grid * grid,
                       y = crop.y + (near.y - crop.y) / grid * grid;
        if (near.width && near.height)
          crop = {x, y, near.x + near.width - x, near.y + near.height - y};
      }
      crop.width = (crop.width + grid - 1) / grid * grid;
      crop.height = (crop.height + grid - 1) / grid * grid;
    }
    const GpuTex* held = nullptr;
    if (hold) {
      const float radius = std::max(0.09f * g->width * float(hold->width) / float(W), 0.5f);
      held = kept_blur(e, *hold, radius);
      if (!held) held = &keep_blur(e, *hold, radius, wide_blur(e, enc, *hold, radius));
    }
    const std::vector<float> row = landmark_row(face, *g, W, H);
    const gpu::Buffer rings = uniform_block(e, row);
    PassUniforms u = sized(W, H);
    u.p0 = {g->centre[0], g->centre[1], g->width, g->height};
    u.p1 = {g->axis[0], g->axis[1], kReach, 0};
    u.p2 = p2;
    u.p3 = p3;
    u.p4 = {teeth, 0, 0, 0};
    u.p5 = {float(crop.x), float(crop.y), 1.0f / float(std::max(crop.width, 1u)),
            1.0f / float(std::max(crop.height, 1u))};
    // Away from a part's rings the piece drawn there leaves that part out.
    std::vector<PartRect> rects;
    for (uint32_t k = 0; k < std::size(kRingParts); ++k)
      if (!switched_off(kRingParts[k].off))
        rects.push_back({part_area(kRingParts[k], face, *g, warp, W, H), 1u << k});
    const gpu::PixelRect reach = disc_area(g->centre[0], g->centre[1], kReach * g->width, W, H);
    // Within a piece, blocks where a part changes no pixel leave it out too.
    const FaceMeasures measures{u.p0, u.p1, u.p2, u.p3, row, warp};
    std::vector<BlockPiece> pieces;
    ReadGrid dark_reads = read_grid(W, H, 1, 1);
    for (const auto& ch : {g->cheek_a, g->cheek_b})
      mark_area(dark_reads, ch[0] - 4, ch[1] - 4, ch[0] + 4, ch[1] + 4);
    for (const AreaPiece& a : split_area(reach, rects)) {
      const auto drawn = [&](uint32_t k) {
        return !switched_off(kRingParts[k].off) && (a.parts & (1u << k));
      };
      const std::vector<SkipPiece> blocks =
          everywhere ? std::vector<SkipPiece>{{a.area, 0}}
                     : skip_pieces(measures, a.area, (drawn(2) ? 1 : 0) | (drawn(1) ? 2 : 0));
      for (const SkipPiece& b : blocks) {
        const bool beyond = b.skips & kFaceOutside, still = beyond || (b.skips & kFaceStill);
        std::vector<std::string_view> piece_off;
        for (std::string_view name : {"FACE_NO_SLIM", "FACE_NO_EYE_SIZE"})
          if (switched_off(name) || still) piece_off.push_back(name);
        for (uint32_t k = 0; k < std::size(kRingParts); ++k)
          if (!drawn(k) || beyond || (k == 2 && (b.skips & kFaceNoEyes)) ||
              (k == 1 && (b.skips & kFaceNoDark)))
            piece_off.push_back(kRingParts[k].off);
        const shaders::Variant v = shaders::variant("p_face", shaders::body("p_face"), piece_off);
        pieces.push_back({v.pass, v.text, b.area});
        // What the dark circles read of the blurred picture: around the
        // pixel moved by the warp.
        if (!(b.skips & kFaceOutside) && drawn(1) && !(b.skips & kFaceNoDark))
          mark_area(dark_reads, double(b.area.x) - warp - 1, double(b.area.y) - warp - 1,
                    double(b.area.x + b.area.width) + warp + 1,
                    double(b.area.y + b.area.height) + warp + 1);
      }
    }
    if (p3[1] > 0) ENCB = dark_blur(c, from, crop, 0.018f * g->width, dark_reads, everywhere);
    const GpuTex* blurred = ENCB ? &*ENCB : nullptr;
    if (closing && i == last) {
      // The last face into a target of its own, which the closing pass reads
      // inside the face's reach and the picture as it stands beside it.
      GpuTex done = e.acquire_target(W, H, kF16);
      record_block_pieces(e, enc, pieces, done, from, nullptr, blurred, held, u, rings, reach);
      c.give(ENCB);
      // Texel for texel, as the turns copy the picture.
      static const shaders::Variant as_is =
          shaders::variant("copy", shaders::body("copy"), {"COPY_TEXEL"});
      std::vector<ScissorPiece> close = {{"face_result", shaders::body("face_result"), reach}};
      for (const gpu::PixelRect& r : outside(std::span(&reach, 1), W, H))
        close.push_back({as_is.pass, as_is.text, r});
      const GpuTex* aux[] = {&done};
      if (draw_closing_pieces(e, enc, closing, close, from, aux, sized(W, H))) {
        c.give(std::move(done));
        return std::nullopt;
      }
      for (const gpu::PixelRect& r : outside(std::span(&reach, 1), W, H))
        enc.copy_texture_to_texture(from.texture, done.texture, r);
      return done;
    }
    turns.pass_drawn(
        [&](const GpuTex& target, const GpuTex& from) {
          record_block_pieces(e, enc, pieces, target, from, nullptr, blurred, held, u, rings,
                              reach);
        },
        reach);
    c.give(ENCB);
  }
  return turns.take();
}

}  // namespace quenlory::special
