// The Print window drawn headless: the page preview's white page, its grey
// placeholders laid out by the grid, and the settings' actions.
#include "ui/dialogs/print/print_dialog.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "ui/headless/view_capture.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using namespace print_ui;

struct Shot {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> px;
  std::array<int, 3> at(uint32_t x, uint32_t y) const {
    const uint8_t* q = &px[(size_t(y) * w + x) * 3];
    return {q[0], q[1], q[2]};
  }
  size_t count(std::array<int, 3> c) const {
    size_t n = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) n += at(x, y) == c;
    return n;
  }
};

Shot draw(PrintState& state, PrintChoice* choice = nullptr) {
  const fs::path shot =
      fs::temp_directory_path() / ("print-dialog-" + std::to_string(::getpid()) + ".png");
  auto r = headless::capture_view(
      900, 700, true, 3,
      [&](const Palette& p) {
        const PrintChoice c = show_print_dialog(state, {}, p);
        if (choice) *choice = c;
      },
      shot.string());
  EXPECT_TRUE(r) << r.error();
  Shot s;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, shot.c_str())) return s;
  image.format = PNG_FORMAT_RGB;
  s.px.resize(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, s.px.data(), 0, nullptr);
  s.w = image.width;
  s.h = image.height;
  fs::remove(shot);
  return s;
}

}  // namespace

TEST(PrintDialog, PreviewPageHoldsTheGridsPlaceholders) {
  PrintState state;
  state.print_open = true;
  for (int i = 0; i < 21; ++i) state.entries.push_back({"IMG_" + std::to_string(i), i, 1.5f});
  const Shot single = draw(state);
  const size_t white = single.count({255, 255, 255}), grey = single.count({200, 200, 200});
  // A4 at 330 / 841.89 points a point: about 233 x 330 of page, one 3:2 picture.
  EXPECT_GT(white + grey, 70000u);
  EXPECT_LT(white + grey, 80000u);
  EXPECT_GT(grey, 20000u);

  choose_grid(state, 4, 5);
  state.page = 5;  // clamped to the last page
  const Shot contact = draw(state);
  EXPECT_EQ(state.page, 1u);
  // The second page holds one picture in the top-left cell: a twentieth of the first's grey.
  const size_t small = contact.count({200, 200, 200});
  EXPECT_GT(small, 200u);
  EXPECT_LT(small, grey / 10);
  state.page = 0;
  state.captions = state.border = state.crop_marks = true;
  const Shot first = draw(state);
  EXPECT_GT(first.count({200, 200, 200}), small * 15);
  EXPECT_TRUE(state.print_open);
}

TEST(PrintDialog, GridPillsAndPageArrows) {
  PrintState s;
  EXPECT_TRUE(grid_selected(s, 1, 1));
  s.columns = 2;
  s.rows = 2;
  EXPECT_TRUE(grid_selected(s, 2, 2));
  s.columns = s.rows = 4;
  for (auto [c, r] : {std::pair{1, 1}, {2, 2}, {3, 3}, {4, 5}})
    EXPECT_FALSE(grid_selected(s, c, r));
  previous_page(s);
  EXPECT_EQ(s.page, 0u);
  next_page(s, 2);
  next_page(s, 2);
  EXPECT_EQ(s.page, 1u);
  clamp_page(s, 0);
  EXPECT_EQ(s.page, 0u);
}

TEST(PrintDialog, NoEntriesShowAnEmptyPageAndOnlyCancel) {
  PrintState s;
  s.print_open = true;
  PrintChoice choice = PrintChoice::Print;
  const Shot shot = draw(s, &choice);
  EXPECT_EQ(choice, PrintChoice::None);
  EXPECT_LT(shot.count({200, 200, 200}), 10u);  // edge pixels of the widgets at most
  EXPECT_GT(shot.count({255, 255, 255}), 70000u);
  EXPECT_EQ(print_heading(0, 0), "0 photos \xC2\xB7 0 pages");
}

}  // namespace quenlory
