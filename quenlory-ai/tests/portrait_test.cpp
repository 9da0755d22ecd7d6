// Portrait maps: face crops, face parts from class scores, and a run
// through a tiny face parser with and without the face detector.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/portrait.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

using portrait::Box;
using portrait::Crop;

TEST(FaceCrops, SizesAndPlacement) {
  // One 100 x 120 face on 2000 x 1500: side 336, centre 9.6 lower.
  Box one{1000.0f / 2000, 600.0f / 1500, 100.0f / 2000, 120.0f / 1500};
  auto c = portrait::face_crops({one}, 2000, 1500);
  ASSERT_EQ(c.size(), 1u);
  float cx = 1050, cy = 660 + 9.6f;
  EXPECT_EQ(c[0].x, size_t(std::floor(cx - 168)));
  EXPECT_EQ(c[0].y, size_t(std::floor(cy - 0.48f * 336)));
  EXPECT_EQ(c[0].x + c[0].width, size_t(std::ceil(cx + 168)));
  EXPECT_EQ(c[0].y + c[0].height, size_t(std::ceil(cy + 0.52f * 336)));
  // Two faces: 2.1 x the larger side, no move.
  auto two = portrait::face_crops({one, one}, 2000, 1500);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(float(two[0].width), 2.1f * 120, 2.0f);
  // Nine faces: eight crops. A tiny face at the corner is dropped, and then
  // the whole picture stands in.
  EXPECT_EQ(portrait::face_crops(std::vector<Box>(9, one), 2000, 1500).size(), 8u);
  Box tiny{0.999f, 0.999f, 0.001f, 0.001f};
  EXPECT_EQ(portrait::face_crops({tiny}, 2000, 1500), (std::vector<Crop>{{0, 0, 2000, 1500}}));
  EXPECT_EQ(portrait::face_crops({}, 30, 20), (std::vector<Crop>{{0, 0, 30, 20}}));
  // A box of a broken detector's numbers gives no crop of its own.
  const float nan = std::nanf("");
  EXPECT_EQ(portrait::face_crops({{nan, nan, nan, nan}}, 30, 20),
            (std::vector<Crop>{{0, 0, 30, 20}}));
  Box huge{-1e30f, -1e30f, 1e30f, 1e30f};
  EXPECT_EQ(portrait::face_crops({huge}, 2000, 1500)[0].width, 2000u);
}

TEST(FaceParts, SoftmaxGroups) {
  const size_t n = 2;
  std::vector<float> v(19 * n, 0.0f);
  v[1 * n + 0] = 20.0f;  // pixel 0: skin
  v[17 * n + 1] = 5.0f;  // pixel 1: hair, suppressed by class 16
  v[16 * n + 1] = 5.0f;
  auto p = models::face_parts(v, n);
  EXPECT_EQ(p[0][0], 255);
  EXPECT_EQ(p[3][0], 0);
  EXPECT_EQ(p[3][1], 0);  // p16 ~ 0.48 > 0.42
  v[16 * n + 1] = 0.0f;
  EXPECT_GT(models::face_parts(v, n)[3][1], 200);
  std::vector<float> flat(19, 0.0f);  // all classes 1/19: eyes 2/19
  EXPECT_EQ(models::face_parts(flat, 1)[1][0], uint8_t(std::round(255.0f * 2 / 19)));
}

TEST(PortraitMaps, FromTheWholePictureAndFaces) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  // Bright left half (skin to the tiny parser), dark right half.
  LinearImage img = test::flat_image(80, 60, 0.01f, 0.01f, 0.01f);
  test::paint(img, 0, 0, 40, 60, 0.8f, 0.8f, 0.8f);
  EXPECT_EQ(rt.portrait_maps(img).error().fmt(), "missing model file: face-parsing.onnx");
  ASSERT_TRUE(test::make_model("face_parser", tmp.path / "face-parsing.onnx"));
  auto maps = rt.portrait_maps(img);
  ASSERT_TRUE(maps) << maps.error().fmt();
  ASSERT_EQ(maps->size(), 4u);
  const GrayMap& skin = maps->at(Aux::Skin);
  EXPECT_EQ(skin.width, 80u);
  EXPECT_GT(skin.data[30 * 80 + 10], 200);
  EXPECT_LT(skin.data[30 * 80 + 70], 50);
  for (Aux k : {Aux::Eyes, Aux::Lips, Aux::Hair}) EXPECT_TRUE(maps->count(k));
  // With a detector that finds a face the maps still come out whole.
  ASSERT_TRUE(test::make_model("face_detect", tmp.path / "face-detect.onnx"));
  auto with_faces = rt.portrait_maps(test::flat_image(640, 480, 0.8f, 0.8f, 0.8f));
  ASSERT_TRUE(with_faces) << with_faces.error().fmt();
  EXPECT_GT(with_faces->at(Aux::Skin).data[240 * 640 + 500], 200);
}

}  // namespace
}  // namespace quenlory::ai
