// The guided map filter read only near a matte's edges, or drawn only there,
// in boxes or in runs of tiles: the same pixels as the filter that reads
// everywhere, for hard, soft, thin and flat mattes and one whose boxes leave
// flat rows above and below, whatever the pool's targets held.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/guide_bands.h"
#include "special/tile_boxes.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// Noise from a fixed seed, so that each run sees the same picture. Detail in every texel means a
// wrong or missing read is likely to change the result. Red goes from -0.1 to 1.3 to cover values
// outside 0 to 1.
std::vector<float> busy(uint32_t w, uint32_t h) {
  std::vector<float> px;
  uint32_t s = 12345;
  const auto next = [&] {
    s = s * 1664525u + 1013904223u;
    // Keeps the upper 24 bits, which a float holds exactly, and gives a value below 1.
    return float(s >> 8) / float(1u << 24);
  };
  for (uint32_t i = 0; i < w * h; ++i)
    px.insert(px.end(), {1.4f * next() - 0.1f, next(), next(), 1});
  return px;
}

enum class Matte { Hard, Soft, Thin, Small, Empty, Full };

GpuTex matte(Matte kind, uint32_t w, uint32_t h) {
  // Full and Empty are done with this fill, as no branch in the loop touches them.
  std::vector<uint8_t> m(size_t(w) * h, kind == Matte::Full ? 255 : 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Distance from an ellipse centred at 0.4 of the width and half the height; d = 1 is its
      // rim. Sizes are fractions, so a kind keeps its shape at each map size.
      const float dx = (float(x) - 0.4f * float(w)) / (0.18f * float(w));
      const float dy = (float(y) - 0.5f * float(h)) / (0.3f * float(h));
      const float d = std::sqrt(dx * dx + dy * dy);
      uint8_t& v = m[size_t(y) * w + x];
      if (kind == Matte::Hard) v = d < 1 ? 255 : 0;
      // Full up to d of about 0.87, then falling to zero at 1.2.
      if (kind == Matte::Soft) v = uint8_t(std::clamp((1.2f - d) * 3, 0.0f, 1.0f) * 255);
      // Lines one texel wide, a column at a third of the width and half a row at a quarter of the
      // height, which coarse tiles could easily miss.
      if (kind == Matte::Thin) v = x == w / 3 || (y == h / 4 && x > w / 2) ? 255 : 0;
      if (kind == Matte::Small) v = d < 0.35f ? 255 : 0;
    }
  return engine().upload_gray8(w, h, m);
}

size_t differing(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  size_t n = 0;
  // Compares bits, not values, so even 0 against -0 counts as a difference. Lists of unequal
  // length fail the check above and are compared over their common part.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    n += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
  return n;
}

TEST(GuideBands, FilterEqualsTheOneThatReadsEverywhere) {
  Engine& e = engine();
  // The size is chosen to be uneven for tiles, and the maps below are smaller than the picture,
  // equal to it and twice as large.
  const uint32_t w = 310, h = 203;
  const GpuTex pic = test::upload(w, h, busy(w, h));
  for (const Matte kind :
       {Matte::Hard, Matte::Soft, Matte::Thin, Matte::Small, Matte::Empty, Matte::Full})
    for (const auto& [mw, mh] : {std::pair{171u, 112u}, std::pair{w, h}, std::pair{620u, 406u}}) {
      const GpuTex map = matte(kind, mw, mh);
      for (const float radius : {2.0f, 4.8f, 7.2f, 9.9f}) {
        // The reference: the same filter reading everywhere.
        const auto want = test::record(
            [&](gpu::CommandEncoder& enc) { return e.guided_map(enc, map, pic, radius, 2e-4f); });
        const auto got = test::record([&](gpu::CommandEncoder& enc) {
          return banded_guided_map(e, enc, map, pic, radius, 2e-4f);
        });
        EXPECT_EQ(differing(got, want), 0u) << int(kind) << " " << mw << " " << radius;
        // A reach of 0 means there are no bands for this radius, and the parts drawn in tiles have
        // nothing to work from.
        const int reach = guided_bands_reach(e, w, h, radius);
        if (!reach) continue;
        size_t boxes = 0;
        uint64_t covered = 0;
        // Drawn only in runs of tiles around those whose last flag is set;
        // texels elsewhere hold whatever the pool's targets held.
        test::stain_free_targets(w, h);
        const auto tiled = test::record([&](gpu::CommandEncoder& enc) {
          GpuTex bands = guided_bands(e, enc, map, w, h, radius);
          const auto areas = special::tile_boxes(e, enc, map, bands, 0, kBandTile, w, h, reach);
          EXPECT_TRUE(areas.has_value());
          boxes = areas ? areas->size() : 0;
          for (const gpu::PixelRect& r : areas.value_or(std::vector<gpu::PixelRect>{}))
            covered += uint64_t(r.width) * r.height;
          // Runs of tiles are chosen by channel 3, the last flag, while the boxes above are found
          // from channel 0.
          const auto cells = special::tile_cells(e, enc, map, bands, 3, w, h, reach);
          EXPECT_TRUE(cells.has_value());
          GpuTex out = guided_map_in_tiles(e, enc, map, pic, radius, 2e-4f, bands,
                                           cells.value_or(std::vector<uint8_t>{}));
          // Given back only once the filter that reads the flags has been recorded; released
          // earlier, the target could be handed out and overwritten.
          e.release_target(std::move(bands));
          return out;
        });
        EXPECT_EQ(differing(tiled, want), 0u) << int(kind) << " " << mw << " " << radius;
        // A matte with no edge has nothing to filter, so not even one box may be found.
        if (kind == Matte::Empty || kind == Matte::Full) {
          EXPECT_EQ(boxes, 0u);
        }
        // Equal pixels alone would also pass if the boxes covered the whole picture; this checks
        // that some of it is left out.
        if (kind == Matte::Hard) {
          EXPECT_LT(covered, uint64_t(w) * h) << radius;
        }
      }
    }
}

