// Fill layers under a recipe, the measured fill colour, and the colour and
// coverage separated from renders over a fill and over black.
#include "export/psd_fills.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using quenlory::LayerKind;
using quenlory::Recipe;
namespace psd_fills = quenlory::psd_fills;

// The expected scale is twice the long side over the short side, in either orientation: 4000 x
// 3000 gives 2 * 4000 / 3000 = 2.6667. A side of 0 counts as 1, so 0 x 50 gives 2 * 50 / 1 = 100
// and 0 x 0 gives 2.
TEST(PsdFills, FillScaleCoversTheFrame) {
  struct Case {
    uint32_t width, height;
    float scale;
  };
  for (const Case& c : {Case{4000, 3000, 2.6667f}, Case{3000, 4000, 2.6667f}, Case{0, 0, 2},
                        Case{4, 4, 2}, Case{1, 100, 200}, Case{0, 50, 100}}) {
    const Recipe r = psd_fills::with_fill(Recipe{}, psd_fills::kWhite, c.width, c.height);
    ASSERT_EQ(r.layers.size(), 1u);
    EXPECT_NEAR(r.layers[0].scale, c.scale, 1e-4) << c.width << "x" << c.height;
  }
}

TEST(PsdFills, FillGoesUnderTheRecipesLayers) {
  Recipe r;
  r.layers.resize(2);
  r.layers[0].id = "a";
  r.layers[1].id = "b";
  r.edits.push_back(quenlory::Edit::make("light", {}));
  const Recipe filled = psd_fills::with_fill(r, psd_fills::kBlack, 30, 20);
  ASSERT_EQ(filled.layers.size(), 3u);
  const quenlory::Layer& f = filled.layers[0];
  // The layer id is the asset name with "fill-" in front; the asset is the key the fill picture
  // must have among the render inputs.
  EXPECT_EQ(f.id, "fill-export:black");
  EXPECT_EQ(f.asset, std::optional<std::string>("export:black"));
  EXPECT_EQ(f.kind, LayerKind::Image);
  EXPECT_TRUE(f.name.empty() && f.edits.empty() && !f.mask && f.enabled);
  EXPECT_EQ(f.opacity, 100);
  EXPECT_EQ(f.blend, quenlory::Blend::Normal);
  EXPECT_EQ(f.x, 0.5f);
  EXPECT_EQ(f.y, 0.5f);
  EXPECT_EQ(f.rotate, 0);
  EXPECT_EQ(filled.layers[1].id, "a");
  EXPECT_EQ(filled.layers[2].id, "b");
  EXPECT_EQ(filled.edits, r.edits);
}

TEST(PsdFills, FillColourOfTheFirstPixel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using C = std::array<float, 3>;
  // The first pixel's channels have a floor of 0.5, so 0.3 becomes 0.5, while 1.2 stays above 1.
  // NaN and -1 land on the same floor. Fewer than three values make no colour and give white.
  EXPECT_EQ(psd_fills::fill_colour(std::vector<float>{0.98f, 0.3f, 1.2f, 1, 0, 0, 0, 1}),
            (C{0.98f, 0.5f, 1.2f}));
  EXPECT_EQ(psd_fills::fill_colour(std::vector<float>{nan, -1, 0.7f}), (C{0.5f, 0.5f, 0.7f}));
  EXPECT_EQ(psd_fills::fill_colour(std::vector<float>{0.2f, 0.2f}), (C{1, 1, 1}));
}

TEST(PsdFills, SeparateRecoversColourAndCoverage) {
  const float enc_half = 0.7353570f;  // sRGB encoding of 0.5
  struct Case {
    const char* what;
    std::vector<float> over_fill, over_black;
    std::array<float, 3> fill;
    std::vector<float> expected;
  };
  // Expected coverage is 1 - (over fill - over black) / fill, and colour is over black / coverage,
  // then sRGB encoded. Half coverage: 1 - (0.75 - 0.25) / 1 = 0.5, and 0.25 / 0.5 = 0.5, encoded
  // 0.7353570. Clamped: 1 - (1 - 0.9) / 0.5 = 0.8, and 0.9 / 0.8 = 1.125 is cut to 1. At coverage
  // 0 the colour is 0 as well.
  const Case cases[] = {
      {"equal in both: opaque, over-black colour encoded",
       {0.5f, 0.5f, 0.5f, 1},
       {0.5f, 0.5f, 0.5f, 1},
       {1, 1, 1},
       {enc_half, enc_half, enc_half, 1}},
      {"the fill over the fill and black over black: empty",
       {0.9f, 0.8f, 0.7f, 1},
       {0, 0, 0, 1},
       {0.9f, 0.8f, 0.7f},
       {0, 0, 0, 0}},
      {"half coverage of 0.5 grey over white",
       {0.75f, 0.75f, 0.75f, 1},
       {0.25f, 0.25f, 0.25f, 1},
       {1, 1, 1},
       {enc_half, enc_half, enc_half, 0.5f}},
      {"quarter coverage against a dimmer fill",
       {0.6f, 0.6f, 0.6f, 1},
       {0.0f, 0.0f, 0.0f, 1},
       {0.8f, 0.8f, 0.8f},
       {0, 0, 0, 0.25f}},
      {"brighter over black than the coverage allows: colour clamped",
       {1.0f, 1.0f, 1.0f, 1},
       {0.9f, 0.9f, 0.9f, 1},
       {0.5f, 0.5f, 0.5f},
       {1, 1, 1, 0.8f}},
      {"rows of different lengths: the rest is left",
       {0.5f, 0.5f, 0.5f, 1},
       {0.5f, 0.5f, 0.5f, 1, 0.3f, 0.2f, 0.1f, 0.7f},
       {1, 1, 1},
       {enc_half, enc_half, enc_half, 1, 0.3f, 0.2f, 0.1f, 0.7f}},
  };
  for (const Case& c : cases) {
    // The over-black render goes in and the result comes out in the same vector, so its size must
    // not change.
    std::vector<float> pixels = c.over_black;
    psd_fills::separate(c.over_fill, pixels, c.fill);
    ASSERT_EQ(pixels.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < pixels.size(); ++i)
      EXPECT_NEAR(pixels[i], c.expected[i], 1e-5) << c.what << " value " << i;
  }
}
