// The merge screen's worker and rules: output names claimed beside the first
// source, candidate order and limits, the focus radius, what is written, and
// a whole HDR merge of an ImageMagick bracket read back with identify.
#include <gtest/gtest.h>

#include <cmath>

#include "photo_fixtures.h"
#include "ui/screens/merge/merge_ui.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

// The second call must see what the first one left on disk, because nothing is merged between
// them. The kind picks the suffix: 0 gives HDR, 1 gives Pano and 2 gives Focus. Only the last
// extension is cut off, so pano.a.jpg keeps its inner dot.
TEST(MergeWorker, OutputNamesAreClaimedBesideTheFirstSource) {
  Folder f("merge-names");
  const struct {
    const char* source;
    uint8_t kind;
    const char* first;
    const char* second;
  } cases[] = {
      {"IMG_7.CR3", 0, "IMG_7-HDR.tif", "IMG_7-HDR-2.tif"},
      {"IMG_7.CR3", 2, "IMG_7-Focus.tif", "IMG_7-Focus-2.tif"},
      {"pano.a.jpg", 1, "pano.a-Pano.tif", "pano.a-Pano-2.tif"},
      {".jpg", 1, ".jpg-Pano.tif", ".jpg-Pano-2.tif"},  // only a leading dot: no extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto one = merge_ui::merged_path(f.dir / c.source, c.kind);
    auto two = merge_ui::merged_path(f.dir / c.source, c.kind);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, f.dir / c.first);
    EXPECT_EQ(*two, f.dir / c.second);
    EXPECT_TRUE(fs::exists(*one));  // the claim holds the name until the writer replaces it
  }
  // A file already there is never replaced.
  test_photos::magick(f.dir, "B-HDR.tif", "-size 4x4 xc:red");
  // The size serves as the witness that the user's picture is untouched. A claim that truncated or
  // rewrote the file would change it.
  const auto before = fs::file_size(f.dir / "B-HDR.tif");
  auto next = merge_ui::merged_path(f.dir / "B.jpg", 0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->filename(), "B-HDR-2.tif");
  EXPECT_EQ(fs::file_size(f.dir / "B-HDR.tif"), before);
}

TEST(MergeWorker, CandidatesGoByCaptureTimeThenNameWithoutVideos) {
  const auto photo = [](int64_t id, std::optional<int64_t> taken, const char* name,
                        PhotoKind kind = PhotoKind::Image) {
    Photo p;
    p.id = id;
    p.taken_at = taken;
    p.name = name;
    p.kind = kind;
    return p;
  };
  // Every rule shows in this one list. The video, 5, drops out although it is the earliest, and 4
  // leads because it has no capture time. Photo 2 follows at 100, and the three taken at 200 go by
  // name: a.jpg, a.jpgx, b.jpg, which is 3, 6, 1.
  const std::vector<Photo> order = merge_ui::merge_order({
      photo(1, 200, "b.jpg"),
      photo(2, 100, "z.jpg"),
      photo(3, 200, "a.jpg"),
      photo(4, std::nullopt, "y.jpg"),
      photo(5, 50, "clip.mp4", PhotoKind::Video),
      photo(6, 200, "a.jpgx"),
  });
  std::vector<int64_t> ids;
  for (const Photo& p : order) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 2, 3, 6, 1}));
}

TEST(MergeWorker, FocusRadiusFollowsTheFrameWidth) {
  const struct {
    float blend;
    uint32_t width;
    size_t radius;
  } cases[] = {{16, 6000, 16}, {16, 3000, 8}, {16, 300, 1}, {48, 1000, 8}, {4, 750, 1}};
  // The radii fit the blend value scaled by width / 6000. A blend of 16 at 3000 wide gives 8, and
  // 48 at 1000 wide also gives 8. Small results still come out as 1: 16 at 300 wide is 0.8, and 4
  // at 750 wide is 0.5.
  for (const auto& c : cases)
    EXPECT_EQ(merge_ui::focus_radius(c.blend, c.width), c.radius) << c.blend << " " << c.width;
}

TEST(MergeWorker, PlansThirtyTwoBitsForSceneReferredMergesOnly) {
  LinearImage img;
  img.width = 2;
  img.height = 1;
  // Two RGBA pixels, so indexes 3 and 7 are alpha. The colours cover the dark linear part of the
  // curve, a midtone, a value above 1, a negative and a NaN.
  img.pixels = {0.002f, 0.5f, 2.0f, 0.25f, -1.0f, 1.0f, std::nanf(""), 1.0f};
  const merge_ui::SavePlan display = merge_ui::save_plan(img);
  EXPECT_EQ(display.options.bits, 16);
  EXPECT_EQ(display.options.format, ExportFormat::Tiff);
  EXPECT_EQ(display.options.space, ExportSpace::Rec2020);
  ASSERT_EQ(display.encoded.size(), 8u);
  // Values this dark sit on the straight part of the sRGB curve, so 0.002 becomes about 0.0258.
  // The next value takes the power part: 1.055 * 0.5^(1/2.4) - 0.055 is about 0.7354. The third,
  // 2.0, is clipped to 1.
  EXPECT_NEAR(display.encoded[0], 0.002f * 12.92f, 1e-6);
  EXPECT_NEAR(display.encoded[1], 0.7354f, 1e-3);
  EXPECT_NEAR(display.encoded[2], 1.0f, 1e-6);
  EXPECT_EQ(display.encoded[3], 0.25f);  // alpha unchanged
  EXPECT_EQ(display.encoded[4], 0.0f);
  EXPECT_EQ(display.encoded[6], 0.0f);  // not a number gives black
  // The pixels stay the same, so the flag alone moves the plan to 32 bits. No display-encoded copy
  // is made in that case.
  img.scene_referred = true;
  const merge_ui::SavePlan linear = merge_ui::save_plan(img);
  EXPECT_EQ(linear.options.bits, 32);
  EXPECT_TRUE(linear.encoded.empty());
}