// The background's feather blur of the filtered matte, two pixels a texel,
// reads no neighbours where the flags say the matte is flat that far: the
// same pixels as the blur that reads everywhere.
TEST(GuideBands, FeatherBlurOfTheFilteredMatteIsUnchanged) {
  Engine& e = engine();
  const uint32_t w = 310, h = 203;
  const GpuTex pic = test::upload(w, h, busy(w, h));
  const std::string_view body = shaders::body("p_bg_soft");
  for (const Matte kind : {Matte::Hard, Matte::Soft, Matte::Thin})
    for (const float sigma : {0.5f, 1.8f, 3.3f}) {
      const GpuTex map = matte(kind, 171, 112);
      // Runs the same two passes with and without the flags; the filtered matte is made the same
      // way in both, so a difference can only come from the blur.
      const auto soft = [&](bool banded) {
        return test::record([&](gpu::CommandEncoder& enc) {
          std::optional<GuideBands> bands;
          GpuTex mr = banded_guided_map(e, enc, map, pic, 7.2f, 2e-4f, &bands);
          // The flags vouch for flatness only as far as their reach, so the blur's taps have to
          // stay within it. The widest case, sigma 3.3, needs ceil(7.92) + 1 = 9.
          EXPECT_TRUE(bands && int(std::ceil(2.4f * sigma)) + 1 <= bands->reach);
          const GpuTex* flags = banded && bands ? &bands->tex : nullptr;
          // The first pass always needs SOFT_ACROSS; the span takes in the second switch only when
          // the flags are used.
          const std::vector<std::string_view> on = {"SOFT_ACROSS", "BAND_FLAGS"};
          const shaders::Variant across = shaders::variant(
              "p_bg_soft", body, std::span<const std::string_view>(on.data(), banded ? 2 : 1));
          const shaders::Variant down = banded ? shaders::variant("p_bg_soft", body, {"BAND_FLAGS"})
                                               : shaders::Variant{"p_bg_soft", body};
          PassUniforms u;
          // The size stays that of the full picture, though the targets are only half as wide.
          u.size = {float(w), float(h), 1.0f / float(w), 1.0f / float(h)};
          u.p0[0] = sigma;
          u.p2 = {0, 0, 1, 0};
          // One tile covers half as many texels across as down, since a texel of the target spans
          // two pixels in x and one in y.
          u.p3 = {float(kBandTile / 2), float(kBandTile), 0, 0};
          // Rounded up, so that an odd width keeps its last column.
          GpuTex half = e.acquire_target((w + 1) / 2, h, gpu::TextureFormat::Rgba16Float);
          e.run_pass(enc, across.pass, across.text, half, mr, flags, nullptr, nullptr, u);
          GpuTex out = e.acquire_target((w + 1) / 2, h, gpu::TextureFormat::Rgba16Float);
          e.run_pass(enc, down.pass, down.text, out, half, flags, nullptr, nullptr, u);
          // Both passes that use these targets are recorded by now, so the pool may hand them out
          // again.
          e.release_target(std::move(half));
          e.release_target(std::move(mr));
          if (bands) e.release_target(std::move(bands->tex));
          return out;
        });
      };
      EXPECT_EQ(differing(soft(true), soft(false)), 0u) << int(kind) << " " << sigma;
    }
}

// A hard matte leaves tiles far from its edge unflagged, each later pass
// flagging fewer; an empty one flags none.
TEST(GuideBands, FlagTilesNearTheEdgeOnly) {
  Engine& e = engine();
  const uint32_t w = 640, h = 480;
  const auto flags = [&](Matte kind) {
    const GpuTex map = matte(kind, 320, 240);
    return test::record(
        [&](gpu::CommandEncoder& enc) { return guide_bands(e, enc, map, w, h, 9); });
  };
  const auto hard = flags(Matte::Hard);
  // Counts the set flags per channel; the four channels are the flags of the filter's successive
  // passes.
  size_t set[4] = {};
  for (size_t i = 0; i < hard.size(); ++i) set[i % 4] += hard[i] > 0.5f;
  const size_t tiles = hard.size() / 4;
  // At least a quarter of the tiles must stay unflagged, or reading by bands would save little.
  EXPECT_LT(set[0], tiles * 3 / 4);
  // Each later pass needs its result in a smaller area than the one before, so its count may not
  // grow.
  for (int k = 1; k < 4; ++k) EXPECT_LE(set[k], set[k - 1]) << k;
  // Strictly fewer over all the passes, yet not zero, since the edge itself still has to be
  // filtered.
  EXPECT_LT(set[3], set[0]);
  EXPECT_GT(set[3], 0u);
  const auto empty = flags(Matte::Empty);
  EXPECT_EQ(std::count_if(empty.begin(), empty.end(), [](float v) { return v > 0.5f; }), 0);
}

}  // namespace
}  // namespace quenlory
