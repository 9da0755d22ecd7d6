// Scene maps: class grouping, terrain separation, depth gating of the
// finished maps, and a whole run through a tiny segmenter.
#include <gtest/gtest.h>

#include "ai/scene.h"
#include "big_allocator.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

using scene::GroupMaps;

GroupMaps one_pixel(float ground, float mountain, float sky = 0) {
  GroupMaps m;
  // Each group gets a map of one zero first, so the function under test finds an entry for kinds
  // the caller did not set.
  for (const auto& g : scene::SCENE_CLASSES) m[g.kind] = {0.0f};
  m[Aux::Ground] = {ground};
  m[Aux::Mountain] = {mountain};
  m[Aux::Sky] = {sky};
  return m;
}

TEST(SceneGroups, SoftmaxSums) {
  // With equal scores the softmax gives each of the 150 classes 1/150, so a group's value shows
  // how many classes it sums: one for sky, ten for buildings.
  std::vector<float> equal(150, 1.0f);
  GroupMaps m = scene::group_maps(equal, 1);
  EXPECT_NEAR(m[Aux::Sky][0], 1.0f / 150, 1e-6f);
  EXPECT_NEAR(m[Aux::Building][0], 10.0f / 150, 1e-6f);
  EXPECT_EQ(m.size(), 8u);
  // Class 12 belongs to Person. A lead of 49 before the exponential leaves the other classes
  // practically nothing.
  equal[12] = 50.0f;
  EXPECT_NEAR(scene::group_maps(equal, 1)[Aux::Person][0], 1.0f, 1e-6f);
  // Asked for some groups, the same values of those alone.
  const std::vector<float> scores = test::noise(150 * 300, 8);
  GroupMaps all = scene::group_maps(scores, 300);
  constexpr Aux kTwo[] = {Aux::Water, Aux::Sky};
  // The softmax still has to run over all 150 classes; normalising over the wanted groups alone
  // would give larger values than the full call.
  GroupMaps two = scene::group_maps(scores, 300, kTwo);
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(two[Aux::Sky], all[Aux::Sky]);
  EXPECT_EQ(two[Aux::Water], all[Aux::Water]);
}

TEST(SceneTerrain, GreenGroundBecomesPlants) {
  // Two bounds allow a range, but these rows set both to the same number. In the first, the whole
  // ground share of 0.3 must turn up as plants.
  struct Case {
    float r, g, b, ground, mountain, sky, plants_at_least, plants_at_most;
  } cases[] = {
      {0.1f, 0.5f, 0.1f, 0.3f, 0, 0, 0.3f, 0.3f},     // pure green
      {0.4f, 0.4f, 0.4f, 0.9f, 0, 0, 0.0f, 0.0f},     // grey: not green
      {0.1f, 0.5f, 0.1f, 0.9f, 0, 0.5f, 0.0f, 0.0f},  // under sky: left alone
  };
  for (const Case& c : cases) {
    GroupMaps m = one_pixel(c.ground, c.mountain, c.sky);
    std::vector<float> rgb = {c.r, c.g, c.b};
    scene::separate_terrain(m, rgb, nullptr);
    EXPECT_GE(m[Aux::Plants][0], c.plants_at_least - 1e-6f) << c.r << c.g << c.b;
    EXPECT_LE(m[Aux::Plants][0], c.plants_at_most + 1e-6f);
  }
}

TEST(SceneTerrain, NearMountainBecomesGround) {
  std::vector<float> grey = {0.5f, 0.5f, 0.5f};
  GroupMaps near = one_pixel(0.0f, 0.8f);
  // Smaller depth means nearer: at 0.2 the mountain share of 0.8 is copied to ground, at 0.7
  // nothing is.
  std::vector<float> d_near = {0.2f}, d_far = {0.7f};
  scene::separate_terrain(near, grey, &d_near);
  EXPECT_NEAR(near[Aux::Ground][0], 0.8f, 1e-6f);
  EXPECT_NEAR(near[Aux::Mountain][0], 0.8f, 1e-6f);  // unchanged
  GroupMaps far = one_pixel(0.0f, 0.8f);
  scene::separate_terrain(far, grey, &d_far);
  EXPECT_EQ(far[Aux::Ground][0], 0.0f);
}

TEST(SceneFinish, DepthGating) {
  Guide g;
  g.width = g.height = 32;
  g.rgb.assign(32 * 32 * 3, 0.6f);
  std::vector<float> full(512 * 512, 1.0f);
  std::vector<float> mid(32 * 32, 0.5f), sky_depth(32 * 32, 0.6f);
  // Entry 100 is row 3, column 4 of the 32 x 32 result, which takes the guide's size and not the
  // 512 x 512 of the input. At middle depth mountain and sky are dimmed, as 110 / 255 is about
  // 0.43; without depth, or for water, the map stays at 255.
  EXPECT_EQ(scene::finish_map(Aux::Mountain, full, g, &mid).data[100], 110);  // x 0.43
  EXPECT_EQ(scene::finish_map(Aux::Mountain, full, g, nullptr).data[100], 255);
  EXPECT_EQ(scene::finish_map(Aux::Sky, full, g, &sky_depth).data[100], 100);  // x 0.39
  GrayMap water = scene::finish_map(Aux::Water, full, g, &mid);
  EXPECT_EQ(water.width, 32u);
  EXPECT_EQ(water.data[100], 255);
}

