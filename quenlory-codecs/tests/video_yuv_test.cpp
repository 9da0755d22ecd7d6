#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "codecs/video.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;
using testing::run;

// A uniform 4:2:0 picture of one Y, Cb and Cr.
std::vector<uint8_t> flat_yuv(uint32_t w, uint32_t h, uint8_t y, uint8_t u, uint8_t v) {
  std::vector<uint8_t> b(video::yuv420_size(w, h), y);
  const size_t chroma = (b.size() - size_t(w) * h) / 2;
  std::fill_n(b.begin() + std::ptrdiff_t(size_t(w) * h), chroma, u);
  std::fill_n(b.end() - std::ptrdiff_t(chroma), chroma, v);
  return b;
}

std::array<float, 4> pixel(const LinearImage& im, size_t i) {
  return {im.pixels[i * 4], im.pixels[i * 4 + 1], im.pixels[i * 4 + 2], im.pixels[i * 4 + 3]};
}

// Two Cr samples of 176 and 128 upsampled at each siting: each output pixel
// must be what a uniform picture of the blended Cr gives.
TEST(VideoYuv, ChromaBlendsAtItsSiting) {
  struct Case {
    bool across;  // the two samples side by side (4 x 2) or one above the other (2 x 4)
    bool cosited;
    std::array<uint8_t, 4> want;  // Cr seen by the four pixels along that direction
  };
  const Case cases[] = {
      {true, true, {176, 152, 128, 128}},
      {true, false, {176, 164, 140, 128}},
      {false, true, {176, 152, 128, 128}},
      {false, false, {176, 164, 140, 128}},
  };
  for (const Case& c : cases) {
    const uint32_t w = c.across ? 4 : 2, h = c.across ? 2 : 4;
    std::vector<uint8_t> b = flat_yuv(w, h, 120, 100, 0);
    const size_t v_at = size_t(w) * h + 2;  // the Cr plane, after two Cb samples
    b[v_at] = 176;
    b[v_at + 1] = 128;
    video::YuvLayout layout;
    layout.matrix = video::YuvMatrix::Bt709;
    (c.across ? layout.cosited_x : layout.cosited_y) = c.cosited;
    LinearImage im;
    video::linear_from_yuv420(w, h, b, layout, im);
    for (size_t k = 0; k < 4; ++k) {
      LinearImage one;
      video::linear_from_yuv420(2, 2, flat_yuv(2, 2, 120, 100, c.want[k]), layout, one);
      const size_t i = c.across ? k : k * w;
      for (size_t ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(pixel(im, i)[ch], pixel(one, 0)[ch], 1e-5)
            << "across " << c.across << " cosited " << c.cosited << " pixel " << k;
    }
  }
  // Limited-range white and black, odd sizes, and a short buffer as black.
  LinearImage im;
  video::linear_from_yuv420(3, 3, flat_yuv(3, 3, 235, 128, 128), {}, im);
  ASSERT_EQ(im.pixels.size(), 36u);
  for (size_t i = 0; i < 9; ++i)
    for (float v : pixel(im, i)) EXPECT_NEAR(v, 1.0f, 1e-3);
  video::linear_from_yuv420(3, 3, flat_yuv(3, 3, 16, 128, 128), {}, im);
  EXPECT_NEAR(pixel(im, 4)[1], 0.0f, 1e-6);
  video::linear_from_yuv420(4, 4, std::vector<uint8_t>(10, 200), {}, im);
  EXPECT_EQ(im.pixels, std::vector<float>(64, 0.0f));
}

// Wide rows are converted many pixels at a time, narrow ones a pixel at a
// time: every pixel of a wide picture must equal, bit for bit, the same pixel
// of a six-column window cut around it, where its chroma neighbours are the same.
TEST(VideoYuv, WideRowsEqualPixelByPixel) {
  const uint32_t w = 58, h = 6;  // sixteen-, eight- and one-pixel roads in one row
  const uint32_t cw = w / 2, ch = h / 2;
  std::vector<uint8_t> b(video::yuv420_size(w, h));
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(16 + (i * 97 + i / 7 * 13) % 225);
  for (video::YuvMatrix matrix :
       {video::YuvMatrix::Bt601, video::YuvMatrix::Bt709, video::YuvMatrix::Bt2020})
    for (bool cosited : {false, true}) {
      video::YuvLayout layout;
      layout.matrix = matrix;
      layout.cosited_x = cosited;
      layout.cosited_y = !cosited;
      LinearImage wide;
      video::linear_from_yuv420(w, h, b, layout, wide);
      for (uint32_t k = 0; k + 6 <= w; k += 2) {
        std::vector<uint8_t> cut(video::yuv420_size(6, h));
        for (uint32_t y = 0; y < h; ++y) std::copy_n(b.begin() + y * w + k, 6, cut.begin() + y * 6);
        for (uint32_t plane = 0; plane < 2; ++plane)
          for (uint32_t y = 0; y < ch; ++y)
            std::copy_n(b.begin() + w * h + plane * cw * ch + y * cw + k / 2, 3,
                        cut.begin() + 6 * h + plane * 3 * ch + y * 3);
        LinearImage narrow;
        video::linear_from_yuv420(6, h, cut, layout, narrow);
        // A window's edge columns see clamped chroma, unless they are the picture's.
        const uint32_t first = k == 0 ? 0 : 1, last = k + 6 == w ? 6 : 5;
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = first; x < last; ++x)
            ASSERT_EQ(pixel(wide, y * w + k + x), pixel(narrow, y * 6 + x))
                << "column " << k + x << " row " << y << " cosited " << cosited;
      }
    }
}

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Our conversion of ffmpeg's 4:2:0 planes against ffmpeg's own RGBA of the
// same testsrc2 frame: within a level wherever the chroma is flat (edges
// differ by the upsampling), and close on the whole.
TEST(VideoYuv, MatchesFfmpegRgbOfTestsrc2) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* encode;  // how the clip's planes are made and tagged
    video::YuvMatrix matrix;
    size_t tolerance;  // full range is squeezed to limited by ffmpeg first: one rounding more
  };
  const Case cases[] = {
      {"untagged", "-pix_fmt yuv420p", video::YuvMatrix::Bt601, 1},
      {"bt709",
       "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709 "
       "-color_primaries bt709 -color_trc bt709",
       video::YuvMatrix::Bt709, 1},
      {"full", "-pix_fmt yuvj420p", video::YuvMatrix::Bt601, 2},
  };
  const uint32_t w = 320, h = 240;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clip = dir / (std::string(c.name) + ".mp4");
    const auto ref = dir / (std::string(c.name) + ".rgba");
    run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=10:duration=1 -c:v libx264 " +
        std::string(c.encode) + " " + q(clip));
    run("ffmpeg -v error -y -i " + q(clip) +
        " -frames:v 1 -sws_flags accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgba " + q(ref));
    auto info = video::probe_video(clip);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->yuv.matrix, c.matrix);
    EXPECT_EQ(info->yuv.full_range, std::string_view(c.name) == "full");
    auto reader = video::FrameReader::open(clip, w, h, 1, 0.0, video::FramePixels::Yuv420,
                                           info->yuv.full_range);
    ASSERT_TRUE(reader.ok());
    std::vector<uint8_t> yuv;
    ASSERT_TRUE(reader->next_frame(yuv));
    ASSERT_EQ(yuv.size(), video::yuv420_size(w, h));
    auto frame = video::decode_frame(clip, 0.0, std::nullopt);
    ASSERT_TRUE(frame.ok());
    const std::vector<uint8_t> ours = frame->to_srgb_u8(), theirs = read_file(ref);
    ASSERT_EQ(ours.size(), theirs.size());

    const uint8_t* u = yuv.data() + w * h;
    const uint8_t* v = u + (w / 2) * (h / 2);
    auto flat = [&](int x, int y) {
      const int cx = x / 2, cy = y / 2, cw = int(w / 2), ch = int(h / 2);
      // ffmpeg's reference upsamples bicubically: two samples each way.
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int nx = std::clamp(cx + dx, 0, cw - 1), ny = std::clamp(cy + dy, 0, ch - 1);
          const size_t a = size_t(cy * cw + cx), b = size_t(ny * cw + nx);
          if (std::abs(u[a] - u[b]) > 1 || std::abs(v[a] - v[b]) > 1) return false;
        }
      return true;
    };
    size_t flat_count = 0, worst = 0;
    double total = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (size_t k = 0; k < 3; ++k) {
          const size_t i = (size_t(y) * w + x) * 4 + k;
          const size_t d = size_t(std::abs(int(ours[i]) - int(theirs[i])));
          total += double(d);
          if (!flat(int(x), int(y))) continue;
          flat_count += k == 0;
          worst = std::max(worst, d);
        }
    EXPECT_GT(flat_count, w * h / 2);
    EXPECT_LE(worst, c.tolerance);
    EXPECT_LT(total / (w * h * 3), 3.0);
  }
}

}  // namespace
}  // namespace quenlory
