// Geometry: the CPU twins' edge cases, and "fetch_geo" against the CPU mapping.
#include "engine/geometry.h"
#include "engine/shaders.h"
#include "engine/uniforms.h"
#include "support.h"

namespace quenlory {
namespace {

// A geometry with only the fine angle and the number of quarter turns set; the rest keeps its
// defaults.
Geometry turned(float angle, uint32_t quarter = 0) {
  Geometry g;
  g.angle = angle;
  g.quarter = quarter;
  return g;
}

TEST(Geometry, DefaultMapsEveryPointToItself) {
  for (float u : {0.0f, 0.3f, 1.0f})
    for (float v : {0.0f, 0.7f, 1.0f}) {
      // Both directions are checked on the corners and inside, as an empty geometry must not shift
      // or scale anything.
      auto [x, y] = geometry::out_to_source({}, 40, 30, u, v);
      EXPECT_FLOAT_EQ(x, u);
      EXPECT_FLOAT_EQ(y, v);
      auto [bu, bv] = geometry::source_to_out({}, 40, 30, u, v);
      EXPECT_FLOAT_EQ(bu, u);
      EXPECT_FLOAT_EQ(bv, v);
    }
}

TEST(Geometry, QuarterTurnsMoveTheCorner) {
  // One quarter turn makes the output's corner (0, 0) read the source at (0, 1), three make it
  // read (1, 0). A turn in the wrong direction would swap the two results.
  auto one = geometry::out_to_source(turned(0, 1), 40, 30, 0, 0);
  EXPECT_NEAR(one.first, 0, 1e-6);
  EXPECT_NEAR(one.second, 1, 1e-6);
  auto three = geometry::out_to_source(turned(0, 3), 40, 30, 0, 0);
  EXPECT_NEAR(three.first, 1, 1e-6);
  EXPECT_NEAR(three.second, 0, 1e-6);
}

TEST(Geometry, InverseUndoesTheForwardMapping) {
  Geometry g;
  // Crop, angle, flip, perspective and stretch are all set at once, so the inverse holds only if
  // it undoes them in the opposite order.
  g.crop = {0.1f, 0.2f, 0.6f, 0.5f};
  g.angle = 7;
  g.flipX = true;
  g.vertical = 30;
  g.horizontal = -20;
  g.scaleX = 40;
  for (uint32_t q = 0; q < 4; ++q) {
    g.quarter = q;
    for (float u : {0.0f, 0.25f, 0.9f})
      for (float v : {0.1f, 0.5f, 1.0f}) {
        auto [x, y] = geometry::out_to_source(g, 60, 40, u, v);
        // The source point found by the forward mapping goes back in and has to give the output
        // point it came from, for each quarter turn.
        auto [bu, bv] = geometry::source_to_out(g, 60, 40, x, y);
        EXPECT_NEAR(bu, u, 2e-5) << q;
        EXPECT_NEAR(bv, v, 2e-5) << q;
      }
  }
}

TEST(Geometry, SettlePullsAStraightenedCropInside) {
  Geometry g = turned(10);
  const geometry::Rect full{0, 0, 1, 1};
  // Turning the picture by 10 moves the corners of the full frame off the source.
  EXPECT_FALSE(geometry::inside(g, 60, 40, full));
  geometry::Rect r = geometry::settle(g, 60, 40, full);
  EXPECT_TRUE(geometry::inside(g, 60, 40, r));
  // A rect is x, y, width, height. Settling shrinks it around its own centre and keeps its
  // proportions until it fits.
  EXPECT_LT(r[2], 1.0f);
  EXPECT_NEAR(r[2] / r[3], 1.0f, 1e-5);  // aspect kept
  EXPECT_NEAR(r[0] + r[2] / 2, 0.5f, 1e-5);
  EXPECT_NEAR(r[1] + r[3] / 2, 0.5f, 1e-5);

  const geometry::Rect already{0.2f, 0.25f, 0.5f, 0.4f};
  EXPECT_TRUE(geometry::inside(g, 60, 40, already));
  // A crop that already fits is returned bit for bit; otherwise settling twice could make it
  // drift.
  EXPECT_EQ(geometry::settle(g, 60, 40, already), already);

  // Rounding gets a little slack: 0.00005 over the rim still counts as inside, 0.0002 does not.
  EXPECT_TRUE(geometry::inside({}, 60, 40, {0, 0, 1.00005f, 1}));
  EXPECT_FALSE(geometry::inside({}, 60, 40, {0, 0, 1.0002f, 1}));
}

TEST(Geometry, FetchGeoSamplesWhereTheCpuMappingSays) {
  // A 16 x 12 source whose texels encode their own position.
  const uint32_t sw = 16, sh = 12;
  std::vector<float> rgba;
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x)
      rgba.insert(rgba.end(), {(x + 0.5f) / sw, (y + 0.5f) / sh, 0, 1});
  GpuTex src = test::upload(sw, sh, rgba);
  // Crop, quarter turn, flip and angle together, so that a step the shader does in another order
  // than the CPU moves the samples.
  Geometry g;
  g.crop = {0.25f, 0.0f, 0.5f, 1.0f};
  g.quarter = 1;
  g.flipY = true;
  g.angle = 12;
  const uint32_t W = 12, H = 20;
  PassUniforms u;
  u.size = size_of(W, H);
  // The mapping travels to the shader as four blocks in p0 to p3, packed for the size of the
  // source, not of the output.
  auto blocks = uniforms::pack_geometry(g, sw, sh);
  u.p0 = blocks[0];
  u.p1 = blocks[1];
  u.p2 = blocks[2];
  u.p3 = blocks[3];
  Engine& e = test::engine();
  // 32-bit floats, so that the positions written as colours aren't rounded by the target.
  GpuTex out = e.display_target(W, H, gpu::TextureFormat::Rgba32Float);
  auto enc = e.device.create_command_encoder("geo");
  e.run_pass(enc, "fetch_geo", shaders::body("fetch_geo"), out, src, nullptr, nullptr, nullptr, u);
  e.queue.submit(enc.finish());
  auto px = test::read(out);
  // Counts the texels without a source, to prove at the end that this branch was taken at all.
  int outside = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      auto [sx, sy] = geometry::out_to_source(g, sw, sh, (x + 0.5f) / W, (y + 0.5f) / H);
      const float* p = &px[(y * W + x) * 4];
      // An output texel that maps outside the source must be fully transparent, and its colour
      // isn't checked.
      if (sx < 0 || sx > 1 || sy < 0 || sy > 1) {
        ++outside;
        EXPECT_EQ(p[3], 0.0f) << x << "," << y;
        continue;
      }
      // Linear filtering of a position ramp gives the position back (clamped at the rims).
      const float ex = std::clamp(sx, 0.5f / sw, 1 - 0.5f / sw);
      // The ramp is true only between the centres of the outermost texels. Closer to the rim the
      // sampler repeats the last one, so with 12 rows y stays within about 0.042 and 0.958.
      const float ey = std::clamp(sy, 0.5f / sh, 1 - 0.5f / sh);
      EXPECT_NEAR(p[0], ex, 2e-3) << x << "," << y;
      EXPECT_NEAR(p[1], ey, 2e-3) << x << "," << y;
    }
  EXPECT_GT(outside, 0);  // the straightened corners fall outside
}

}  // namespace
}  // namespace quenlory
