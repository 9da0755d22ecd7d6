// Export summary: sizes and estimates as tables, and its preview drawn
// headless with a border and a watermark.
#include "ui/dialogs/export/export_summary.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "ui/headless/view_capture.h"
#include "ui/kit/theme.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using namespace export_summary;

// Checks the summary's numbers through plain function calls, then draws its preview into a PNG and
// reads single pixels back. Each case starts from default options and sets just the fields it is
// about, so the other expected values rest on the defaults. The drawing test needs a photo's width
// and height but no picture data, and its pixel positions follow from the same size rules as the
// first test.
ExportOptions opts(std::optional<uint32_t> max_edge) {
  ExportOptions o;
  o.max_edge = max_edge;
  return o;
}

}  // namespace

TEST(ExportSummary, SizesOfTurnCropEnlargeAndLimit) {
  Geometry turned;
  // One quarter turn swaps the sides, so 6000 x 4000 comes out as 4000 x 6000.
  turned.quarter = 1;
  ExportOptions twice;
  twice.ai_enlarge = 2;
  // The scale is preview points per output pixel: 220 over the longer side, but never above 1, so
  // the 100 x 50 picture keeps its size. A limit of 2048 gives 4000 * 2048 / 6000 = 1365.3, shown
  // as 1365. Zero sizes come out as 1 x 1, which keeps the division sound.
  struct Case {
    uint32_t w, h;
    Geometry g;
    ExportOptions o;
    std::string text;
    float scale;
  } cases[] = {
      {6000, 4000, {}, opts(2048), "2048 \xC3\x97 1365", 220.0f / 2048},
      {100, 50, {}, opts(std::nullopt), "100 \xC3\x97 50", 1.0f},
      {6000, 4000, turned, opts(std::nullopt), "4000 \xC3\x97 6000", 220.0f / 6000},
      {3000, 2000, {}, twice, "6000 \xC3\x97 4000", 220.0f / 6000},
      {0, 0, {}, opts(0), "1 \xC3\x97 1", 1.0f},
  };
  for (const auto& c : cases) {
    const Summary s = summarize(c.w, c.h, c.g, c.o);
    EXPECT_EQ(pixels_text(s), c.text);
    EXPECT_FLOAT_EQ(s.scale, c.scale) << c.text;
  }
  const Summary first = summarize(6000, 4000, {}, opts(2048));
  EXPECT_NEAR(first.out_height * first.scale, 146.6, 0.05);

  ExportOptions framed = opts(std::nullopt);
  framed.border = ExportBorder{5, {255, 255, 255}, std::nullopt};
  const Summary b = summarize(1000, 500, {}, framed);
  EXPECT_EQ(b.out_width, 1000u + 2 * 25);  // 5 % of the shorter side, each side
  EXPECT_EQ(b.pic_width, 1000u);

  ExportOptions webp;
  webp.format = ExportFormat::Webp;
  webp.quality = 100;
  // One million pixels at the default options give 470000 bytes, and 470000 / 1024 = 458.98 is
  // shown as 459 KB, so the units count in 1024s.
  EXPECT_EQ(estimate_bytes(1000, 1000, ExportOptions{}), 470000u);
  EXPECT_EQ(size_text(estimate_bytes(1000, 1000, ExportOptions{})), "459 KB");
  EXPECT_EQ(size_text(estimate_bytes(2000, 1000, webp)), "2.7 MB");
  ExportOptions tiff32;
  tiff32.format = ExportFormat::Tiff;
  tiff32.bits = 32;
  // 10 x 10 pixels of three channels at 4 bytes are 1200 bytes, on top of a fixed 20000.
  EXPECT_EQ(estimate_bytes(10, 10, tiff32), 20000u + 1200u);

  ExportOptions mark;
  mark.watermark_pos = 8;
  const auto wp = watermark_place(mark, ImVec2(0, 0), ImVec2(220, 146), 40);
  // Only the position is set, so size and alpha come from the defaults. The anchor stands 6.6 in
  // from the right edge, 3 percent of 220, and alpha 153 is 60 percent of 255.
  EXPECT_FLOAT_EQ(wp.size, 5.0f);
  EXPECT_FLOAT_EQ(wp.anchor.x, 220 - 6.6f);
  EXPECT_FLOAT_EQ(wp.align.y, 1.0f);
  EXPECT_EQ(wp.alpha, 153);
}

TEST(ExportSummary, PreviewShowsBorderPictureAndWatermark) {
  const fs::path dir = fs::temp_directory_path() / ("summary-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Photo photo;
  photo.width = 6000;
  photo.height = 4000;
  ExportOptions o;
  // The border is 10 percent of 4000, so 400 on each side and 6800 x 4800 in all. At 220 / 6800
  // that draws as 220 x 155 with a border of about 13.
  o.border = ExportBorder{10, {200, 30, 40}, std::nullopt};
  o.watermark = true;
  o.watermark_text = "WWWW";
  o.watermark_size = 60;
  o.watermark_opacity = 100;
  const fs::path shot = dir / "summary.png";
  auto r = headless::capture_view(
      300, 300, true, 2,
      [&](const Palette& p) {
        // The window fills the capture from its corner and has no title bar, so picture
        // coordinates are window coordinates.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
        ImGui::Begin("summary", nullptr, ImGuiWindowFlags_NoDecoration);
        show_summary(&photo, Recipe{}, o, std::nullopt, p);
        ImGui::End();
      },
      shot.string());
  ASSERT_TRUE(r) << r.error();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
  // The format must be set before the buffer is sized, because PNG_IMAGE_SIZE depends on it. RGB
  // means 3 bytes a pixel without row padding, as the index in at() assumes.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  auto at = [&](int x, int y) {
    const uint8_t* q = &px[(size_t(y) * image.width + x) * 3];
    return std::array<int, 3>{q[0], q[1], q[2]};
  };
  // The box starts at the window padding (12, 12): 220 x 155 with a 13-point border.
  EXPECT_EQ(at(14, 14), (std::array<int, 3>{200, 30, 40}));
  const Rgba fill = theme::dark_palette().bg_raised;
  EXPECT_EQ(at(60, 60), (std::array<int, 3>{fill.r, fill.g, fill.b}));
  // The border's green and blue are far below 230, so border pixels inside the scanned area cannot
  // count as watermark.
  int white = 0;
  for (int y = 100; y < 155; ++y)
    for (int x = 150; x < 222; ++x)
      if (at(x, y)[0] > 230 && at(x, y)[1] > 230 && at(x, y)[2] > 230) ++white;
  EXPECT_GT(white, 20);  // the watermark at the bottom right of the picture
  fs::remove_all(dir);
}

}  // namespace quenlory
