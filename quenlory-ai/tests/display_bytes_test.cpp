/*
 * Checks the fast conversion from linear values to display bytes against slower ways of getting
 * the same byte. One test compares it with a direct calculation over a whole range of float bit
 * patterns, and the other covers values outside that range and then whole pictures, whose unit
 * values must equal the bytes of to_srgb_u8 divided by 255.
 */
#include "ai/display_bytes.h"

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "codecs/linear_image.h"

namespace quenlory::ai::display {
namespace {

// The byte of one channel through to_srgb_u8, from a grey pixel whose
// Rec.709 value is `v`.
uint8_t reference(float v) {
  LinearImage one;
  one.width = one.height = 1;
  const float* m = colour::kRec709ToRec2020;
  one.pixels = {v * (m[0] + m[1] + m[2]), v * (m[3] + m[4] + m[5]), v * (m[6] + m[7] + m[8]), 1};
  return one.to_srgb_u8()[1];
}

// Rounds half up, so an encoded 0.5 gives 127.5 + 0.5 = 128. The negated test also sends NaN to 0,
// and both range checks come before the cast because converting an out-of-range float to uint8_t
// is undefined.
uint8_t direct(float v) {
  const float e = colour::srgb_encode(v);
  if (!(e > 0.0f)) return 0;
  const float s = std::min(e, 1.0f) * 255.0f + 0.5f;
  return s >= 255.0f ? 255 : uint8_t(s);
}

TEST(DisplayBytes, EveryFloatUpToAboveOneGivesTheEncodedByte) {
  std::atomic<uint64_t> wrong = 0;
  // Non-negative floats sort like their bit patterns, so counting from 0 to 0x3f900000 visits each
  // float from 0 up to just below 1.125.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, 0x3f900000u, 1u << 16), [&](const auto& r) {
    for (uint32_t b = r.begin(); b < r.end(); ++b) {
      const float v = std::bit_cast<float>(b);
      if (encode_byte(v) != direct(v)) wrong.fetch_add(1, std::memory_order_relaxed);
    }
  });
  EXPECT_EQ(wrong.load(), 0u);
}

TEST(DisplayBytes, OutsideValuesAndPicturesMatchToSrgbU8) {
  for (float v :
       {-1.0f, -0.0f, 0.0f, 1e-30f, 0.5f, 1.0f, 7.0f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(encode_byte(v), direct(v)) << v;
  EXPECT_EQ(encode_byte(0.5f), reference(0.5f));

  // A coloured picture, plain and scene-referred, against to_srgb_u8.
  LinearImage picture;
  picture.width = 37;
  picture.height = 11;
  // Red runs from -0.05 to 1.15 and blue reaches 1.015, so clamping at the ends is exercised too.
  for (uint32_t i = 0; i < picture.width * picture.height; ++i)
    picture.pixels.insert(picture.pixels.end(),
                          {std::pow(float(i % 37) / 36.0f, 2.2f) * 1.2f - 0.05f,
                           float(i % 11) / 10.0f, float(i) / 400.0f, 1.0f});
  for (bool scene : {false, true}) {
    picture.scene_referred = scene;
    const std::vector<uint8_t> bytes = picture.to_srgb_u8();
    const std::vector<float> rgb = unit_rgb(picture);
    ASSERT_EQ(rgb.size(), bytes.size() / 4 * 3);
    // Skips alpha in the bytes: i = 5 reads byte 1 * 4 + 2 = 6, the blue of pixel 1.
    for (size_t i = 0; i < rgb.size(); ++i)
      ASSERT_EQ(rgb[i], float(bytes[i / 3 * 4 + i % 3]) / 255.0f) << i << (scene ? " scene" : "");
  }
}

}  // namespace
}  // namespace quenlory::ai::display
