/*
 * Checks HEIF decoding on two levels, with files drawn by ImageMagick and coded by heif-enc. The
 * threaded HEVC decoder must give the same bytes as libheif's own, both read through decode_rgb.
 * The full decoder, imageio::decode, must give the same floats as libheif's samples sent through
 * still::to_rgba_f32 and still::to_linear. Damaged files then go through the decoders, including
 * the band-wise still::decode_plain. Comparisons are exact, so a change of rounding on one road
 * alone makes a test fail.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codecs/heif.h"
#include "codecs/still.h"
#include "fixture.h"
#include "heif_hevc.h"
#include "still_codec.h"

namespace quenlory {
namespace {

using testing::q;

// On an error the rows stay empty and the sizes 0. Otherwise rows holds width * height * channels
// samples, of one byte or of two with the low byte first; the struct does not say which.
struct Decoded {
  std::string error;
  std::vector<uint8_t> rows;  // the interleaved samples without row padding
  int width = 0, height = 0, channels = 0;
};

// The primary picture as interleaved RGB or RGBA (16-bit for deep files)
// through the threaded decoder or libheif's own.
Decoded decode_rgb(const std::filesystem::path& file, bool threaded) {
  std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(),
                                                                  &heif_context_free);
  // Registered before the file is read. Giving up on failure matters: carrying on would compare
  // libheif's decoder with itself.
  if (threaded && !imageio::use_threaded_hevc(ctx.get())) return {"not registered", {}};
  Decoded out;
  if (heif_context_read_from_file(ctx.get(), file.c_str(), nullptr).code != heif_error_Ok)
    return {"unreadable", {}};
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(ctx.get(), &handle);
  // Destroyed before ctx, which was declared earlier, so the handle never outlives its context.
  std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> keep(
      handle, &heif_image_handle_release);
  const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
  const bool alpha = heif_image_handle_has_alpha_channel(handle);
  // Alpha is asked for only where the file has it, so channels and the row length below must
  // follow the same choice.
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* image = nullptr;
  const heif_error e = heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, nullptr);
  // The message is copied into the result before the handle and context are freed.
  if (e.code != heif_error_Ok) return {e.message, {}};
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  out.width = heif_image_get_width(image, heif_channel_interleaved);
  out.height = heif_image_get_height(image, heif_channel_interleaved);
  out.channels = alpha ? 4 : 3;
  // Bytes of real samples in a row: 160 pixels with alpha in a deep file take 160 * 4 * 2 = 1280.
  // The stride may be larger, and its padding must not reach the comparison.
  const size_t row = size_t(out.width) * out.channels * (deep ? 2 : 1);
  for (int y = 0; y < out.height; ++y)
    out.rows.insert(out.rows.end(), plane + size_t(y) * stride, plane + size_t(y) * stride + row);
  // Released by hand once the rows are copied; an earlier return added after the decode would leak
  // it.
  heif_image_release(image);
  return out;
}

// heif-enc's pictures of every chroma layout, depth and the lossless mode
// decode to libheif's own samples, colour conversion included; the large one
// runs on several decoder threads.
TEST(HeifHevc, ThreadedDecoderGivesLibheifsOwnSamples) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* picture;  // ImageMagick's
    const char* options;  // heif-enc's
    // Whether hevc_threads should choose more than one thread for the coded file.
    bool threads;
  } cases[] = {
      {"odd", "-size 333x201 plasma:fractal -depth 8", "-q 80", false},
      {"444", "-size 160x96 plasma:fractal -depth 8", "-q 80 -p chroma=444", false},
      {"422", "-size 160x96 plasma:fractal -depth 8", "-q 80 -p chroma=422", false},
      {"deep", "-size 160x96 plasma:fractal -depth 16", "-q 80 -b 10", false},
      {"lossless", "-size 96x64 plasma:fractal -depth 8", "-L", false},
      {"grey", "-size 96x64 gradient: -colorspace Gray -depth 8", "-q 80", false},
      {"large", "-size 1600x1200 plasma:fractal -attenuate 0.4 +noise Gaussian -depth 16",
       "-q 90 -b 10", true},
  };
  // Only the file size decides the thread count, so the large case relies on noise and quality 90
  // to code to enough bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png = dir / (std::string(c.name) + ".png");
    const auto heic = dir / (std::string(c.name) + ".heic");
    testing::run("convert -seed 5 " + std::string(c.picture) + " " + q(png));
    testing::run("heif-enc " + std::string(c.options) + " -o " + q(heic) + " " + q(png));
    const Decoded own = decode_rgb(heic, false), threaded = decode_rgb(heic, true);
    // Checked before the rows, since two failed decodes would compare as equal.
    ASSERT_EQ(own.error, "");
    ASSERT_EQ(threaded.error, "");
    ASSERT_FALSE(own.rows.empty());
    EXPECT_TRUE(own.rows == threaded.rows);
    EXPECT_EQ(imageio::hevc_threads(std::filesystem::file_size(heic)) > 1, c.threads);
  }
}

// Pictures without a profile, 8-bit and deep, with and without alpha, take
// the sRGB table road: the same floats as the general conversion of
// libheif's samples (deep ones scaled to 16 bits).
TEST(HeifDecode, PlainPicturesGiveTheGeneralRoadsFloats) {
  testing::TempDir dir;
  // The alpha ramps run across (i/w) in one picture and down (j/h) in the other, so many alpha
  // values are met, from 0 to just below 1. The odd sizes cover edges where halved chroma does not
  // divide evenly.
  const char* pictures[] = {
      "-size 333x201 plasma:fractal -depth 8",
      "-size 160x96 plasma:fractal -alpha set -channel A -fx 'i/w' -depth 8",
      "-size 161x97 plasma:fractal -depth 16",
      "-size 96x64 plasma:fractal -alpha set -channel A -fx 'j/h' -depth 16",
  };
  for (const char* picture : pictures) {
    SCOPED_TRACE(picture);
    // Each round overwrites the same two files, so nothing from an earlier picture may be needed
    // later.
    const auto png = dir / "a.png", heic = dir / "a.heic";
    testing::run("convert -seed 5 " + std::string(picture) + " " + q(png));
    testing::run("heif-enc -q 80 -b 10 -o " + q(heic) + " " + q(png));
    const Decoded samples = decode_rgb(heic, false);
    ASSERT_EQ(samples.error, "");
    still::Pixels p;
    p.width = uint32_t(samples.width);
    p.height = uint32_t(samples.height);
    p.channels = samples.channels;
    // The byte count tells the sample width: 333 * 201 * 3 = 200799 bytes means one byte a sample,
    // and twice that means two.
    if (samples.rows.size() == size_t(p.width) * p.height * p.channels) {
      p.u8 = samples.rows;
    } else {  // 10-bit samples, little-endian
      p.bits = 16;
      for (size_t i = 0; i + 1 < samples.rows.size(); i += 2) {
        // The shift binds before the or, so the second byte is the high one. The cap keeps the
        // scaled value within 16 bits.
        const uint32_t v = std::min<uint32_t>(samples.rows[i] | samples.rows[i + 1] << 8, 1023);
        // Adding 511, half of 1023, rounds to the nearest: 1023 gives 65535 and 512 gives 32800.
        // The largest product is about 67 million and fits 32 bits.
        p.u16.push_back(uint16_t((v * 65535 + 511) / 1023));
      }
    }
    // The reference: no profile is passed, and the picture keeps its own size.
    const LinearImage want = still::to_linear(p.width, p.height, still::to_rgba_f32(p),
                                              std::nullopt, false, p.width, p.height);
    auto got = imageio::decode(heic, std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, want.width);
    EXPECT_EQ(got->height, want.height);
    EXPECT_EQ(got->full_width, want.full_width);
    EXPECT_EQ(got->full_height, want.full_height);
    EXPECT_FALSE(got->scene_referred);
    // Exact equality on purpose: the table has to reproduce the general road's floats to the last
    // bit, not just come close.
    EXPECT_TRUE(got->pixels == want.pixels);
  }
}

// Broken files give an error or a picture, never a crash, on either decoder.
TEST(HeifHevc, BrokenStreamsFailCleanly) {
  testing::TempDir dir;
  const auto heic = dir / "a.heic";
  testing::run("convert -size 256x160 plasma:fractal " + q(dir / "a.png"));
  testing::run("heif-enc -q 80 -o " + q(heic) + " " + q(dir / "a.png"));
  std::vector<uint8_t> bytes = testing::read_bytes(heic);
  // Keeps the first three quarters, so the end of the file is missing and both decoders below must
  // report an error.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() * 3 / 4));
  testing::write_bytes(dir / "cut.heic", cut);
  EXPECT_FALSE(imageio::decode(dir / "cut.heic", std::nullopt));
  // Both callbacks accept whatever they get and keep nothing, so a failure comes from the decoder
  // and not from the sink.
  const still::BandSink sink{[](uint32_t, uint32_t) { return true; },
                             [](uint32_t, uint32_t, std::span<const float>) { return true; }};
  EXPECT_FALSE(still::decode_plain(dir / "cut.heic", sink));
  // Garbage over the second half of the coded data.
  for (size_t i = bytes.size() / 2; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
  testing::write_bytes(dir / "garbled.heic", bytes);
  (void)imageio::decode(dir / "garbled.heic", std::nullopt);
  (void)still::decode_plain(dir / "garbled.heic", sink);
  (void)decode_rgb(dir / "garbled.heic", true);
}

}  // namespace
}  // namespace quenlory
