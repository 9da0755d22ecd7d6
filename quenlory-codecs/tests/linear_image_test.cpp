/*
 * Checks how linear float RGBA pictures become 8-bit sRGB, how they shrink, and what text codec
 * errors carry. The pictures come from one helper that fills a single colour, so expected bytes
 * and averages can be worked out by hand. Display-referred values go straight to the sRGB curve,
 * while scene-referred ones pass the filmic curve first.
 */
#include "codecs/linear_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenlory {
namespace {

LinearImage solid(uint32_t w, uint32_t h, float r, float g, float b, float a = 1.0f) {
  LinearImage im;
  im.width = im.full_width = w;
  im.height = im.full_height = h;
  for (size_t i = 0; i < size_t(w) * h; ++i) im.pixels.insert(im.pixels.end(), {r, g, b, a});
  return im;
}

TEST(LinearImage, DisplayEncodingOfKeyValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    // 0.5 encodes to about 0.7354, times 255 is 187.5, rounded to 188. Negative values and NaN
    // become 0, and values above 1 stop at 255.
    uint8_t expected;
  } cases[] = {{1.0f, 255}, {0.0f, 0}, {-0.5f, 0}, {nan, 0}, {0.5f, 188}, {7.0f, 255}};
  for (const Case& c : cases) {
    auto bytes = solid(1, 1, c.v, c.v, c.v, 1.0f).to_srgb_u8();
    EXPECT_EQ(bytes[0], c.expected) << c.v;
    EXPECT_EQ(bytes[1], c.expected) << c.v;
    EXPECT_EQ(bytes[2], c.expected) << c.v;
    EXPECT_EQ(bytes[3], 255);
  }
  EXPECT_EQ(solid(1, 1, 0, 0, 0, 0).to_srgb_u8()[3], 0);
}

TEST(LinearImage, SceneReferredGoesThroughFilmic) {
  EXPECT_NEAR(colour::filmic(1.0f), 0.8038f, 1e-4);
  // For very bright input the curve levels off at 2.51 / 2.43, about 1.033. That is above 1, so
  // to_srgb_u8() still has to clamp, as the 1e6 case below shows.
  EXPECT_NEAR(colour::filmic(1e9f), 2.51f / 2.43f, 1e-4);
  LinearImage im = solid(1, 1, 1.0f, 1.0f, 1.0f);
  im.scene_referred = true;
  auto bytes = im.to_srgb_u8();
  // Scene white ends near 232, where the same value in a display-referred picture gives 255.
  EXPECT_EQ(bytes[0], uint8_t(colour::srgb_encode(0.80378f) * 255.0f + 0.5f));
  im = solid(1, 1, 1e6f, 1e6f, 1e6f);
  im.scene_referred = true;
  EXPECT_EQ(im.to_srgb_u8()[1], 255);
}

TEST(LinearImage, ResizeKeepsFullSizeAndAverages) {
  LinearImage big = solid(3000, 2000, 0.25f, 0.5f, 0.75f);
  big.camera = "Cam X";
  LinearImage small = big.resize_max_edge(1000);
  EXPECT_EQ(small.width, 1000u);
  // 2000 / 3 is 666.7, rounded and not cut off.
  EXPECT_EQ(small.height, 667u);
  EXPECT_EQ(small.full_width, 3000u);
  EXPECT_EQ(small.camera, "Cam X");
  EXPECT_FLOAT_EQ(small.pixels[4 * 500 + 1], 0.5f);
  // A limit of 0 means no limit, and a limit equal to the long edge changes nothing.
  EXPECT_EQ(big.resize_max_edge(0).width, 3000u);
  EXPECT_EQ(big.resize_max_edge(3000).height, 2000u);

  // Two columns of different values shrink to their mean.
  LinearImage pair = solid(2, 1, 0, 0, 0);
  pair.pixels[4] = 1.0f;
  EXPECT_FLOAT_EQ(pair.resize_max_edge(1).pixels[0], 0.5f);
  // The width would scale to 0.048; it is held at 1 so the picture never becomes empty.
  EXPECT_EQ(solid(1, 10000, 0, 0, 0).resize_max_edge(480).width, 1u);
}

TEST(CodecError, TextsCarryTheirPrefix) {
  EXPECT_EQ(CodecError::io("gone").text(), "io error: gone");
  EXPECT_EQ(CodecError::image("bad").text(), "image error: bad");
  EXPECT_EQ(CodecError::raw("x").text(), "raw decode error: x");
  EXPECT_EQ(CodecError::unsupported("invalid thumb").text(), "unsupported format: invalid thumb");
}

}  // namespace
}  // namespace quenlory