// Runs the worker and returns its one message.
MergeDoneMsg merge(std::vector<fs::path> sources, uint8_t kind) {
  // run_merge is called directly on this thread, so its message is already in the channel when it
  // returns and try_recv needs no wait. The second try_recv checks that a job sends no more than
  // one message.
  WorkerChannel ch = WorkerChannel::make();
  merge_ui::MergeJob job;
  job.sources = std::move(sources);
  job.kind = kind;
  job.tx = ch.tx;
  merge_ui::run_merge(std::move(job));
  auto msg = ch.rx.try_recv();
  EXPECT_TRUE(msg);
  EXPECT_FALSE(ch.rx.try_recv());
  return std::get<MergeDoneMsg>(std::move(*msg));
}

TEST(MergeWorker, AnHdrBracketWritesSixteenBitTiffsThatNeverReplaceEachOther) {
  Folder f("merge-hdr");
  std::vector<fs::path> bracket;
  // The shared seed gives the same picture three times, so the frames differ only in exposure.
  // Moving the white point to 200% halves the brightness, and moving it to 50% doubles it and
  // clips the highlights.
  for (const char* level : {"-level 0,200%", "", "-level 0,50%"})
    bracket.push_back(test_photos::magick(
        f.dir, "IMG" + std::to_string(bracket.size()) + ".jpg",
        std::string("-size 160x120 -seed 3 plasma:fractal -blur 0x1 ") + level));
  // The same bracket is merged twice into one folder. The first output keeps its name, and the
  // second run has to take the next free one.
  for (const char* expected : {"IMG0-HDR.tif", "IMG0-HDR-2.tif"}) {
    MergeDoneMsg done = merge(bracket, 0);
    ASSERT_TRUE(done.outcome) << done.outcome.error();
    EXPECT_EQ(done.outcome->saved, f.dir / expected);
    EXPECT_EQ(done.outcome->bits, 16);
    EXPECT_LE(std::max(done.outcome->preview.width, done.outcome->preview.height), 2048u);
    // Size and depth are read back from the written file by another program, so they do not rest
    // on what the worker reports about itself.
    EXPECT_EQ(test_shell::run("identify -format '%w %h %z' " +
                              test_shell::sq((f.dir / expected).string())),
              "160 120 16");
  }
}

TEST(MergeWorker, AFloatingPointBracketWritesAThirtyTwoBitLinearTiff) {
  Folder f("merge-float");
  std::vector<fs::path> bracket;
  for (const char* level : {"-evaluate multiply 2", "", "-evaluate multiply 0.5"}) {
    const fs::path p = f.dir / ("F" + std::to_string(bracket.size()) + ".tif");
    // ImageMagick reports the float TIFF's predictor tag as an error but writes the file.
    (void)test_photos::sh("convert -size 160x120 -seed 5 plasma:fractal -blur 0x1 " +
                          std::string(level) + " -depth 32 -define quantum:format=floating-point " +
                          test_shell::sq(p.string()) + " 2>/dev/null");
    // The exit status of convert is thrown away above, so this check is what catches a source that
    // was not written.
    ASSERT_TRUE(fs::exists(p));
    bracket.push_back(p);
  }
  MergeDoneMsg done = merge(bracket, 0);
  ASSERT_TRUE(done.outcome) << done.outcome.error();
  EXPECT_EQ(done.outcome->bits, 32);
  EXPECT_EQ(test_shell::run("identify -format '%z' " +
                            test_shell::sq(done.outcome->saved.string()) + " 2>/dev/null"),
            "32");
}

TEST(MergeWorker, FailuresNameTheFileAndWriteNothing) {
  Folder f("merge-fail");
  const fs::path good = test_photos::magick(f.dir, "a.jpg", "-size 64x48 xc:gray");
  const fs::path bad = f.dir / "b.jpg";
  // The file exists and has a picture's extension, so only its content can make the merge fail.
  test_photos::sh("printf 'not a picture' > " + test_shell::sq(bad.string()));
  MergeDoneMsg done = merge({good, bad}, 0);
  ASSERT_FALSE(done.outcome);
  // rfind with position 0 tests for a prefix. The path must be named, while the decoder's own
  // reason after the colon may vary.
  EXPECT_EQ(done.outcome.error().rfind("Could not open " + bad.string() + ": ", 0), 0u)
      << done.outcome.error();
  // Not even an empty file that claims the name may stay behind after a failure.
  EXPECT_FALSE(fs::exists(f.dir / "a-HDR.tif"));
  const fs::path other = test_photos::magick(f.dir, "c.jpg", "-size 32x32 xc:gray");
  done = merge({good, other}, 0);  // sizes differ: the merge's own text
  ASSERT_FALSE(done.outcome);
  EXPECT_FALSE(fs::exists(f.dir / "a-HDR.tif"));
}

}  // namespace
}  // namespace quenlory
