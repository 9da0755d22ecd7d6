// The shorter roads of the special chains against the roads they stand for:
// steps made while shrinking, a picture placed into a shrunk copy, draws
// beside a partial copy, the subject kept in the last streak pass, the
// background's paired feather and a studio face drawn only where it can
// change the normals.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/many_pass.h"
#include "special/blur_bare.h"
#include "special/blur_motion.h"
#include "special/blur_tilt.h"
#include "special/blur_twist.h"
#include "special/chain_kit.h"
#include "special/premul_pair.h"
#include "special/read_blur.h"
#include "special/special_lists.h"
#include "special_faces.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using test::edit_of;
using test::engine;

// Colours that change from pixel to pixel, opaque.
std::vector<float> busy(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.insert(px.end(),
                {0.05f + 0.1f * float((x * 7 + y * 3) % 11),
                 0.1f + 0.08f * float((x * 5 + y * 11) % 9), 0.2f + 0.02f * float(x % 13), 1});
  return px;
}

// A map with a sharp-edged figure at odd and even columns and a soft rim.
GpuTex figure(uint32_t w, uint32_t h) {
  std::vector<uint8_t> m(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float dx = (float(x) - 0.45f * float(w)) / (0.22f * float(w));
      const float dy = (float(y) - 0.55f * float(h)) / (0.35f * float(h));
      const float d = std::sqrt(dx * dx + dy * dy);
      m[size_t(y) * w + x] = uint8_t(std::clamp((1.1f - d) * 5, 0.0f, 1.0f) * 255);
    }
  return engine().upload_gray8(w, h, m);
}

float most_gap(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    most = std::max(most, std::fabs(a[i] - b[i]));
  return most;
}

// The premultiply made while shrinking against the full-size premultiplied
// picture blurred, at shrinks of 2, 3 and 5, with a mask of another size.
TEST(SpecialRoads, StepMadeWhileShrinkingMatchesTheFullSizeStep) {
  Engine& e = engine();
  const uint32_t w = 97, h = 61;
  const GpuTex src = test::upload(w, h, busy(w, h));
  const GpuTex mask = figure(40, 25);
  for (const float radius : {12.0f, 21.0f, 37.0f})
    for (const float mode : {0.0f, 1.0f}) {
      BlurStep step{"p_premul", "p_premul_down", shaders::body("p_premul"), "PREMUL_DOWN", &mask};
      step.u = special::sized(w, h);
      step.u.p0[0] = mode;
      step.u.flags[2] = 1;
      const auto got = test::record(
          [&](gpu::CommandEncoder& enc) { return step_wide_blur(e, enc, src, step, radius); });
      const auto want = test::record([&](gpu::CommandEncoder& enc) {
        GpuTex full = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
        e.run_pass(enc, step.pass, step.body, full, src, &mask, nullptr, nullptr, step.u);
        GpuTex out = wide_blur(e, enc, full, radius);
        e.release_target(std::move(full));
        return out;
      });
      EXPECT_LE(most_gap(got, want), 2e-3f) << radius << " " << mode;
    }
}

// A background picture placed straight into a wide blur's shrunk copy
// against the full-size placement's wide blur, zoomed and moved, at
// shrinks of 2 and 3.
TEST(SpecialRoads, PicturePlacedIntoTheShrunkCopyMatchesTheFullSizePlacement) {
  Engine& e = engine();
  const uint32_t w = 97, h = 61;
  std::vector<uint8_t> ref(53 * 41 * 4);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = i % 4 == 3 ? 255 : uint8_t((i * 37) % 251);
  const GpuTex pic = e.upload_rgba8(53, 41, ref);
  const std::string_view body = shaders::body("p_bg_place");
  const shaders::Variant box = shaders::variant("p_bg_place", body, {"PLACE_BOX"});
  PassUniforms u = special::sized(w, h);
  u.p0 = {12, -7, 130, 0};
  u.p1 = {53, 41, 0, 0};
  for (const float radius : {12.0f, 21.0f}) {
    const uint32_t f = wide_shrink(radius), sw = w / f, sh = h / f;
    const auto want = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex full = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "p_bg_place", body, full, pic, nullptr, nullptr, nullptr, u);
      GpuTex out = wide_blur(e, enc, full, radius);
      e.release_target(std::move(full));
      return out;
    });
    const auto got = test::record([&](gpu::CommandEncoder& enc) {
      PassUniforms bu = u;
      bu.p2 = {float(f), float(w) / float(sw), float(h) / float(sh), 0};
      GpuTex small = e.acquire_target(sw, sh, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, box.pass, box.text, small, pic, nullptr, nullptr, nullptr, bu);
      GpuTex out = wide_blur_of_copy(e, enc, small, f, radius);
      e.release_target(std::move(small));
      return out;
    });
    EXPECT_LE(most_gap(got, want), 2e-3f) << radius;
  }
}

