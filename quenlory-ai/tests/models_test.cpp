// The map dispatcher and the subject matte through the rewritten copy of a
// tiny subject model.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>

#include "ai/models.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;

// The last dimension of the shape gives the width and the one before it the height. A score of 0
// has sigmoid 0.5, and 0.5 * 255 = 127.5 rounds up to 128; scores of -100 and 100 land on the
// ends, 0 and 255.
TEST(Matte, SigmoidBytesAndShapes) {
  std::vector<int64_t> shape = {1, 1, 1, 3};
  auto m = models::to_matte(shape, std::vector<float>{0.0f, -100.0f, 100.0f});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, (std::vector<uint8_t>{128, 0, 255}));
  EXPECT_EQ(m->width, 3u);
  EXPECT_EQ(m->height, 1u);
  // A shape with one dimension is refused although its value count fits; the 2 x 2 shape is
  // refused because it needs four values and gets three.
  std::vector<int64_t> flat = {3};
  EXPECT_FALSE(models::to_matte(flat, std::vector<float>{0, 0, 0}));
  std::vector<int64_t> big = {2, 2};
  EXPECT_FALSE(models::to_matte(big, std::vector<float>{0, 0, 0}));
}

TEST(RewriteCache, Places) {
  setenv("XDG_CACHE_HOME", "/c", 1);
  EXPECT_EQ(models::rewrite_cache_dir(), fs::path("/c/Quenlory Vesmire Solvane/models"));
  // XDG_CACHE_HOME wins over HOME, so it has to be unset before the HOME fallback can show.
  unsetenv("XDG_CACHE_HOME");
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(models::rewrite_cache_dir(),
            fs::path("/home/ann/.cache/Quenlory Vesmire Solvane/models"));
  unsetenv("HOME");
  // With neither variable set there is still a folder, but its parent must not be the shared
  // temporary directory itself.
  auto private_place = models::rewrite_cache_dir();
  ASSERT_TRUE(private_place);
  EXPECT_EQ(private_place->filename(), "quenlory-models");
  EXPECT_NE(private_place->parent_path(), fs::temp_directory_path());
}

TEST(SubjectMap, RunsTheRewrittenCopy) {
  test::TempDir tmp;
  setenv("XDG_CACHE_HOME", tmp.path.c_str(), 1);
  AiRuntime rt = test::runtime_for(tmp.path);
  // Black left half, white right half; a 4000 x 1000 panorama is stretched.
  LinearImage img = test::flat_image(4000, 1000, 0.0f, 0.0f, 0.0f);
  test::paint(img, 2000, 0, 4000, 1000, 1.0f, 1.0f, 1.0f);
  // The same runtime fails here and succeeds once the file exists, so a missing model must not be
  // remembered as a lasting failure.
  EXPECT_EQ(rt.subject_map(img).error().fmt(), "missing model file: birefnet-lite.onnx");
  ASSERT_TRUE(test::make_model("subject", tmp.path / "birefnet-lite.onnx"));
  auto m = rt.subject_map(img);
  ASSERT_TRUE(m) << m.error().fmt();
  ASSERT_EQ(m->width, 1024u);
  ASSERT_EQ(m->height, 1024u);
  // Stretching puts column 100 of 1024 at about 390 of 4000, in the black half, and column 900 at
  // about 3515, in the white half.
  EXPECT_NEAR(m->data[500 * 1024 + 100], 128, 1);  // black: a score near 0
  EXPECT_EQ(m->data[500 * 1024 + 900], 255);
  size_t copies = 0;
  for (const auto& e : fs::directory_iterator(tmp.path / "Quenlory Vesmire Solvane/models"))
    copies += e.path().filename().string().rfind("birefnet-lite-p2-", 0) == 0;
  EXPECT_EQ(copies, 1u);
  unsetenv("XDG_CACHE_HOME");
}

TEST(ComputeAux, DispatchesByKind) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  LinearImage img = test::flat_image(64, 48, 0.2f, 0.3f, 0.4f);
  auto lm = rt.compute_aux(Aux::Landmarks, img);
  ASSERT_TRUE(lm);
  EXPECT_TRUE(lm->empty());
  EXPECT_EQ(rt.compute_aux(Aux::Water, img).error().fmt(),
            "missing model file: pp-mobileseg-base.onnx");
  EXPECT_EQ(rt.compute_aux(Aux::Lips, img).error().fmt(), "missing model file: face-parsing.onnx");
  ASSERT_TRUE(test::make_model("depth", tmp.path / "depth-small.onnx"));
  ASSERT_TRUE(test::make_model("scene_segmenter", tmp.path / "pp-mobileseg-base.onnx"));
  // A picture without pixels is refused, not read.
  for (Aux k : {Aux::Depth, Aux::Sky})
    EXPECT_EQ(rt.compute_aux(k, LinearImage{}).error().fmt(), "The picture has no pixels");
  auto depth = rt.compute_aux(Aux::Depth, img);
  ASSERT_TRUE(depth);
  EXPECT_EQ(depth->size(), 1u);
  // Asking for Water alone brings back the whole scene group, whereas asking for Depth above gave
  // one map.
  auto water = rt.compute_aux(Aux::Water, img);
  ASSERT_TRUE(water) << water.error().fmt();
  EXPECT_EQ(water->size(), 9u);  // all scene kinds and depth
  EXPECT_TRUE(water->count(Aux::Depth));
}

}  // namespace
}  // namespace quenlory::ai
