/*
 * Checks the threaded HEVC decoder against libheif's own by decoding the same HEIC file through
 * both and comparing the samples byte for byte. ImageMagick draws a picture, heif-enc codes it,
 * and decode_rgb reads it back with or without the threaded decoder registered on a fresh context.
 * Failures travel as text in the result, so a test can tell a failed decode from a differing one.
 * A second test feeds cut and garbled files to the decoders.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/heif.h"
#include "fixture.h"
#include "heif_hevc.h"

namespace quenlory {
namespace {

using testing::q;

// Either error is set and rows is empty, or error is empty and rows holds the picture.
struct Decoded {
  std::string error;
  std::vector<uint8_t> rows;  // the interleaved samples without row padding
};

// The primary picture as interleaved RGB (16-bit for deep files) through
// the threaded decoder or libheif's own.
Decoded decode_rgb(const std::filesystem::path& file, bool threaded) {
  std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(),
                                                                  &heif_context_free);
  // Registration belongs to this context and comes before the file is read. A failure is reported
  // instead of falling back, since libheif's own decoder would then be compared with itself.
  if (threaded && !imageio::use_threaded_hevc(ctx.get())) return {"not registered", {}};
  Decoded out;
  if (heif_context_read_from_file(ctx.get(), file.c_str(), nullptr).code != heif_error_Ok)
    return {"unreadable", {}};
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(ctx.get(), &handle);
  // Declared after ctx, so the handle is released before the context it came from.
  std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> keep(
      handle, &heif_image_handle_release);
  // Deep files need two bytes a sample, so a pixel takes 6 bytes instead of 3.
  const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
  heif_image* image = nullptr;
  const heif_error e = heif_decode_image(
      handle, &image, heif_colorspace_RGB,
      deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, nullptr);
  if (e.code != heif_error_Ok) return {e.message, {}};
  int stride = 0;
  // The stride can be larger than a row of samples. Copying row by row leaves the padding out,
  // whose bytes may differ between decoders.
  const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(image, heif_channel_interleaved);
  const int h = heif_image_get_height(image, heif_channel_interleaved);
  for (int y = 0; y < h; ++y)
    out.rows.insert(out.rows.end(), plane + size_t(y) * stride,
                    plane + size_t(y) * stride + size_t(w) * (deep ? 6 : 3));
  // No guard holds the image, so a return added above this line must release it too.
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
    bool threads;
  } cases[] = {
      {"odd", "-size 333x201 plasma:fractal", "-q 80", false},
      {"444", "-size 160x96 plasma:fractal", "-q 80 -p chroma=444", false},
      {"422", "-size 160x96 plasma:fractal", "-q 80 -p chroma=422", false},
      {"deep", "-size 160x96 plasma:fractal -depth 16", "-q 80 -b 10", false},
      {"lossless", "-size 96x64 plasma:fractal", "-L", false},
      {"grey", "-size 96x64 gradient: -colorspace Gray", "-q 80", false},
      {"large", "-size 1600x1200 plasma:fractal -attenuate 0.4 +noise Gaussian", "-q 90", true},
  };
  // The thread count follows from the file size, which is why the large case adds noise and a
  // higher quality: a smooth picture could code too small to get several threads.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png = dir / (std::string(c.name) + ".png");
    const auto heic = dir / (std::string(c.name) + ".heic");
    // The fixed seed makes the random plasma the same in each run.
    testing::run("convert -seed 5 " + std::string(c.picture) + " " + q(png));
    testing::run("heif-enc " + std::string(c.options) + " -o " + q(heic) + " " + q(png));
    const Decoded own = decode_rgb(heic, false), threaded = decode_rgb(heic, true);
    // Both errors and the size are checked first, as two failed decodes would have equal, empty
    // rows.
    ASSERT_EQ(own.error, "");
    ASSERT_EQ(threaded.error, "");
    ASSERT_FALSE(own.rows.empty());
    EXPECT_TRUE(own.rows == threaded.rows);
    EXPECT_EQ(imageio::hevc_threads(std::filesystem::file_size(heic)) > 1, c.threads);
  }
}

// Broken files give an error or a picture, never a crash, on either decoder.
TEST(HeifHevc, BrokenStreamsFailCleanly) {
  testing::TempDir dir;
  const auto heic = dir / "a.heic";
  testing::run("convert -size 256x160 plasma:fractal " + q(dir / "a.png"));
  testing::run("heif-enc -q 80 -o " + q(heic) + " " + q(dir / "a.png"));
  std::vector<uint8_t> bytes = testing::read_bytes(heic);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() * 3 / 4));
  testing::write_bytes(dir / "cut.heic", cut);
  // A quarter of the file is gone, so here an error is required.
  EXPECT_FALSE(imageio::decode(dir / "cut.heic", std::nullopt));
  // Garbage over the second half of the coded data.
  for (size_t i = bytes.size() / 2; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
  testing::write_bytes(dir / "garbled.heic", bytes);
  (void)imageio::decode(dir / "garbled.heic", std::nullopt);
  (void)decode_rgb(dir / "garbled.heic", true);
}

}  // namespace
}  // namespace quenlory