// The background's light-matching blur made from its narrow blur's shrunk
// copy, at shrinks of 2 and 3: the narrow blur as it was, the wide one near
// the one made from the picture (their shrunk grids differ by up to a
// texel; a radius in the picture's pixels misses by 0.1 and more). The
// whole tool's gap to the full-size road is held with the reduced roads.
TEST(SpecialRoads, WideBlurFromTheNarrowOnesCopy) {
  Engine& e = engine();
  for (const uint32_t w : {1500u, 2400u}) {
    const uint32_t h = w * 2 / 3;
    const GpuTex src = test::upload(w, h, busy(w, h));
    const GpuTex mask = figure(160, 100);
    const float L = float(w), narrow = 0.008f * L, wide = 0.08f * L;
    const uint32_t f = wide_shrink(narrow);
    const auto blurs = [&](bool from_copy, bool wide_one) {
      return test::record([&](gpu::CommandEncoder& enc) {
        const special::Chain c =
            special::make_chain(e, enc, src, edit_of("background", "{}"), RenderInputs{});
        if (!from_copy && !wide_one) return special::premul_wide_blur(c, mask, 1, narrow);
        if (!from_copy) {
          GpuTex out = special::premul_wide_blur(c, mask, 1, wide);
          GpuTex read = c.draw("copy", 150, 100, out, nullptr, nullptr, nullptr, {});
          c.give(std::move(out));
          return read;
        }
        std::optional<GpuTex> copy = special::premul_copy(c, mask, 1, f);
        EXPECT_TRUE(copy.has_value());
        GpuTex out = wide_one ? wide_blur(e, enc, *copy, wide * float(copy->width) / L)
                              : wide_blur_of_copy(e, enc, *copy, f, narrow);
        c.give(copy);
        if (!wide_one) return out;
        // Blurs of other sizes, read by uv as their readers read them.
        GpuTex read = c.draw("copy", 150, 100, out, nullptr, nullptr, nullptr, {});
        c.give(std::move(out));
        return read;
      });
    };
    EXPECT_EQ(most_gap(blurs(true, false), blurs(false, false)), 0.0f) << w;
    EXPECT_LE(most_gap(blurs(true, true), blurs(false, true)), 0.04f) << w;
  }
}

// The subject's and the background's shrunk copies made by one pass of two
// targets: each bit for bit its own pass's, at shrinks of 2 and 3, with a
// mask of another size.
TEST(SpecialRoads, PremulPairIsBothCopiesFromOnePass) {
  Engine& e = engine();
  const uint32_t w = 600, h = 400;
  const GpuTex src = test::upload(w, h, busy(w, h));
  const GpuTex mask = figure(160, 100);
  for (const uint32_t f : {2u, 3u})
    for (const int mode : {0, 1}) {
      const auto copies = [&](bool paired) {
        return test::record([&](gpu::CommandEncoder& enc) {
          const special::Chain c =
              special::make_chain(e, enc, src, edit_of("background", "{}"), RenderInputs{});
          if (!paired) return *special::premul_copy(c, mask, float(mode), f);
          auto pair = special::premul_pair(c, mask, f);
          EXPECT_TRUE(pair.has_value());
          c.give(std::move(mode ? pair->first : pair->second));
          return std::move(mode ? pair->second : pair->first);
        });
      };
      const auto want = copies(false), got = copies(true);
      ASSERT_EQ(want.size(), size_t(w / f) * (h / f) * 4);
      EXPECT_EQ(most_gap(got, want), 0.0f) << f << " " << mode;
    }
}

// Draws apart from each other over a copy of only the rest: every texel is
// either drawn or copied, at the corners, the edges and between the draws.
TEST(SpecialRoads, DrawsApartCoverThePictureOnce) {
  Engine& e = engine();
  const uint32_t w = 23, h = 17;
  const auto px = busy(w, h);
  const GpuTex src = test::upload(w, h, px);
  const std::vector<std::vector<gpu::PixelRect>> cases = {
      {},
      {{0, 0, 5, 4}},
      {{3, 2, 6, 9}, {12, 5, 11, 12}},
      {{0, 0, 23, 17}},
      {{2, 0, 3, 17}, {8, 3, 4, 4}, {14, 10, 9, 7}},
  };
  // Pass by pass, and in one render pass with the draws' own uniforms.
  for (const bool together : {false, true})
    for (const auto& rects : cases) {
      std::vector<special::LocalTurns::Draw> draws;
      for (size_t i = 0; i < rects.size(); ++i) {
        PassUniforms u;
        u.p0 = {-1.0f - float(i), 2, 3, 1};
        draws.push_back({"fill_const", shaders::body("fill_const"), nullptr, nullptr, u, rects[i]});
      }
      // A used target first, so that an uncopied texel shows.
      GpuTex dirty = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      auto enc = e.device.create_command_encoder("test");
      PassUniforms fill;
      fill.p0 = {9, 9, 9, 9};
      e.run_pass(enc, "fill_const", shaders::body("fill_const"), dirty, src, nullptr, nullptr,
                 nullptr, fill);
      e.queue.submit(enc.finish());
      e.release_target(std::move(dirty));
      const auto got = test::record([&](gpu::CommandEncoder& enc) {
        return together ? special::draw_apart_together(e, enc, src, draws)
                        : special::draw_apart(e, enc, src, draws);
      });
      ASSERT_EQ(got.size(), px.size());
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          float want = px[(size_t(y) * w + x) * 4];
          for (size_t i = 0; i < rects.size(); ++i)
            if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
                y < rects[i].y + rects[i].height)
              want = -1.0f - float(i);
          EXPECT_NEAR(got[(size_t(y) * w + x) * 4], want, 1e-3f) << x << "," << y;
        }
    }
}

