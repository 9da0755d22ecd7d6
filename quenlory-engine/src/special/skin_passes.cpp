// The skin retouch: the picture split into a smoothed base and a detail
// layer in display values, the base cleaned of blemishes, shine and blotches,
// and both recombined inside the skin mask.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "lib/joined_pass.h"
#include "lib/many_pass.h"
#include "lib/reduced_blur.h"
#include "lib/two_target_pass.h"
#include "special/block_pass.h"
#include "special/chain_kit.h"
#include "special/kept_from_maps.h"
#include "special/portrait.h"
#include "special/scissor_pieces.h"
#include "special/studio_areas.h"
#include "special/tile_boxes.h"

namespace quenlory::special {

namespace {
// The blemish search's pairs of values, one per scale, kept as two halves:
// each bilinear read of them costs less than of four.
constexpr gpu::TextureFormat kRG16 = gpu::TextureFormat::Rg16Float;

constexpr std::string_view kSpotApart[] = {"SKIN_SPOT_BOTH", "SKIN_SPOT_APART"},
                           kSpotKnown[] = {"SKIN_SPOT_BOTH", "SKIN_SPOT_APART", "SKIN_SPOT_KNOWN"},
                           kSpotMask[] = {"SKIN_SPOT_MASK"}, kWidenApart[] = {"SKIN_WIDEN_APART"},
                           kWidenNear[] = {"SKIN_WIDEN_APART", "SKIN_WIDEN_NEAR"},
                           kCrop[] = {"SKIN_SHRINK_CROP"}, kMaskMap[] = {"SKIN_MASK_MAP"};

// Whether a blur of this radius keeps the picture's size on both roads.
bool full_size(const Engine& e, float radius) {
  return radius <= 10 && e.blur_factor(std::max(radius, 0.5f)) == 1;
}

using Boxes = std::vector<gpu::PixelRect>;

// One pass of `pass` with switches into a new target of w x h; with boxes
// drawn only inside them, the rest cleared to `clear`.
GpuTex switched(Engine& e, gpu::CommandEncoder& enc, std::string_view pass,
                std::span<const std::string_view> on, gpu::TextureFormat format, uint32_t w,
                uint32_t h, const GpuTex& from, const GpuTex* aux1, const GpuTex* aux2,
                const GpuTex* aux3, const PassUniforms& u, const Boxes* boxes = nullptr,
                std::array<float, 4> clear = {0, 0, 0, 0}) {
  const shaders::Variant v = shaders::variant(pass, shaders::body(pass), on);
  GpuTex out = e.acquire_target(w, h, format);
  if (!boxes) {
    e.run_pass(enc, v.pass, v.text, out, from, aux1, aux2, aux3, u);
    return out;
  }
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : *boxes) pieces.push_back({v.pass, v.text, r});
  draw_pieces(e, enc, pieces, out, from, aux1, aux2, aux3, u, clear);
  return out;
}

// Where the skin mask is near, in blocks of kNearBlock pixels (near_blocks):
// r its largest value within `inner` pixels of a block, g within `outer`.
// A pass that reads it does the work of a pixel only where some later pass
// reads that pixel with the mask above a threshold (0 in r, 0.5 in g).
constexpr uint32_t kNearBlock = 16;

struct Near {
  const GpuTex* tex;  // none: everywhere
  float channel, threshold;
  // Where the mask is above 0 within the spot search's reach (none: not
  // known): every pass is drawn only there, its value elsewhere being 0.
  const Boxes* boxes = nullptr;
};

// Two full-size blurs made together, each tap read once for both: of the
// encoded picture packed into Rgba32Float, of its spot search key, or of a
// pair of maps in r and g. With `near`, only where it says they are read.
enum class Pair { Packed, Keys, Maps };

PassUniforms blur_uniforms(const GpuTex& from, float r1, float r2, const Near& near) {
  PassUniforms u = sized(from.width, from.height);
  u.p0 = {r1, r2, 0, 0};
  if (near.tex) u.p1 = {float(kNearBlock), near.channel, near.threshold, 0};
  return u;
}

// Their first half, across.
GpuTex blurs_across(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from, float r1, float r2,
                    Pair what, const Near& near) {
  const auto format = what == Pair::Packed ? gpu::TextureFormat::Rgba32Float : kRG16;
  std::vector<std::string_view> on;
  if (what == Pair::Keys) on.push_back("SKIN_BLUR_KEYS");
  if (what == Pair::Maps) on.push_back("SKIN_BLUR_PAIR");
  if (near.tex) on.push_back("SKIN_BLUR_NEAR");
  return switched(e, enc, "skin_blur", on, format, from.width, from.height, from, near.tex, nullptr,
                  nullptr, blur_uniforms(from, r1, r2, near), near.boxes);
}

// One pass of v into two targets of one size (its body's entry
// fs_main(VsOut, out vec4 c[2])), with boxes drawn only inside them, the
// rest cleared to 0.
void draw_two(Engine& e, gpu::CommandEncoder& enc, const shaders::Variant& v, const GpuTex& first,
              const GpuTex& second, const GpuTex& from, const GpuTex* aux1, const GpuTex* aux2,
              const PassUniforms& u, const Boxes* boxes) {
  gpu::RenderPassDescriptor d{std::string(v.pass), &first.view, {0, 0, 0, 0}, false, std::nullopt};
  d.more_targets.push_back(&second.view);
  gpu::RenderPass pass = enc.begin_render_pass(d);
  if (const gpu::RenderPipeline* p = many_target_pipeline(e, v.pass, v.text, first.format, 2)) {
    pass.set_pipeline(*p);
    pass.set_bind_group(0, pass_group(e, v.pass, from, aux1, aux2, nullptr, u, nullptr));
    const Boxes whole = {gpu::PixelRect{0, 0, first.width, first.height}};
    for (const gpu::PixelRect& r : boxes ? *boxes : whole) {
      pass.set_scissor_rect(r);
      pass.draw(3, 1);
    }
  }
  pass.end();
}

// The second half of the keys or maps, from their blurs across (taken).
// With `mask` (Pair::Maps), what "skin_pack" makes of the two blurs, the
// spots times `strength`, instead of them.
GpuTex blurs_down(Engine& e, gpu::CommandEncoder& enc, GpuTex across, const GpuTex& from, float r1,
                  float r2, const Near& near, const GpuTex* mask = nullptr, float strength = 0) {
  std::vector<std::string_view> on = {"SKIN_BLUR_PAIR"};
  if (near.tex) on.push_back("SKIN_BLUR_NEAR");
  on.push_back("SKIN_BLUR_DOWN");
  if (mask) on.push_back("SKIN_BLUR_PACK");
  PassUniforms u = blur_uniforms(from, r1, r2, near);
  u.p1[3] = strength;
  // The pack's mask is 0 beside the boxes.
  GpuTex out = switched(e, enc, "skin_blur", on, kRG16, from.width, from.height, across, near.tex,
                        mask, nullptr, u, near.boxes, {0, 0, 0, 1});
  e.release_target(std::move(across));
  return out;
}

// Both halves of the keys or maps.
GpuTex paired_blurs(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from, float r1, float r2,
                    Pair what, const Near& near, const GpuTex* mask = nullptr, float strength = 0) {
  return blurs_down(e, enc, blurs_across(e, enc, from, r1, r2, what, near), from, r1, r2, near,
                    mask, strength);
}

// The fine blurs across of the encoded picture (Pair::Packed, sigmas r1 and
// r2) and those of its spot search keys (sigmas k1 and k2), each tap read
// once for both: drawn where either is read (`fine` near in r, `keys` in
// g), in the boxes when given.
struct Across {
  GpuTex fine, keys;
};

Across fine_and_keys_across(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from, float r1,
                            float r2, float k1, float k2, const Near& fine, const Near& keys) {
  std::vector<std::string_view> on = {"SKIN_BLUR_WITH_KEYS"};
  if (fine.tex) on.push_back("SKIN_BLUR_NEAR");
  const shaders::Variant v = shaders::variant("skin_blur", shaders::body("skin_blur"), on);
  PassUniforms u = blur_uniforms(from, r1, r2, fine);
  u.p1 = {float(kNearBlock), 0, fine.threshold, keys.threshold};
  u.p2 = {k1, k2, 0, 0};
  Across out{e.acquire_target(from.width, from.height, gpu::TextureFormat::Rgba32Float),
             e.acquire_target(from.width, from.height, kRG16)};
  draw_two(e, enc, v, out.fine, out.keys, from, fine.tex, nullptr, u, fine.boxes);
  return out;
}
// "skin_take" or "skin_core" (step "take" or "core") of the encoded picture
// made only where the reduced road shrinks it, into its shrunk copy.
// The texels of the shrunk copy whose pixels may lie in the box, a texel
// to spare; those of the margin too on the picture's edges.
gpu::PixelRect shrunk_area(const gpu::PixelRect& b, const ReducedRoad& road, uint32_t W,
                           uint32_t H) {
  const auto span = [&](uint32_t at, uint32_t n, uint32_t size, uint32_t texels) {
    const float step = float(size) / float(texels), f = float(road.f), m = float(road.margin);
    const uint32_t all = texels + 2 * road.margin;
    const float lo = std::floor((float(at) - f) / step + m) - 1;
    const float hi = std::ceil((float(at + n) + f) / step + m) + 1;
    const uint32_t a = at == 0 || lo <= 0 ? 0 : uint32_t(lo);
    const uint32_t z = at + n >= size || hi >= float(all) ? all : uint32_t(hi);
    return std::array<uint32_t, 2>{a, z - a};
  };
  const auto [x, w] = span(b.x, b.width, W, road.w);
  const auto [y, h] = span(b.y, b.height, H, road.h);
  return {x, y, w, h};
}

// With boxes outside which the mask is 0, the take is 0 there and the core
// weights read only the picture.
GpuTex shrunk_step(Engine& e, gpu::CommandEncoder& enc, std::string_view step, const GpuTex& from,
                   const ReducedRoad& road, const GpuTex* aux1, const GpuTex* aux2, PassUniforms u,
                   const Boxes* boxes) {
  const bool take = step == "take";
  const auto text = [&](bool none) {
    return shaders::made_pass(
        "skin_shrink_" + std::string(step) + (none ? "+SKIN_CORE_NONE" : ""), [&] {
          return std::string(none ? "#define SKIN_CORE_NONE 1\n" : "") +
                 "#define SKIN_STEP_ONLY 1\n#define SKIN_STEP " + std::string(step) + "\n" +
                 std::string(shaders::body("skin_" + std::string(step))) + "\n" +
                 std::string(shaders::body("skin_shrink"));
        });
  };
  u.p0 = {float(road.f), float(road.margin), float(from.width) / float(road.w),
          float(from.height) / float(road.h)};
  const uint32_t tw = road.w + 2 * road.margin, th = road.h + 2 * road.margin;
  GpuTex out = e.acquire_target(tw, th, kF16);
  const shaders::Variant v = text(false);
  if (!boxes) {
    e.run_pass(enc, v.pass, v.text, out, from, aux1, aux2, nullptr, u);
    return out;
  }
  std::vector<gpu::PixelRect> near;
  for (const gpu::PixelRect& b : *boxes)
    near.push_back(shrunk_area(b, road, from.width, from.height));
  near = merged(std::move(near));
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : near) pieces.push_back({v.pass, v.text, r});
  const shaders::Variant none = text(true);
  if (!take)
    for (const gpu::PixelRect& r : outside(near, tw, th))
      pieces.push_back({none.pass, none.text, r});
  draw_pieces(e, enc, pieces, out, from, aux1, aux2, nullptr, u,
              take ? std::optional<std::array<float, 4>>({0, 0, 0, 0}) : std::nullopt);
  return out;
}
}  // namespace

