// Decode budget, error texts and the shared frame checks of all three merges.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "merge/focus.h"
#include "merge/merge.h"
#include "merge/panorama.h"

namespace quenlory {
namespace {

// The expected edges fit a total budget of about 125 million pixels over all frames: edge = w *
// sqrt(125M / (n * w * h)), rounded down. Five frames of 24 million make 120 million and need no
// limit. Ten make 240 million, so 6000 * sqrt(125 / 240) = 4330.
TEST(DecodeEdge, BudgetTable) {
  struct Case {
    size_t n;
    uint32_t w, h;
    std::optional<uint32_t> edge;
  };
  // A thousand frames would come out at 408, but the edge does not go below 512. With no frames or
  // a zero side there are no pixels to limit.
  const Case cases[] = {
      {2, 6000, 4000, std::nullopt}, {5, 6000, 4000, std::nullopt}, {10, 6000, 4000, 4330},
      {60, 6000, 4000, 1767},        {100, 8000, 6000, 1290},       {1000, 8000, 6000, 512},
      {0, 0, 0, std::nullopt},       {1, 20000, 0, std::nullopt},   {1, 20000, 10000, 15811}};
  for (const Case& c : cases)
    EXPECT_EQ(decode_edge(c.n, c.w, c.h), c.edge) << c.n << " " << c.w << "x" << c.h;
}

TEST(MergeErrorText, Texts) {
  EXPECT_EQ(merge_error_text(MergeError::too_few_photos()), "need at least 2 photos to merge");
  EXPECT_EQ(merge_error_text(MergeError::size_mismatch()),
            "photos must have matching dimensions for HDR/Focus merge");
  // The positions appear in the text as passed, so callers count photos from 1.
  EXPECT_EQ(
      merge_error_text(MergeError::no_overlap(2, 3)),
      "photos 2 and 3 don't overlap: shoot about a third of each frame again in the next one");
}

TEST(MergeChecks, OnePhotoAndMismatchedSizes) {
  const std::vector<LinearImage> none;
  const std::vector<LinearImage> one{test::flat(40, 30, 0.2f)};
  for (const auto* frames : {&none, &one}) {
    EXPECT_EQ(merge_hdr_opts(*frames, true, 0.42f).error(), MergeError::too_few_photos());
    EXPECT_EQ(focus::merge_focus_opts(*frames, {}).error(), MergeError::too_few_photos());
    EXPECT_EQ(panorama::stitch_panorama_advanced(*frames, 0, true, false, 0).error(),
              MergeError::too_few_photos());
  }
  // Both frames hold 1200 pixels, so comparing buffer sizes would miss the mismatch; width and
  // height must each agree.
  const std::vector<LinearImage> turned{test::flat(40, 30, 0.2f), test::flat(30, 40, 0.2f)};
  EXPECT_EQ(merge_hdr_opts(turned, false, 0).error(), MergeError::size_mismatch());
  EXPECT_EQ(focus::merge_focus_opts(turned, {}).error(), MergeError::size_mismatch());
}

}  // namespace
}  // namespace quenlory