// The streaks keep the subject in their last pass: a full subject leaves
// the picture as it is, an empty one blurs as with protection off.
TEST(SpecialRoads, StreaksKeepTheSubjectInTheirLastPass) {
  const uint32_t w = 64, h = 40;
  const auto px = busy(w, h);
  RenderInputs full, empty;
  full.maps[Aux::Subject] = engine().upload_gray8(8, 5, std::vector<uint8_t>(40, 255));
  empty.maps[Aux::Subject] = engine().upload_gray8(8, 5, std::vector<uint8_t>(40, 0));
  // Motion over 4 and 64 pixels (one and two passes) and twist.
  for (const char* json : {R"({"amount": 80, "type": "motion", "angle": 30)",
                           R"({"amount": 100, "type": "motion", "angle": 30)",
                           R"({"amount": 80, "type": "twist", "center": [0.3, 0.6])"}) {
    const std::string base = json;
    const Edit kept = edit_of("blur", base + "}");
    const Edit bare = edit_of("blur", base + R"(, "protect": false})");
    test::expect_near_all(test::run_edit(px, w, h, kept, full), px, 2e-3f);
    const auto blurred = test::run_edit(px, w, h, bare);
    EXPECT_GT(most_gap(blurred, px), 0.05f) << json;
    test::expect_near_all(test::run_edit(px, w, h, kept, empty), blurred, 2e-3f);
  }
}

// The twist's first pass turns only what its last pass reads: the same
// picture as turning everywhere, centres near and far (longer reaches),
// still centres of several sizes, while whole blocks inside the subject or
// the still centre are held and those clear of its soft rim read no map.
TEST(SpecialRoads, TwistTurnsOnlyWhatItsLastPassReads) {
  const uint32_t w = 320, h = 200;
  const GpuTex src = test::upload(w, h, busy(w, h));
  RenderInputs in;
  in.maps[Aux::Subject] = figure(w, h);
  const GpuTex& subject = in.maps.at(Aux::Subject);
  // Centre, amount and focus share.
  const float cases[][4] = {{0.5f, 0.5f, 100, 0},  {0.3f, 0.6f, 80, 0},     {0.97f, 0.03f, 100, 0},
                            {-0.5f, 1.4f, 100, 0}, {0.5f, 0.5f, 100, 0.5f}, {0.8f, 0.3f, 60, 0.7f},
                            {0.5f, 0.5f, 100, 4}};
  for (const auto& k : cases) {
    const Edit e = edit_of("blur", R"({"type": "twist", "amount": )" + std::to_string(k[2]) + "}");
    const auto twist = [&](bool everywhere) {
      return test::record([&](gpu::CommandEncoder& enc) {
        special::Chain c = special::make_chain(engine(), enc, src, e, in);
        std::optional<GpuTex> none;
        return special::twist_blur(c, src, none, &subject, {k[0], k[1]}, k[3], everywhere);
      });
    };
    EXPECT_EQ(most_gap(twist(true), twist(false)), 0.0f) << k[0] << "," << k[1] << "," << k[3];
  }
  const auto held = test::record([&](gpu::CommandEncoder& enc) {
    special::Chain c = special::make_chain(engine(), enc, src, edit_of("blur", "{}"), in);
    return special::twist_hold(c, subject, 3);
  });
  size_t in_figure = 0;
  for (size_t i = 0; i < held.size(); i += 4) in_figure += held[i] > 0.5f;
  EXPECT_GT(in_figure, 20u);  // of 260
  // Only blocks whose every pixel within 3 of them lies within 70 pixels of
  // the centre are held for it, or those whose neighbours are all inside.
  std::vector<uint8_t> inside(20 * 13, 0);
  inside[5 * 20 + 2] = inside[5 * 20 + 3] = inside[6 * 20 + 2] = inside[6 * 20 + 3] = 1;
  const auto still = special::twist_held(inside, 20, 13, w, h, 3, {0.5f, 0.5f}, 70);
  size_t count = 0;
  for (size_t i = 0; i < still.size(); ++i) {
    if (!still[i]) continue;
    ++count;
    const float x = float(i % 20) * 16, y = float(i / 20) * 16;
    const float fx = std::max(std::fabs(x - 3 + 0.5f - 160), std::fabs(x + 18 + 0.5f - 160));
    const float fy = std::max(std::fabs(y - 3 + 0.5f - 100), std::fabs(y + 18 + 0.5f - 100));
    EXPECT_LT(std::hypot(fx, fy), 70.0f) << i;
  }
  EXPECT_GE(count, 8u);
  // Two by two blocks inside hold none with a reach of a block, all four
  // with none.
  for (const auto& [reach, want] : {std::pair{16.0f, 0}, {0.0f, 4}}) {
    const auto own = special::twist_held(inside, 20, 13, w, h, reach, {0.5f, 0.5f}, 0);
    EXPECT_EQ(std::count(own.begin(), own.end(), 1), want) << reach;
  }
}

