// Read-back of textures and the histogram of an 8-bit rendering.
#include "engine/readback.h"
#include "engine/histogram.h"
#include "gpu/switches.h"
#include "support.h"

#include <cstring>

namespace quenlory {
namespace {

using test::engine;

// At 4 bytes a pixel the rows are 4, 256 and 260 bytes long, while texture copies into a buffer
// want rows in multiples of 256. Width 64 fits exactly and the other two need padding, which must
// not show up in the result.
TEST(Readback, RowsComeBackUnpadded) {
  for (uint32_t w : {1u, 64u, 65u}) {
    std::vector<uint8_t> px(w * 2 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13 + 1);
    GpuTex t = engine().upload_rgba8(w, 2, px);
    auto got = readback::read_texture(engine().device, engine().queue, t, 4);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, px) << w;
  }
}

// Bytes are divided by 255 with no transfer curve, alpha included: 51 gives 0.2 and 128 gives
// 128/255.
TEST(Readback, FloatsFromEightBitAndMapFailure) {
  GpuTex t = engine().upload_rgba8(1, 1, std::vector<uint8_t>{0, 51, 255, 128});
  auto f = engine().read_rgba_f32(t);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, (std::vector<float>{0.0f, 0.2f, 1.0f, 128 / 255.0f}));
  // The switch is global, so it is reset before the checks; an ASSERT that returned early would
  // otherwise leave it on for later tests.
  gpu::switches::set_fail_buffer_map(true);
  auto bad = engine().read_rgba_f32(t);
  gpu::switches::reset();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "buffer map error");
}

// Strips of 4 split the 11 rows into 4, 4 and 3, a strip of 11 takes them all at once, and 50 is
// more than there are. The expected counts round up: (11 + 3) / 4 is 3, and the other two give 1.
TEST(Readback, StripsGiveEveryRowOnceThroughOneBuffer) {
  const uint32_t w = 65, h = 11;
  std::vector<uint8_t> px(w * h * 4);
  // Each row starts 28 higher than the one before, modulo 256, so a swapped or repeated row shows.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + 3);
  GpuTex t = engine().upload_rgba8(w, h, px);
  readback::StripBuffers kept;
  for (uint32_t strip : {4u, 11u, 50u}) {
    std::vector<uint8_t> got(px.size());
    std::vector<uint64_t> firsts;
    auto done = readback::with_mapped_strips(
        engine().device, engine().queue, t, 4, strip,
        [&](uint64_t first, std::span<const uint8_t> mapped, uint64_t stride, uint64_t rows) {
          firsts.push_back(first);
          // Mapped rows lie `stride` bytes apart, so each is copied alone and its padding left
          // behind.
          for (uint64_t y = 0; y < rows; ++y)
            std::memcpy(&got[(first + y) * w * 4], mapped.data() + y * stride, w * 4);
        },
        kept);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(got, px) << strip;
    EXPECT_EQ(firsts.size(), (h + strip - 1) / strip) << strip;
  }
  // Rows of 260 bytes padded to 512: made for four, grown for eleven, kept.
  EXPECT_EQ(kept.buffers[0].size(), 512u * 11);
  EXPECT_EQ(kept.buffers[1].size(), 512u * 11);
  gpu::switches::set_fail_buffer_map(true);
  auto bad = readback::with_mapped_strips(
      engine().device, engine().queue, t, 4, 4,
      [](uint64_t, std::span<const uint8_t>, uint64_t, uint64_t) {}, kept);
  gpu::switches::reset();
  EXPECT_FALSE(bad.ok());
}

// Red at 255 counts as white clipping although green and blue are 0, and those zeros alone do not
// count as black. The four full bins make up the whole sum, so the alpha of 9 is counted nowhere.
TEST(Histogram, PureRedPicture) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 100; ++i) px.insert(px.end(), {255, 0, 0, 9});
  Histogram h = Histogram::from_rgba8(px);
  const float top = 1 / 1.08f;
  EXPECT_FLOAT_EQ(h.r[255], top);
  EXPECT_FLOAT_EQ(h.g[0], top);
  EXPECT_FLOAT_EQ(h.b[0], top);
  EXPECT_FLOAT_EQ(h.l[76], top);
  float rest = 0;
  for (int i = 0; i < 256; ++i) rest += h.r[i] + h.g[i] + h.b[i] + h.l[i];
  EXPECT_FLOAT_EQ(rest, 4 * top);
  EXPECT_TRUE(h.white_clipped);
  EXPECT_FALSE(h.black_clipped);
}

TEST(Histogram, ClippingThresholdsAndPeakOutsideTheEnds) {
  // 400 pixels: the threshold truncates to 0, so one black pixel counts.
  std::vector<uint8_t> px;
  for (int i = 0; i < 399; ++i) px.insert(px.end(), {100, 100, 100, 255});
  px.insert(px.end(), {0, 0, 0, 255});
  Histogram h = Histogram::from_rgba8(px);
  EXPECT_TRUE(h.black_clipped);
  EXPECT_FALSE(h.white_clipped);
  EXPECT_FLOAT_EQ(h.r[100], 1 / 1.08f);
  // Counts are divided by 1.08 times the peak of 399, so the single black pixel comes to about
  // 0.0023.
  EXPECT_FLOAT_EQ(h.r[0], 1 / (1.08f * 399));

  // 1000 pixels, 2 black: 2 is not above 1000 * 0.002.
  std::vector<uint8_t> many(1000 * 4, 50);
  for (int i = 0; i < 8; ++i) many[i] = (i % 4 == 3) ? 255 : 0;
  EXPECT_FALSE(Histogram::from_rgba8(many).black_clipped);

  // No pixels must give zeros, not the NaN of dividing by an empty peak.
  Histogram empty = Histogram::from_rgba8({});
  EXPECT_EQ(empty.r[0], 0.0f);
  EXPECT_FALSE(empty.black_clipped);
}

}  // namespace
}  // namespace quenlory
