/*
 * Checks the colour fringe estimate on generated pictures. A checkerboard with its red channel
 * slightly enlarged must give a red value and no blue one, and the same board untouched must give
 * zero for both. Pictures that are tiny or flat, or whose buffer is short, must give zero
 * confidence.
 */
#include "ai/autoca.h"

#include <gtest/gtest.h>

#include "model_kit.h"

namespace quenlory::ai::autoca {
namespace {

TEST(AutoCa, MeasuresRedScaledAboutTheCentre) {
  test::TempDir dir;
  const std::vector<std::string> grid = {"-size",       "900x700", "pattern:checkerboard",
                                         "-auto-level", "-scale",  "200%"};
  std::vector<std::string> shifted = grid;
  // Enlarges a copy of the red channel by 1.004, swaps it into red's place and deletes the old
  // one.
  for (const char* a : {"-separate", "(", "-clone", "0", "-distort", "SRT", "1.004,0", ")", "-swap",
                        "0,3", "+delete", "-combine"})
    shifted.push_back(a);
  const LinearImage fringed = test::magick_picture(dir.path, shifted, "fringed.png");
  ASSERT_EQ(fringed.width, 1800u);
  const FringeEstimate f = auto_ca_image(fringed);
  EXPECT_NEAR(f.red, 100.0f, 1.0f);
  EXPECT_EQ(f.blue, 0.0f);

  const LinearImage equal = test::magick_picture(dir.path, grid, "grid.png");
  const FringeEstimate e = auto_ca_image(equal);
  EXPECT_EQ(e.red, 0.0f);
  EXPECT_EQ(e.blue, 0.0f);
  EXPECT_GT(e.confidence, 0.95f);
}

TEST(AutoCa, NothingToMeasure) {
  struct Case {
    uint32_t w, h;
  };
  for (Case c : {Case{7, 100}, Case{100, 7}, Case{300, 200}}) {
    const FringeEstimate f = auto_ca_image(test::flat_image(c.w, c.h, 0.3f, 0.3f, 0.3f));
    EXPECT_EQ(f.red, 0.0f);
    EXPECT_EQ(f.blue, 0.0f);
    EXPECT_EQ(f.confidence, 0.0f);
  }
  // A short buffer.
  std::vector<float> rgb(10 * 10 * 3 - 1, 0.5f);
  // 10 x 10 pixels need 300 floats and the buffer holds 299.
  EXPECT_EQ(auto_ca(rgb, 10, 10).confidence, 0.0f);
}

}  // namespace
}  // namespace quenlory::ai::autoca