// The last twist pass takes fewer taps only where they still lie at most
// kTapGap pixels apart on every pixel of the block (its arc is a 31st of
// the twist's turn at the pixel's distance from the centre), 32 on the
// definition's road; a band's rows share a count.
TEST(SpecialRoads, TwistTakesFewerTapsOnlyWhereTheyLieClose) {
  struct Case {
    uint32_t w, h;
    float amount, cx, cy, focus;
    std::vector<int> seen;  // counts that must occur
  } cases[] = {
      {1800, 1200, 0.6f, 0.5f, 0.5f, 0.25f, {4, 8, 16}},
      {6000, 4000, 1.0f, 0.5f, 0.5f, 0.25f, {4, 8, 16, 32}},
      {1800, 1200, 1.0f, 0.1f, 0.9f, 0.0f, {4, 8, 16, 32}},
      {401, 37, -1.0f, 0.5f, 0.5f, 0.0f, {4}},
  };
  const auto smooth = [](double lo, double x) {
    const double t = std::clamp((x - lo) / 0.4, 0.0, 1.0);
    return t * t * (3 - 2 * t);
  };
  for (const Case& k : cases) {
    const uint32_t bw = (k.w + 15) / 16, bh = (k.h + 15) / 16;
    const auto taps = special::twist_taps(k.w, k.h, k.amount, {k.cx, k.cy}, k.focus, false);
    ASSERT_EQ(taps.size(), size_t(bw) * bh);
    std::set<int> counts;
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) {
        const int n = special::kTwistTaps[taps[by * bw + bx]];
        counts.insert(n);
        if (by % special::kBand) {
          EXPECT_EQ(taps[by * bw + bx], taps[(by - 1) * bw + bx]);
        }
        if (n == 32) continue;
        for (uint32_t y = by * 16; y < std::min(by * 16 + 16, k.h); y += 3)
          for (uint32_t x = bx * 16; x < std::min(bx * 16 + 16, k.w); x += 3) {
            const double r = std::hypot(x + 0.5 - k.cx * k.w, y + 0.5 - k.cy * k.h);
            const double arc =
                0.5 * std::fabs(k.amount) * smooth(0.5 * k.focus, r / std::max(k.w, k.h)) * r / 31;
            ASSERT_LE(arc / (n - 1), special::kTapGap) << k.w << " " << x << "," << y;
          }
      }
    for (int n : k.seen) EXPECT_TRUE(counts.count(n)) << k.w << "x" << k.h << " " << n;
    const auto defined = special::twist_taps(k.w, k.h, k.amount, {k.cx, k.cy}, k.focus, true);
    EXPECT_EQ(std::count(defined.begin(), defined.end(), special::kTwistTaps.size() - 1),
              std::ptrdiff_t(defined.size()));
  }
}