TEST(SceneMaps, EightKindsAndDepthWhenPresent) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  // Top half blue sky, bottom half green grass.
  LinearImage img = test::flat_image(96, 64, 0.02f, 0.3f, 0.02f);
  test::paint(img, 0, 0, 96, 32, 0.02f, 0.05f, 0.8f);
  EXPECT_EQ(rt.scene_maps(img).error().fmt(), "missing model file: pp-mobileseg-base.onnx");
  ASSERT_TRUE(test::make_model("scene_segmenter", tmp.path / "pp-mobileseg-base.onnx"));
  auto maps = rt.scene_maps(img);
  ASSERT_TRUE(maps) << maps.error().fmt();
  ASSERT_EQ(maps->size(), 8u);
  const GrayMap& sky = maps->at(Aux::Sky);
  EXPECT_EQ(sky.width, 96u);
  // Rows 10 and 50 lie well inside the blue and green halves, away from the edge at row 32 where
  // the maps may blend.
  EXPECT_GT(sky.data[10 * 96 + 40], 200);
  EXPECT_LT(sky.data[50 * 96 + 40], 50);
  EXPECT_GT(maps->at(Aux::Plants).data[50 * 96 + 40], 200);
  // Depth is optional: once its model is in the folder the same rt adds a ninth map, without being
  // asked.
  ASSERT_TRUE(test::make_model("depth", tmp.path / "depth-small.onnx"));
  auto with_depth = rt.scene_maps(img);
  ASSERT_TRUE(with_depth);
  EXPECT_EQ(with_depth->size(), 9u);
  EXPECT_EQ(with_depth->at(Aux::Depth).width, 84u);  // the depth model's size
}

TEST(SceneMaps, FewerClassPlanesAreRefused) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  ASSERT_TRUE(test::make_model("scene_segmenter", tmp.path / "pp-mobileseg-base.onnx", {"19"}));
  auto maps = rt.scene_maps(test::flat_image(96, 64, 0.02f, 0.05f, 0.8f));
  ASSERT_FALSE(maps);
  // 19 planes of 512 * 512 make 4980736 numbers, while 150 planes need 39321600. The count is
  // checked before the scores are grouped, since reading 150 classes from the shorter block would
  // run past its end.
  EXPECT_EQ(maps.error().fmt(),
            "onnx runtime error: pp-mobileseg-base.onnx gave 4980736 numbers, want 39321600");
}

TEST(SceneMaps, OneKindIsTheSameMapAsInTheWholeSet) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  LinearImage img = test::flat_image(96, 64, 0.02f, 0.3f, 0.02f);
  test::paint(img, 0, 0, 96, 40, 0.02f, 0.05f, 0.8f);
  test::paint(img, 30, 10, 20, 4, 0.01f, 0.01f, 0.01f);  // a dark bar in the sky
  ASSERT_TRUE(test::make_model("scene_segmenter", tmp.path / "pp-mobileseg-base.onnx"));
  const Aux sky[] = {Aux::Sky}, two[] = {Aux::Plants, Aux::Sky};
  // false has to come first, because the depth model stays in the folder once it is written.
  for (bool depth : {false, true}) {
    if (depth) {
      ASSERT_TRUE(test::make_model("depth", tmp.path / "depth-small.onnx"));
    }
    auto all = rt.scene_maps(img);
    ASSERT_TRUE(all) << all.error().fmt();
    for (std::span<const Aux> kinds : {std::span<const Aux>(sky), std::span<const Aux>(two)}) {
      auto some = scene::maps_of(rt, img, kinds);
      ASSERT_TRUE(some) << some.error().fmt();
      // Depth comes along whenever its model is present, even though it is not among the kinds
      // asked for.
      EXPECT_EQ(some->size(), kinds.size() + (depth ? 1 : 0));
      // The bytes must match exactly, so asking for fewer kinds may save work but must not change
      // how a map is computed or refined.
      for (Aux k : kinds) EXPECT_EQ(some->at(k).data, all->at(k).data) << int(k) << depth;
    }
  }
}

TEST(SceneMaps, RepeatedRunsReuseTheirLargeBlocks) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  LinearImage img = test::flat_image(96, 64, 0.02f, 0.3f, 0.02f);
  test::paint(img, 0, 0, 96, 30, 0.02f, 0.05f, 0.8f);
  ASSERT_TRUE(test::make_model("scene_segmenter", tmp.path / "pp-mobileseg-base.onnx"));
  auto first = rt.scene_maps(img);
  ASSERT_TRUE(first) << first.error().fmt();
  // The scores and the runtime's own large tensors are kept for the next
  // run, which takes them back instead of mapping new ones; what they held
  // before changes nothing.
  const size_t kept = ort::kept_bytes();
  // 39321600 scores of four bytes are 157286400 bytes, so at least one full score block must have
  // been kept.
  EXPECT_GE(kept, scene::kClasses * scene::kPixels * sizeof(float));
  auto second = rt.scene_maps(img);
  ASSERT_TRUE(second) << second.error().fmt();
  // An equal total means the second run returned what it borrowed and added no blocks of its own.
  // Comparing the maps as well would show old contents leaking into new results.
  EXPECT_EQ(ort::kept_bytes(), kept);
  for (const auto& [kind, map] : *first) EXPECT_EQ(second->at(kind).data, map.data) << int(kind);
}

}  // namespace
}  // namespace quenlory::ai
