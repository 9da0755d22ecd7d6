// The command line's merge modes: mode words and their fixed options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "merge/merge_command.h"

namespace quenlory {
namespace {

TEST(MergeCommand, ModeWords) {
  EXPECT_EQ(parse_merge_mode("hdr"), MergeMode::Hdr);
  EXPECT_EQ(parse_merge_mode("pano"), MergeMode::Panorama);
  EXPECT_EQ(parse_merge_mode("focus"), MergeMode::Focus);
  for (const char* word : {"panorama", "xyz", "HDR", ""})
    EXPECT_FALSE(parse_merge_mode(word)) << word;
}

TEST(MergeCommand, ModesRunTheirMerges) {
  const LinearImage wide = test::plasma(660, 300);
  const std::vector<LinearImage> sweep{test::crop(wide, 0, 0, 400, 300),
                                       test::crop(wide, 260, 0, 400, 300)};
  auto pano = run_merge(MergeMode::Panorama, sweep);
  ASSERT_TRUE(pano.ok());
  EXPECT_THAT(pano->report, ::testing::StartsWith("Panorama (2 frames · Perspective) 659×299 · "));
  const std::vector<LinearImage> pair{sweep[0], sweep[0]};
  auto hdr = run_merge(MergeMode::Hdr, pair);
  ASSERT_TRUE(hdr.ok());
  EXPECT_THAT(hdr->report, ::testing::HasSubstr(" · aligned (max 0.0 px) · "));
  auto focus = run_merge(MergeMode::Focus, pair);
  ASSERT_TRUE(focus.ok());
  EXPECT_THAT(focus->report, ::testing::StartsWith("Focus Stack 2 frames · 400x300 · aligned"));
  EXPECT_EQ(run_merge(MergeMode::Hdr, {sweep[0]}).error(), MergeError::too_few_photos());
}

}  // namespace
}  // namespace quenlory