// The tilt pass reads only the picture in blocks whose every pixel lies
// inside the sharp band, as the pass measures it; lines at several angles
// and centres, a band wider than the picture, none.
TEST(SpecialRoads, TiltKeepsOnlyBlocksInsideItsSharpBand) {
  struct Case {
    uint32_t w, h;
    float cx, cy, angle, half;
    size_t least, most;  // blocks kept sharp
  } cases[] = {
      {1800, 1200, 0.5f, 0.5f, 0, 0.1075f, 113 * 22, 113 * 26},
      {1800, 1200, 0.3f, 0.7f, 30, 0.05f, 100, 113 * 75 / 4},
      {333, 97, 0.5f, 0.5f, 90, 2, 21 * 7, 21 * 7},
      {333, 97, 0.5f, 0.5f, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    const float th = k.angle * 0.017453292f;
    const std::array<float, 2> n = {-std::sin(th), std::cos(th)};
    const auto sharp = special::tilt_sharp_blocks(k.w, k.h, {k.cx, k.cy}, n, k.half);
    const uint32_t bw = (k.w + 15) / 16;
    ASSERT_EQ(sharp.size(), size_t(bw) * ((k.h + 15) / 16));
    size_t count = 0;
    for (size_t i = 0; i < sharp.size(); ++i) {
      if (!sharp[i]) continue;
      ++count;
      const uint32_t bx = uint32_t(i % bw), by = uint32_t(i / bw);
      for (uint32_t y = by * 16; y < std::min(by * 16 + 16, k.h); ++y)
        for (uint32_t x = bx * 16; x < std::min(bx * 16 + 16, k.w); ++x) {
          const float u = (float(x) + 0.5f) / float(k.w) - k.cx;
          const float v = (float(y) + 0.5f) / float(k.h) - k.cy;
          const float d =
              std::fabs(u * float(k.w) * n[0] + v * float(k.h) * n[1]) / float(std::max(k.w, k.h));
          ASSERT_LT(d, k.half) << k.w << " " << x << "," << y;
        }
    }
    EXPECT_GE(count, k.least) << k.angle;
    EXPECT_LE(count, k.most) << k.angle;
  }
}

// The tilt pass in pieces, with its blurs drawn only where it reads them,
// is the pass and blurs drawn everywhere, bit for bit, over pool targets
// holding large values: bands at several angles and widths, amounts whose
// narrow blur shrinks its copy by 2 and 3 and ones that keep its size.
TEST(SpecialRoads, TiltDrawsItsBlursOnlyWhereItsPassReadsThem) {
  struct Case {
    uint32_t w, h;
    float amount, cx, cy, angle, focus;
  } cases[] = {
      {1800, 1200, 60, 0.5f, 0.5f, 0, 0.25f}, {1800, 1200, 90, 0.3f, 0.6f, 30, 0.1f},
      {1200, 1800, 70, 0.5f, 0.2f, -80, 0},   {733, 491, 100, 0.6f, 0.5f, 45, 0.3f},
      {733, 491, 60, 0.5f, 0.5f, 0, 0.25f},   {1800, 1200, 60, 0.5f, 0.5f, 10, 3},
  };
  for (const Case& k : cases) {
    const GpuTex src = test::upload(k.w, k.h, busy(k.w, k.h));
    const Edit e = edit_of("blur", R"({"amount": )" + std::to_string(k.amount) + "}");
    const auto tilt = [&](bool everywhere) {
      test::stain_free_targets(k.w, k.h, 3e4f);
      return test::record([&](gpu::CommandEncoder& enc) {
        special::Chain c = special::make_chain(engine(), enc, src, e, {});
        return special::tilt_blur(c, {k.cx, k.cy}, k.angle * 0.017453292f, k.focus, everywhere);
      });
    };
    const std::vector<float> drawn = tilt(false), whole = tilt(true);
    EXPECT_EQ(most_gap(drawn, whole), 0.0f) << k.w << " " << k.amount << " " << k.angle;
  }
}

// The tilt's two blurs of one copy with their first passes side by side in
// one target, and their second ones too with the narrow blur in the left
// half of its texture, on a pool of stained targets, against each blurred
// alone, and the tilt's pass reading them: read everywhere and over the top
// of the picture only, on a copy whose height the kernels reach across.
TEST(SpecialRoads, TiltBlursSideBySideGiveTheirOwnPassesSums) {
  struct Case {
    uint32_t w, h;
    float narrow, wide;
    bool top, half;  // half: the wide one's second pass fits beside the narrow one's
  } cases[] = {{1800, 1200, 3.2f, 11.9f, false, true},
               {1800, 1200, 3.2f, 11.9f, true, true},
               {733, 491, 4.6f, 6.0f, true, true},
               {2000, 40, 3.2f, 6.0f, false, false}};
  for (const Case& k : cases) {
    const uint32_t cw = k.w / 2, ch = k.h / 2;
    const GpuTex copy = test::upload(cw, ch, busy(cw, ch));
    special::ReadGrid reads = special::read_grid(k.w, k.h, 1, 1);
    for (size_t i = 0; i < reads.cells.size(); ++i)
      reads.cells[i] = !k.top || i < reads.cells.size() / 3;
    const GpuTex picture = test::upload(k.w, k.h, busy(k.w, k.h));
    // Texels no later pass reads hold what the pool held: only the read ones.
    const auto read_texels = [](const GpuTex& t, const special::ReadGrid& g,
                                std::vector<float>& px) {
      const std::vector<float> all = test::read(t);
      const uint32_t bw = (g.w + g.block - 1) / g.block;
      for (uint32_t y = 0; y < g.h; ++y)
        for (uint32_t x = 0; x < g.w; ++x)
          if (g.cells[size_t(y / g.block) * bw + x / g.block])
            for (uint32_t i = 0; i < 4; ++i) px.push_back(all[(size_t(y) * t.width + x) * 4 + i]);
    };
    // Apart (0), side by side (1) and the narrow one in a half (2): the
    // blurs, then the tilt's pass reading them.
    const auto blurs = [&](int road) {
      test::stain_free_targets(2 * k.w, k.h, 3e4f);
      special::ReadGrid copy_reads =
          special::read_grid(cw, ch, float(k.w) / float(cw), float(k.h) / float(ch));
      auto n = special::plan_gauss(engine(), copy, copy_reads, reads, k.narrow);
      auto w = special::plan_gauss(engine(), copy, copy_reads, reads, k.wide);
      EXPECT_TRUE(n && w && n->size() == 2 && w->size() == 3) << k.w;
      std::vector<float> px;
      if (!n || !w) return px;
      auto enc = engine().device.create_command_encoder("test");
      special::Chain c = special::make_chain(engine(), enc, copy, edit_of("blur", "{}"), {});
      const std::array<std::vector<special::ReadGrid>, 2> plans = {*n, *w};
      auto half =
          road == 2 ? special::run_gauss_half(c, copy, {k.narrow, k.wide}, plans) : std::nullopt;
      EXPECT_EQ(half.has_value(), road == 2 && k.half) << k.w;
      std::pair<GpuTex, GpuTex> made =
          half   ? std::move(*half)
          : road ? special::run_gauss_beside(c, copy, {k.narrow, k.wide}, plans)
                 : std::pair{special::run_gauss(c, copy, k.narrow, *n),
                             special::run_gauss(c, copy, k.wide, *w)};
      PassUniforms u;
      u.size = size_of(float(k.w), float(k.h));
      u.p0 = {0.5f, 0.4f, -0.2f, 0.98f};
      u.p1[0] = 0.05f;
      const std::vector<std::string_view> sw =
          half ? std::vector<std::string_view>{"TILT_HALF"} : std::vector<std::string_view>{};
      const shaders::Variant v = shaders::variant("c_blur_tilt", shaders::body("c_blur_tilt"), sw);
      GpuTex tilted = engine().acquire_target(k.w, k.h, gpu::TextureFormat::Rgba16Float);
      engine().run_pass(enc, v.pass, v.text, tilted, picture, &made.first, &made.second, nullptr,
                        u);
      engine().queue.submit(enc.finish());
      read_texels(made.first, n->back(), px);
      read_texels(made.second, w->back(), px);
      read_texels(tilted, reads, px);
      c.give(std::move(made.first));
      c.give(std::move(made.second));
      c.give(std::move(tilted));
      return px;
    };
    const std::vector<float> apart = blurs(0);
    for (int road : {1, 2}) {
      const std::vector<float> got = blurs(road);
      ASSERT_EQ(got.size(), apart.size());
      size_t differ = 0;
      for (size_t i = 0; i < got.size(); ++i) differ += got[i] != apart[i];
      EXPECT_EQ(differ, 0u) << k.w << " x " << k.h << (k.top ? " top" : "") << ", road " << road;
    }
  }
}

// Motion's first streak of two is drawn only where the last one reads it:
// the same picture as drawing it everywhere, lengths and angles over a
// picture from a used pool target.
TEST(SpecialRoads, MotionDrawsItsFirstStreakWhereTheLastReadsIt) {
  const uint32_t w = 320, h = 200;
  const GpuTex src = test::upload(w, h, busy(w, h));
  RenderInputs in;
  in.maps[Aux::Subject] = figure(w, h);
  const GpuTex& subject = in.maps.at(Aux::Subject);
  const float cases[][2] = {{45, 0}, {90, 0.5f}, {180, 2.2f}};
  for (const auto& [length, angle] : cases) {
    const auto motion = [&](bool everywhere) {
      // Pool targets of the picture's size holding large values first.
      for (int i = 0; i < 3; ++i) {
        GpuTex dirty = engine().acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
        auto enc = engine().device.create_command_encoder("test");
        PassUniforms fill;
        fill.p0 = {3e4f, -3e4f, 3e4f, 1};
        engine().run_pass(enc, "fill_const", shaders::body("fill_const"), dirty, src, nullptr,
                          nullptr, nullptr, fill);
        engine().queue.submit(enc.finish());
        engine().release_target(std::move(dirty));
      }
      return test::record([&](gpu::CommandEncoder& enc) {
        special::Chain c = special::make_chain(engine(), enc, src, edit_of("blur", "{}"), in);
        std::optional<GpuTex> none;
        return special::motion_blur(c, src, none, &subject, angle, length, everywhere);
      });
    };
    EXPECT_EQ(most_gap(motion(true), motion(false)), 0.0f) << length << "," << angle;
  }
}

// Motion along a row reads each texel once for 8 pixels and packs them: the
// two streaks of the bilinear first pass and the short kept one, but for
// float rounding, at the picture's edges too, over widths that are and are
// not a multiple of 8 and lengths from just past 40 to 120; drawn only near
// a soft figure and a sharp band of blocks, over used pool targets.
TEST(SpecialRoads, MotionAlongARowIsTheTwoStreaksOfItsTaps) {
  const uint32_t sizes[][2] = {{203, 29}, {64, 16}, {331, 9}};
  for (const auto& [w, h] : sizes) {
    const GpuTex src = test::upload(w, h, busy(w, h));
    std::vector<uint8_t> band(size_t(w) * h, 0);
    for (uint32_t i = 0; i < band.size(); ++i)
      if (i % w >= 32 && i % w < 112) band[i] = 255;
    const GpuTex subjects[] = {figure(w, h), engine().upload_gray8(w, h, band)};
    for (const GpuTex& subject : subjects)
      for (const float length : {41.0f, 86.4f, 120.0f}) {
        // Pool targets of the packed size holding large values first.
        std::vector<GpuTex> dirty;
        for (int i = 0; i < 6; ++i) {
          dirty.push_back(engine().acquire_target((w + 7) / 8, h, gpu::TextureFormat::Rgba16Float));
          auto enc = engine().device.create_command_encoder("test");
          PassUniforms fill;
          fill.p0 = {3e4f, -3e4f, 3e4f, 1};
          engine().run_pass(enc, "fill_const", shaders::body("fill_const"), dirty.back(), src,
                            nullptr, nullptr, nullptr, fill);
          engine().queue.submit(enc.finish());
        }
        for (GpuTex& d : dirty) engine().release_target(std::move(d));
        const auto rows = test::record([&](gpu::CommandEncoder& enc) {
          special::Chain c = special::make_chain(engine(), enc, src, edit_of("blur", "{}"), {});
          std::optional<GpuTex> none;
          return special::motion_blur(c, src, none, &subject, 0, length);
        });
        const auto taps = test::record([&](gpu::CommandEncoder& enc) {
          special::Chain c = special::make_chain(engine(), enc, src, edit_of("blur", "{}"), {});
          PassUniforms u = c.base;
          u.p0 = {1, 0, length, 0};
          const GpuTex first =
              run_sized_pass(engine(), enc, "c_blur_motion", shaders::body("c_blur_motion"), src,
                             nullptr, nullptr, nullptr, u);
          std::optional<GpuTex> none;
          return special::motion_blur(c, first, none, &subject, 0, length / 31);
        });
        // A half-float step of the streak between the passes at most.
        EXPECT_LE(most_gap(rows, taps), 1e-3f) << w << " x " << h << ", " << length;
        EXPECT_GT(most_gap(rows, test::read(src)), 0.1f) << w << " x " << h << ", " << length;
      }
  }
}

// A short streak takes its texels from its uniforms when they are few: the
// same picture as the pass reading them from a half-float list, alone and
// keeping a subject, along a row and slanted.
TEST(SpecialRoads, ShortStreakFromItsUniformsIsTheListedOne) {
  const uint32_t w = 160, h = 100;
  const GpuTex src = test::upload(w, h, busy(w, h));
  const GpuTex subject = figure(w, h);
  // Length, angle in radians.
  const float cases[][2] = {{2.8f, 0}, {4.5f, 0}, {1.4f, 0.5f}, {1.0f, -2.4f}, {0, 0}};
  for (const auto& [length, angle] : cases)
    for (const GpuTex* keep : {static_cast<const GpuTex*>(nullptr), &subject}) {
      const float dx = std::cos(angle), dy = std::sin(angle);
      const auto texels = special::streak_texels(dx, dy, length);
      ASSERT_LE(texels.size(), 8u) << length << "," << angle;
      std::vector<float> row;
      for (const auto& t : texels) row.insert(row.end(), {t[0], t[1], t[2], 0});
      const GpuTex list =
          upload_rgba16f(engine().device, engine().queue, uint32_t(texels.size()), 1, row);
      const auto listed = test::record([&](gpu::CommandEncoder& enc) {
        PassUniforms u;
        u.size = {float(w), float(h), 1.0f / float(w), 1.0f / float(h)};
        u.p0[0] = float(texels.size());
        const shaders::Variant v =
            keep ? shaders::variant("c_blur_streak", shaders::body("c_blur_streak"), {"BLUR_KEEP"})
                 : shaders::Variant{"c_blur_streak", shaders::body("c_blur_streak")};
        GpuTex out = engine().acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
        engine().run_pass(enc, v.pass, v.text, out, src, &list, &src, keep, u);
        return out;
      });
      const auto set = test::record([&](gpu::CommandEncoder& enc) {
        special::Chain c = special::make_chain(engine(), enc, src, edit_of("blur", "{}"), {});
        std::optional<GpuTex> none;
        return special::motion_blur(c, src, none, keep, angle, length);
      });
      EXPECT_EQ(most_gap(set, listed), 0.0f) << length << "," << angle << "," << (keep != nullptr);
    }
}

// The streaks' picture without its subject, drawn only near the subject,
// is the pass drawn everywhere: a figure with a soft rim on maps of the
// picture's size and smaller, a lone texel, an empty map.
TEST(SpecialRoads, BarePictureNearTheSubjectIsTheWholePass) {
  const uint32_t w = 300, h = 180;
  const GpuTex src = test::upload(w, h, busy(w, h));
  // A fill with some texels too thin to divide by.
  std::vector<float> f;
  for (int i = 0; i < 12 * 8; ++i) {
    const float a = i % 5 == 0 ? 5e-4f : 0.2f + 0.01f * float(i);
    f.insert(f.end(), {0.3f * a, 0.5f * a, 0.1f * a, a});
  }
  const GpuTex fill = test::upload(12, 8, f);
  std::vector<uint8_t> lone(40 * 24, 0);
  lone[13 * 40 + 31] = 200;
  const GpuTex maps[] = {figure(w, h), figure(120, 72), engine().upload_gray8(40, 24, lone),
                         engine().upload_gray8(8, 5, std::vector<uint8_t>(40, 0))};
  const Edit e = edit_of("blur", R"({"type": "twist"})");
  for (size_t i = 0; i < std::size(maps); ++i) {
    const auto bare = [&](bool everywhere) {
      return test::record([&](gpu::CommandEncoder& enc) {
        special::Chain c = special::make_chain(engine(), enc, src, e, {});
        return special::bare_picture(c, maps[i], fill, everywhere);
      });
    };
    EXPECT_EQ(most_gap(bare(true), bare(false)), 0.0f) << i;
  }
}

// Without strokes the background's feather is blurred two pixels a texel;
// a refine stroke off the picture takes the one-pixel road with the same
// matte, so both give the same picture.
TEST(SpecialRoads, PairedFeatherGivesWhatThePackedMatteGives) {
  const uint32_t w = 240, h = 150;
  const auto px = busy(w, h);
  RenderInputs in;
  in.maps[Aux::Subject] = figure(120, 75);
  const std::string off =
      R"(, "refine": [{"points": [[-3, -3], [-2.9, -3]], "size": 0.01, "softness": 0, "flow": 1}]})";
  for (const char* json : {R"({"mode": "color", "feather": 60, "edge": 30)",
                           R"({"mode": "transparent", "feather": 100)"}) {
    const std::string base = json;
    const auto paired = test::run_edit(px, w, h, edit_of("background", base + "}"), in);
    const auto packed = test::run_edit(px, w, h, edit_of("background", base + off), in);
    EXPECT_LE(most_gap(paired, packed), 3e-3f) << json;
  }
}

// The cut-out laid over the placed picture inside the matte pass against
// the matte pass and "p_bg_final" after it, with and without the light
// match, the picture and blurs at reduced sizes.
TEST(SpecialRoads, PictureLaidInTheMattePassMatchesTheFinalPass) {
  Engine& e = engine();
  const uint32_t w = 61, h = 43;
  const auto px = busy(w, h);
  // Masks, premultiplied blurs and pictures with values of every kind.
  const auto field = [](uint32_t tw, uint32_t th, int seed, bool premul) {
    std::vector<float> v;
    for (uint32_t i = 0; i < tw * th; ++i) {
      const float k = float((i * 37 + uint32_t(seed) * 11) % 101) / 100;
      const float a = premul ? float((i * 13 + uint32_t(seed)) % 7) / 6 : 1;
      v.insert(v.end(), {k * a, (1 - k) * a, 0.5f * k * a, a});
    }
    return test::upload(tw, th, v);
  };
  std::vector<float> masks;
  for (uint32_t i = 0; i < w * h; ++i)
    masks.insert(masks.end(),
                 {float(i % 9) / 8, float(i % 4) / 3, i % 23 == 0 ? 1.0f : 0.0f, float(i % 5) / 4});
  const GpuTex src = test::upload(w, h, px), PK = test::upload(w, h, masks);
  const GpuTex FGB = field(31, 22, 1, true), BGB = field(31, 22, 2, true);
  const GpuTex IMG = field(20, 14, 3, false), IMGB = field(7, 5, 4, false);
  const GpuTex BGM = field(7, 5, 5, true);
  const std::string_view body = shaders::body("p_bg_matte");
  const shaders::Variant laid = shaders::variant("p_bg_matte", body, {"BG_PICTURE"});
  for (const float match : {0.0f, 0.6f}) {
    PassUniforms mu = special::sized(w, h);
    mu.p0 = {0.3f, 0.4f, match, 0};
    const auto two = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex cut = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "p_bg_matte", body, cut, src, &PK, &FGB, &BGB, mu);
      PassUniforms fu = special::sized(w, h);
      fu.p0 = {2, match, 0, 0};
      GpuTex out = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "p_bg_final", shaders::body("p_bg_final"), out, cut, &IMG,
                 match > 0 ? &IMGB : nullptr, match > 0 ? &BGM : nullptr, fu);
      e.release_target(std::move(cut));
      return out;
    });
    const auto one = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex out = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      const GpuTex* aux[] = {
          &PK, &FGB, &BGB, &IMG, match > 0 ? &IMGB : nullptr, match > 0 ? &BGM : nullptr};
      run_pass_many(e, enc, laid.pass, laid.text, out, src, aux, mu);
      return out;
    });
    // The cut-out is no longer rounded to half floats between the passes.
    EXPECT_LE(most_gap(one, two), 4e-3f) << match;
    EXPECT_GT(most_gap(one, px), 0.05f);
  }
}

