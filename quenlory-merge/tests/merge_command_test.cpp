// The command line's merge modes: mode words and their fixed options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "codecs/decode.h"
#include "fixtures.h"
#include "merge/merge_command.h"

namespace quenlory {
namespace {

// The match is exact and case-sensitive. The long form "panorama" and the empty word give no mode,
// not a default one.
TEST(MergeCommand, ModeWords) {
  EXPECT_EQ(parse_merge_mode("hdr"), MergeMode::Hdr);
  EXPECT_EQ(parse_merge_mode("pano"), MergeMode::Panorama);
  EXPECT_EQ(parse_merge_mode("focus"), MergeMode::Focus);
  for (const char* word : {"panorama", "xyz", "HDR", ""})
    EXPECT_FALSE(parse_merge_mode(word)) << word;
}

// The crops share columns 260 to 399 of the wide picture and together span 660 columns. The
// panorama is one pixel smaller each way because a frame's last column and row are never sampled.
TEST(MergeCommand, ModesRunTheirMerges) {
  const LinearImage wide = test::plasma(660, 300);
  const std::vector<LinearImage> sweep{test::crop(wide, 0, 0, 400, 300),
                                       test::crop(wide, 260, 0, 400, 300)};
  auto pano = run_merge(MergeMode::Panorama, sweep);
  ASSERT_TRUE(pano.ok());
  EXPECT_THAT(pano->report, ::testing::StartsWith("Panorama (2 frames · Perspective) 659×299 · "));
  // Two copies of one frame need no shift, so 0.0 px in the report shows that this mode has
  // alignment switched on.
  const std::vector<LinearImage> pair{sweep[0], sweep[0]};
  auto hdr = run_merge(MergeMode::Hdr, pair);
  ASSERT_TRUE(hdr.ok());
  EXPECT_THAT(hdr->report, ::testing::HasSubstr(" · aligned (max 0.0 px) · "));
  auto focus = run_merge(MergeMode::Focus, pair);
  ASSERT_TRUE(focus.ok());
  EXPECT_THAT(focus->report, ::testing::StartsWith("Focus Stack 2 frames · 400x300 · aligned"));
  EXPECT_EQ(run_merge(MergeMode::Hdr, {sweep[0]}).error(), MergeError::too_few_photos());
}

TEST(MergeCommand, FilesAreDecodedInOrderAndErrorsAreTexts) {
  // The process id keeps test runs at the same time from writing into each other's folder.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quenlory-merge-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // mpr:w holds the plasma in ImageMagick's memory, so both crops come from one picture and really
  // overlap. +repage drops the crop offset, which could otherwise be stored in the file. The two
  // formats also show that a merge may mix file types.
  const std::string cmd =
      "convert -seed 7 -size 660x300 plasma:fractal -blur 0x1 -write mpr:w +delete"
      " \\( mpr:w -crop 400x300+0+0 +repage -write " +
      (dir / "a.png").string() + " +delete \\) mpr:w -crop 400x300+260+0 +repage " +
      (dir / "b.tif").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto pano = merge_files(MergeMode::Panorama, {dir / "a.png", dir / "b.tif"});
  ASSERT_TRUE(pano.ok()) << pano.error();
  EXPECT_THAT(pano->report, ::testing::StartsWith("Panorama (2 frames · Perspective) "));
  EXPECT_NEAR(pano->image.width, 659.0, 1.0);
  EXPECT_NEAR(pano->image.height, 299.0, 1.0);

  // At this level errors are plain strings: a failed merge gives its message text, and a failed
  // decode gives the decoder's own text for that file.
  auto one = merge_files(MergeMode::Hdr, {dir / "a.png"});
  EXPECT_EQ(one.error(), "need at least 2 photos to merge");
  const auto missing = dir / "missing.jpg";
  auto broken = merge_files(MergeMode::Focus, {dir / "a.png", missing});
  EXPECT_EQ(broken.error(), decode_photo(missing).error().text());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quenlory
