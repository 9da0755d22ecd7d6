#include "codecs/frame_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "codecs/video.h"

namespace quenlory {
namespace {

// A let-go picture's storage is the next one handed out; at most `keep`
// spares are held, and pictures that outlive their pool are simply freed.
TEST(FramePool, StorageComesBackWhenTheLastHolderLetsGo) {
  auto pool = video::FramePool::make(2);
  LinearImage a = pool->take(4, 3);
  ASSERT_EQ(a.pixels.size(), 48u);
  EXPECT_EQ(a.width, 4u);
  EXPECT_EQ(a.height, 3u);
  const float* storage = a.pixels.data();
  SharedImage shared = pool->share(std::move(a));
  SharedImage second_holder = shared;
  shared.reset();
  EXPECT_EQ(pool->spares(), 0u);
  second_holder.reset();
  EXPECT_EQ(pool->spares(), 1u);
  LinearImage again = pool->take(4, 3);
  EXPECT_EQ(again.pixels.data(), storage);
  EXPECT_EQ(pool->spares(), 0u);

  // A smaller frame fits a larger spare; a larger one gets new storage.
  pool->share(std::move(again)).reset();
  LinearImage small = pool->take(2, 2);
  EXPECT_EQ(small.pixels.data(), storage);
  EXPECT_EQ(small.pixels.size(), 16u);
  pool->share(std::move(small)).reset();
  LinearImage large = pool->take(8, 8);
  EXPECT_NE(large.pixels.data(), storage);
  EXPECT_EQ(large.pixels.size(), 256u);
  EXPECT_EQ(pool->spares(), 1u);

  std::vector<SharedImage> held;
  for (int i = 0; i < 4; ++i) held.push_back(pool->share(pool->take(4, 3)));
  held.clear();
  EXPECT_EQ(pool->spares(), 2u);
  SharedImage orphan = pool->share(pool->take(4, 3));
  pool.reset();
  orphan.reset();
}

// A reused picture holds the last frame's values: the conversion must write
// every pixel, at every width and height the vector and single-pixel roads split.
TEST(FramePool, ConversionIntoAReusedPictureEqualsAFreshOne) {
  const uint32_t sizes[][2] = {{1, 1}, {3, 3}, {7, 5}, {8, 2}, {9, 4}, {17, 3}, {1281, 3}};
  for (const auto& [w, h] : sizes) {
    std::vector<uint8_t> yuv(video::yuv420_size(w, h));
    for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = uint8_t(16 + (i * 37) % 224);
    for (bool cosited : {false, true}) {
      video::YuvLayout layout;
      layout.matrix = video::YuvMatrix::Bt709;
      layout.cosited_x = cosited;
      LinearImage fresh;
      video::linear_from_yuv420(w, h, yuv, layout, fresh);
      LinearImage reused;
      reused.pixels.assign(size_t(w) * h * 4, std::numeric_limits<float>::quiet_NaN());
      video::linear_from_yuv420(w, h, yuv, layout, reused);
      ASSERT_EQ(reused.pixels.size(), fresh.pixels.size());
      EXPECT_EQ(std::memcmp(reused.pixels.data(), fresh.pixels.data(), fresh.pixels.size() * 4), 0)
          << w << "x" << h << " cosited " << cosited;
      for (float v : fresh.pixels) ASSERT_TRUE(std::isfinite(v)) << w << "x" << h;
    }
  }
}

// The pool's own conversion: the next frame in the last one's storage, on its threads.
TEST(FramePool, ConvertsFramesIntoReturnedStorage) {
  auto pool = video::FramePool::make(2, 2);
  const uint32_t w = 33, h = 9;
  std::vector<uint8_t> first(video::yuv420_size(w, h), 200), second(first.size());
  for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(16 + (i * 53) % 224);
  video::YuvLayout layout;
  SharedImage a = pool->convert_yuv420(w, h, first, layout);
  const float* storage = a->pixels.data();
  a.reset();
  SharedImage b = pool->convert_yuv420(w, h, second, layout);
  EXPECT_EQ(b->pixels.data(), storage);
  LinearImage fresh;
  video::linear_from_yuv420(w, h, second, layout, fresh);
  EXPECT_EQ(b->pixels, fresh.pixels);
  EXPECT_EQ(b->width, w);
  EXPECT_EQ(b->height, h);
}

}  // namespace
}  // namespace quenlory