// A studio face changes the normals only within its ellipse: beyond it the
// picture is what it is without the face.
TEST(SpecialRoads, StudioFaceChangesOnlyAroundTheFace) {
  const uint32_t w = 96, h = 96;
  const auto px = busy(w, h);
  RenderInputs bare, faced;
  bare.maps[Aux::Subject] = figure(48, 48);
  faced.maps[Aux::Subject] = figure(48, 48);
  faced.faces = {test::synthetic_face(0.45f, 0.4f, 0.3f)};
  const Edit e = edit_of("studio", R"({"amount": 90, "setup": "split"})");
  const auto with = test::run_edit(px, w, h, e, faced);
  const auto without = test::run_edit(px, w, h, e, bare);
  float inside = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float dx = float(x) + 0.5f - 0.45f * float(w), dy = float(y) + 0.5f - 0.4f * float(h);
      const size_t i = (size_t(y) * w + x) * 4;
      const float d =
          std::max(std::fabs(with[i] - without[i]), std::fabs(with[i + 1] - without[i + 1]));
      if (std::hypot(dx, dy) > 0.5f * float(w)) {
        EXPECT_LE(d, 2e-3f) << x << "," << y;
      } else {
        inside = std::max(inside, d);
      }
    }
  EXPECT_GT(inside, 0.01f);
}