shaders::Variant skin_final_with_layers() {
  static const std::string text =
      "#define SKIN_BLUR_ONLY 1\n#define SKIN_BLUR_DOWN 1\n#define SKIN_BLUR_FROM t_aux1\n"
      "#define SKIN_BLUR_SIGMAS u.p2.xy\n#define SKIN_DETAIL_ONLY 1\n#define SKIN_BASE_ONLY 1\n"
      "#define SKIN_WITH_LAYERS 1\n#define SKIN_LOW_BLURS t_aux1\n#define SKIN_LOW_LOCAL t_aux2\n"
      "#define SKIN_LOW_WIDE t_aux3\nlayout(binding = 4) uniform sampler2D t_aux4;\n"
      "#define SKIN_SPOT_AT(v) texture(t_aux4, v.uv).g\n" +
      std::string(shaders::body("skin_blur")) + "\n" + std::string(shaders::body("skin_high")) +
      "\n" + std::string(shaders::body("skin_low")) + "\n" +
      std::string(shaders::body("skin_final"));
  return {"skin_final_layers", text};
}

GpuTex run_skin_passes(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, const Edit& edit,
                       const RenderInputs& in, bool everywhere, ClosingPass* closing) {
  Chain c = make_chain(e, enc, source, edit, in);
  c.closing = closing;
  const ParamMap& p = edit.params;
  const float sm = params::pct(p, "smooth"), tx = params::pct(p, "texture", 60),
              sh = params::pct(p, "shine"), bl = params::pct(p, "blemish"),
              ev = params::pct(p, "even");
  if (sm + sh + bl + ev <= 0) return c.copy();
  const uint32_t W = c.w, H = c.h;
  const float L = c.L;
  const PassUniforms su = sized(W, H);

  // With a skin map and no blemish pass the map itself is the mask, read
  // where each pass needs it: no full-size mask or pack is made.
  const GpuTex* map = map_of(in, Aux::Skin);
  const bool bare = map && bl <= 0;
  // Made from the skin map alone, the mask and where it is near are kept on
  // the engine for the next render with that map (a slider drag): not given
  // back to the pool.
  const bool keeps = map && !everywhere;
  const auto key_of = [&](uint8_t what) {
    std::vector<uint8_t> k = {'s', 'k', 'i', 'n', what};
    for (uint32_t v : {W, H})
      for (int i = 0; i < 32; i += 8) k.push_back(uint8_t(v >> i));
    return k;
  };
  const auto take_kept = [&](std::optional<GpuTex>& t, uint8_t what) {
    if (keeps) t = kept_from_maps(e, {map}, key_of(what));
    return t.has_value();
  };
  const auto keep = [&](const std::optional<GpuTex>& t, uint8_t what) {
    if (keeps) keep_from_maps(e, {map}, key_of(what), t->share());
    return keeps;
  };
  const auto give_back = [&](std::optional<GpuTex>& t, bool kept) {
    if (kept)
      t.reset();
    else
      c.give(t);
  };
  std::optional<GpuTex> MASK;
  bool mask_kept = !bare && take_kept(MASK, 'm');
  if (!bare && !mask_kept) {
    PassUniforms mu = su;
    mu.flags[2] = map ? 1.0f : 0.0f;
    // One value a pixel: every pass reads its r.
    MASK = switched(e, enc, "skin_mask", map ? kMaskMap : std::span<const std::string_view>{},
                    gpu::TextureFormat::R16Float, W, H, source, map ? map : &source, nullptr,
                    nullptr, mu);
    if (!map) {
      GpuTex b = wide_blur(e, enc, *MASK, 0.0016f * L);
      c.give(MASK);
      MASK = std::move(b);
    }
    mask_kept = keep(MASK, 'm');
  }
  GpuTex ENC = c.e.acquire_target(W, H, kF16);
  e.run_pass(enc, "skin_enc", shaders::body("f_enc"), ENC, source, nullptr, nullptr, nullptr, su);

  // The full-size blurs below work only near the skin. The detail's blurs
  // are read where the mask is above 0, through their vertical reach; the
  // spot search's wherever some spot may be, the mask above 0.5: its ring
  // and key blur, or its widening and the blur of that.
  const float a1 = 0.0022f * L, a2 = 0.004f * L;
  const float r1 = 0.00096f * L, r2 = 0.0014f * L;
  const bool spots_full = bl > 0 && full_size(e, 0.36f * a2), detail_full = full_size(e, r2);
  const auto reach = [](float sigma) { return std::ceil(2.4f * std::max(sigma, 0.5f)); };
  std::optional<GpuTex> NEAR;
  // Made from the mask, or from the map itself when there is none.
  const uint8_t near_key = MASK ? 'n' : 'b';
  bool near_kept = !everywhere && (spots_full || detail_full) && take_kept(NEAR, near_key);
  if (!everywhere && (spots_full || detail_full) && !near_kept) {
    NEAR =
        near_blocks(e, enc, MASK ? *MASK : *map, W, H, kNearBlock, reach(std::max(r1, r2)) + 1,
                    std::max(1.7f * a2 + reach(0.36f * a2), 1.15f * a2 + 2 * reach(0.2f * a2)) + 2,
                    NearOf::Value);
    near_kept = keep(NEAR, near_key);
  }
  const GpuTex* near = NEAR ? &*NEAR : nullptr;
  // With a skin map the boxes of the blocks near it are read back once per
  // map and kept: the full-size passes then draw only there.
  std::optional<Boxes> boxes;
  if (near && keeps) boxes = tile_boxes(e, enc, *map, *near, 1, kNearBlock, W, H, MASK ? -1 : -2);
  if (boxes && boxes_cover_most(*boxes, W, H)) boxes.reset();
  const Boxes* in_boxes = boxes ? &*boxes : nullptr;
  const Near near_detail{near, 0, 0, in_boxes}, near_spots{near, 1, 0.5f, in_boxes};

  std::optional<GpuTex> SPOTS, PACKED, FINE;
  bool both = false;
  if (bl > 0) {
    if (spots_full) {
      // Both scales at full size: each step serves the two at once, the
      // first scale in r and the second in g, joined where they are packed.
      both = true;
      std::optional<GpuTex> keys_across;
      if (detail_full) {
        // The fine blurs across are made with the keys'.
        Across a = fine_and_keys_across(e, enc, ENC, r1, r2, 0.36f * a1, 0.36f * a2, near_detail,
                                        near_spots);
        FINE = std::move(a.fine);
        keys_across = std::move(a.keys);
      } else {
        keys_across = blurs_across(e, enc, ENC, 0.36f * a1, 0.36f * a2, Pair::Keys, near_spots);
      }
      GpuTex keys =
          blurs_down(e, enc, std::move(*keys_across), ENC, 0.36f * a1, 0.36f * a2, near_spots);
      PassUniforms u = su;
      u.p0 = {1.7f * a1, 1.7f * a2, 0, 0};
      // The mask's part of the search, made from the map alone, is kept
      // with the mask: the search then reads the mask only where that part
      // is neither 0 nor 1.
      std::optional<GpuTex> KNOWN;
      const bool known_kept = mask_kept && take_kept(KNOWN, 'w');
      if (mask_kept && !known_kept) {
        KNOWN = switched(e, enc, "skin_spot", kSpotMask, kRG16, W, H, *MASK, &*MASK, nullptr,
                         nullptr, u, in_boxes);
        keep(KNOWN, 'w');
      }
      // Each scale's spots apart: the widening reads one value a sample.
      const shaders::Variant sv =
          shaders::variant("skin_spot", shaders::body("skin_spot"),
                           KNOWN ? std::span<const std::string_view>(kSpotKnown) : kSpotApart);
      GpuTex spot1 = e.acquire_target(W, H, gpu::TextureFormat::R16Float),
             spot2 = e.acquire_target(W, H, gpu::TextureFormat::R16Float);
      draw_two(e, enc, sv, spot1, spot2, keys, &*MASK, KNOWN ? &*KNOWN : nullptr, u, in_boxes);
      give_back(KNOWN, mask_kept);
      c.give(std::move(keys));
      // The widening and the blurs of it are read only within the blurs'
      // reach of the mask above 0, which the detail's reach holds.
      u.p0 = {1.15f * a1, 1.15f * a2, 0, 0};
      u.p1 = {float(kNearBlock), near_detail.channel, near_detail.threshold, 0};
      GpuTex wide = switched(e, enc, "skin_widen",
                             near ? std::span<const std::string_view>(kWidenNear) : kWidenApart,
                             kRG16, W, H, spot1, near, &spot2, nullptr, u, in_boxes);
      c.give(std::move(spot1));
      c.give(std::move(spot2));
      // The spots' blurs end packed with the mask.
      PACKED =
          paired_blurs(e, enc, wide, 0.2f * a1, 0.2f * a2, Pair::Maps, near_detail, &*MASK, bl);
      c.give(std::move(wide));
    }
    for (float a : {a1, a2}) {
      if (both) break;  // made above
      GpuTex B = wide_blur(e, enc, ENC, 0.36f * a);
      PassUniforms u = su;
      u.p0[0] = 1.7f * a;
      GpuTex spot = c.draw("skin_spot", B.width, B.height, B, &*MASK, nullptr, nullptr, u);
      c.give(std::move(B));
      u.p0[0] = 1.15f * a;
      GpuTex wide =
          c.draw("skin_widen", spot.width, spot.height, spot, nullptr, nullptr, nullptr, u);
      c.give(std::move(spot));
      GpuTex soft = wide_blur(e, enc, wide, 0.2f * a);
      c.give(std::move(wide));
      if (!SPOTS) {
        SPOTS = std::move(soft);
        continue;
      }
      GpuTex joined = c.draw("skin_join", SPOTS->width, SPOTS->height, *SPOTS, &soft, nullptr,
                             nullptr, sized(SPOTS->width, SPOTS->height));
      c.give(std::move(soft));
      c.give(SPOTS);
      SPOTS = std::move(joined);
    }
  }
  if (MASK && !PACKED) {
    PassUniforms pu = sized(MASK->width, MASK->height);
    pu.p0[0] = bl;
    pu.flags[2] = SPOTS ? 1.0f : 0.0f;
    PACKED = c.draw("skin_pack", MASK->width, MASK->height, *MASK, SPOTS ? &*SPOTS : &*MASK,
                    nullptr, nullptr, pu);
  }
  c.give(SPOTS);
  const GpuTex& PACK = PACKED ? *PACKED : *map;
  const float bare_flag = bare ? 1.0f : 0.0f;

  // On the reduced road the take and the core weights are made only in the
  // copies their blurs shrink, one copy serving both of the core's blurs.
  const float rt = std::max(0.01f * L, 0.5f), rc1 = std::max(0.0072f * L, 0.5f), rc2 = 0.022f * L;
  const uint32_t ft = e.blur_factor(rt), fc = e.blur_factor(rc1);
  const GpuTex& mask = MASK ? *MASK : *map;
  std::optional<GpuTex> TAKEB;
  if (ft > 1) {
    const ReducedRoad road = reduced_road(ENC, rt, ft);
    TAKEB = blur_reduced_copy(
        e, enc, shrunk_step(e, enc, "take", ENC, road, &mask, nullptr, su, in_boxes), road);
  } else {
    GpuTex TAKE = c.draw("skin_take", ENC, &mask, nullptr, nullptr, su);
    TAKEB = blur_any(e, enc, TAKE, rt);
    c.give(std::move(TAKE));
  }
  give_back(MASK, mask_kept);
  PassUniforms cu = su;
  cu.flags[3] = bare_flag;
  std::optional<GpuTex> COREB1, COREB2;
  if (fc > 1) {
    const ReducedRoad road = reduced_road(ENC, rc1, fc);
    GpuTex small = shrunk_step(e, enc, "core", ENC, road, &*TAKEB, &PACK, cu, in_boxes);
    // The wide blur's copy is the shrunk copy without its margin.
    PassUniforms mu = sized(road.w, road.h);
    mu.p0[1] = float(road.margin);
    GpuTex inner = switched(e, enc, "skin_shrink", kCrop, kF16, road.w, road.h, small, nullptr,
                            nullptr, nullptr, mu);
    COREB2 = wide_blur_of_copy(e, enc, inner, fc, rc2);
    c.give(std::move(inner));
    COREB1 = blur_reduced_copy(e, enc, std::move(small), road);
  } else {
    GpuTex CORE = c.draw("skin_core", ENC, &*TAKEB, &PACK, nullptr, cu);
    COREB1 = blur_any(e, enc, CORE, rc1);
    COREB2 = wide_blur(e, enc, CORE, rc2);
    c.give(std::move(CORE));
  }
  c.give(TAKEB);
  PassUniforms hu = su;
  hu.p0 = {sm, tx, sh, ev};
  hu.flags[3] = bare_flag;
  PassUniforms lu = hu;
  std::optional<GpuTex> out;
  if (detail_full) {
    GpuTex across =
        FINE ? std::move(*FINE) : blurs_across(e, enc, ENC, r1, r2, Pair::Packed, near_detail);
    give_back(NEAR, near_kept);
    c.give(std::move(ENC));
    // The fine blurs come down, and the detail and the base are made, where
    // they are recombined.
    const shaders::Variant fin = skin_final_with_layers();
    out = e.acquire_target(W, H, kF16);
    hu.p2 = {r1, r2, 0, 0};
    const GpuTex* aux[] = {&across, &*COREB1, &*COREB2, &PACK};
    if (in_boxes) {
      // Beside the boxes the mask is 0: the picture as it is.
      std::vector<ScissorPiece> rest;
      for (const gpu::PixelRect& r : outside(*in_boxes, W, H))
        rest.push_back({"copy", shaders::body("copy"), r, &su});
      std::vector<ScissorPiece> all = rest;
      for (const gpu::PixelRect& r : *in_boxes) all.push_back({fin.pass, fin.text, r});
      if (!draw_closing_pieces(e, enc, c.closing, all, source, aux, hu)) {
        draw_pieces(e, enc, rest, *out, source, nullptr, nullptr, nullptr, su);
        for (const gpu::PixelRect& r : *in_boxes)
          record_pass_of(e, enc, fin.pass, fin.text, *out, source, aux, hu, r);
      }
    } else {
      c.last_many(*out, fin, source, aux, hu);
    }
    c.give(std::move(across));
    c.give(COREB1);
    c.give(COREB2);
  } else {
    GpuTex E1 = wide_blur(e, enc, ENC, r1);
    GpuTex E2 = wide_blur(e, enc, ENC, r2);
    c.give(std::move(ENC));
    // The detail first: E1 is then given back before the base is made.
    GpuTex HIGH = c.draw("skin_high", source, &E1, &E2, &PACK, hu);
    c.give(std::move(E1));
    lu.size = sized(E2.width, E2.height).size;
    GpuTex LOW = c.draw("skin_low", E2.width, E2.height, E2, &*COREB1, &*COREB2, &PACK, lu);
    c.give(std::move(E2));
    c.give(COREB1);
    c.give(COREB2);
    out = c.last("skin_final", source, &LOW, &HIGH, &PACK, cu);
    c.give(std::move(LOW));
    c.give(std::move(HIGH));
  }
  c.give(PACKED);
  give_back(NEAR, near_kept);
  return std::move(*out);
}

}  // namespace quenlory::special