// The body bend's shifted read along its own pixel row against the general
// bicubic sample, narrowing and widening, on sharp colours at sizes whose
// rows fall on uneven uv steps: a hold that missed the row below, or a
// vertical tap, is off by far more.
TEST(SpecialRoads, BodyRowReadEqualsTheBicubicSample) {
  std::vector<float> prof(32 * 4);
  for (int i = 0; i < 32; ++i)
    prof[i * 4] = 0.45f + 0.003f * float(i), prof[i * 4 + 1] = 0.15f, prof[i * 4 + 3] = 1;
  const GpuTex profile = test::upload(32, 1, prof);
  const GpuTex soft = test::upload(1, 1, {1, 1, 1, 1});
  const std::string_view body = tm::body_of("p_body");
  const shaders::Variant cross = shaders::variant("p_body", body, {"BODY_CROSS"});
  for (const auto& [w, h] : {std::pair{97u, 61u}, {300u, 1201u}, {1800u, 23u}})
    for (const float strength : {0.4f, -0.3f}) {
      const GpuTex src = test::upload(w, h, busy(w, h));
      PassUniforms u = special::sized(w, h);
      u.p0 = {0.05f, 0.95f, 0.5f, 0.1f};
      u.p1 = {0.1f, 0.2f, strength, 0.2f};
      u.p2[0] = 0.05f;
      const auto want = test::run(cross.pass, cross.text, src, u, &profile, &soft);
      // The general sample's row is the interpolated uv's, a few 1e-5 off.
      EXPECT_LE(most_gap(test::run("p_body", body, src, u, &profile, &soft), want), 1e-4f)
          << w << " x " << h << " " << strength;
      EXPECT_GT(most_gap(want, test::read(src)), 0.1f);
    }
}

}  // namespace
}  // namespace quenlory
