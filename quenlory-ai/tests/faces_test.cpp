// Face detection: decoding, overlap removal, tiling, sampling, alignment,
// and whole runs through tiny detector and embedding models.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/faces.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

using faces::Face;

Face box(float x, float y, float w, float h, float score) {
  Face f;
  f.x = x, f.y = y, f.w = w, f.h = h, f.score = score;
  return f;
}

TEST(FaceDecode, CellsToPictureBoxes) {
  faces::Stride st;
  st.stride = 32;
  st.cls.assign(400, 0.0f);
  st.obj.assign(400, 0.0f);
  st.bbox.assign(1600, 0.0f);
  st.kps.assign(4000, 0.0f);
  size_t j = 2 * 20 + 3;  // row 2, column 3
  st.cls[j] = 0.81f, st.obj[j] = 1.0f;
  st.bbox[4 * j + 2] = std::log(2.0f);
  st.kps[10 * j] = 0.5f;
  auto out = faces::decode({st}, 10.0f, 20.0f, 2.0f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].score, 0.9f, 1e-6f);
  EXPECT_NEAR(out[0].w, 32.0f, 1e-4f);  // 64 input pixels at scale 2
  EXPECT_NEAR(out[0].h, 16.0f, 1e-4f);
  EXPECT_NEAR(out[0].x, (3 * 32 - 32) / 2.0f + 10, 1e-4f);
  EXPECT_NEAR(out[0].y, (2 * 32 - 16) / 2.0f + 20, 1e-4f);
  EXPECT_NEAR(out[0].landmarks[0], 3.5f * 32 / 2 + 10, 1e-4f);
  // Below 0.7, or a cell whose box values are cut off: skipped.
  st.obj[j] = 0.6f;
  EXPECT_TRUE(faces::decode({st}, 0, 0, 1).empty());
  st.obj[j] = 1.0f;
  st.bbox.resize(4 * j + 3);
  EXPECT_TRUE(faces::decode({st}, 0, 0, 1).empty());
}

TEST(FaceKeepBest, OverlapRules) {
  // IoU of exactly 0.35 keeps both: 0.35 = i / (2a - i) with i = 0.7a / 1.35.
  float i = 100.0f * 0.7f / 1.35f;
  auto kept = faces::keep_best({box(0, 0, 10, 10, 0.9f), box(10 - i / 10, 0, 10, 10, 0.8f)}, 0.35f);
  EXPECT_EQ(kept.size(), 2u);
  // A small box inside a larger, better one goes despite a low IoU.
  kept = faces::keep_best({box(2, 2, 3, 3, 0.8f), box(0, 0, 20, 20, 0.9f)}, 0.35f);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].w, 20.0f);
  // Touching boxes do not suppress each other; equal scores keep order.
  kept = faces::keep_best({box(0, 0, 10, 10, 0.8f), box(10, 0, 10, 10, 0.8f)}, 0.35f);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].x, 0.0f);
}

TEST(FaceTiles, Layout) {
  EXPECT_TRUE(faces::tiles(900, 600).empty());
  auto t = faces::tiles(901, 600);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].x, 0.0f);
  EXPECT_EQ(t[1].x, 301.0f);
  EXPECT_EQ(t[1].w, 600.0f);
  EXPECT_EQ(faces::tiles(1600, 1200).size(), 9u);
}

TEST(FaceSample, BilinearBoxAndBorders) {
  faces::Rgb p;
  p.width = 2, p.height = 1;
  p.data = {0, 0, 0, 1, 1, 1};
  // Output pixel 0 at scale 1 covers picture pixel 0: its centre sample.
  EXPECT_FLOAT_EQ(faces::sample_pixel(p, {1, 0, 0, 0}, 1, 0, 0).r, 0.0f);
  // Halfway between the two centres.
  EXPECT_NEAR(faces::sample_pixel(p, {1, 0, 0.5f, 0}, 1, 0, 0).g, 0.5f, 1e-6f);
  // Far outside repeats the border.
  EXPECT_NEAR(faces::sample_pixel(p, {1, 0, 50, 50}, 2, 0, 0).b, 0.999f, 1e-3f);
  // A transform made of a broken model's numbers reads the first pixel, not
  // past the picture.
  const float nan = std::nanf("");
  EXPECT_FLOAT_EQ(faces::sample_pixel(p, {nan, 0, 0, 0}, 1, 0, 0).r, 0.0f);
  EXPECT_FLOAT_EQ(faces::sample_pixel(p, {1, 0, nan, nan}, 1, 3, 3).g, 0.0f);
}

TEST(FaceAlign, TemplateFaceIsTheIdentity) {
  Face f;
  const float t[10] = {38.2946f, 51.6963f, 73.5318f, 51.5014f, 56.0252f,
                       71.7366f, 41.5493f, 92.3655f, 70.7299f, 92.2041f};
  for (int i = 0; i < 10; ++i) f.landmarks[i] = t[i] * 2 + 5;  // twice as large, shifted
  CropTransform c = faces::alignment(f);
  EXPECT_NEAR(c.a, 2.0f, 1e-4f);
  EXPECT_NEAR(c.b, 0.0f, 1e-4f);
  EXPECT_NEAR(c.tx, 5.0f, 1e-3f);
  EXPECT_NEAR(c.ty, 5.0f, 1e-3f);
}

TEST(Faces, DetectAndDescribe) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  EXPECT_TRUE(rt.faces(LinearImage{}, true)->empty());  // no model needed
  LinearImage img = test::flat_image(900, 600, 0.2f, 0.4f, 0.6f);
  EXPECT_EQ(rt.faces(img, false).error().fmt(), "missing model file: face-detect.onnx");
  ASSERT_TRUE(test::make_model("face_detect", tmp.path / "face-detect.onnx"));
  auto found = rt.faces(img, true);
  // Without the embedding model a found face cannot be described.
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().fmt(), "missing model file: face-embed.onnx");
  found = rt.faces(img, false);
  ASSERT_TRUE(found) << found.error().fmt();
  ASSERT_EQ(found->size(), 1u);
  const DetectedFace& f = (*found)[0];
  float s = 640.0f / 900.0f;
  EXPECT_NEAR(f.x, (176 - 32) / s / 900, 1e-4f);
  EXPECT_NEAR(f.h, 96 / s / 600, 1e-4f);
  EXPECT_NEAR(f.score, 0.9f, 1e-5f);
  EXPECT_TRUE(f.embedding.empty());

  ASSERT_TRUE(test::make_model("face_embed", tmp.path / "face-embed.onnx"));
  found = rt.faces(img, true);
  ASSERT_TRUE(found) << found.error().fmt();
  double norm = 0;
  for (float v : (*found)[0].embedding) norm += double(v) * v;
  EXPECT_NEAR(norm, 1.0, 1e-5);
  EXPECT_EQ((*found)[0].embedding.size(), 4u);

  // 901 wide: the whole picture and two tiles, each with its own face.
  auto tiled = rt.faces(test::flat_image(901, 600, 0.5f, 0.5f, 0.5f), false);
  ASSERT_TRUE(tiled);
  ASSERT_EQ(tiled->size(), 3u);
  EXPECT_GT((*tiled)[0].w * (*tiled)[0].h, (*tiled)[1].w * (*tiled)[1].h);
}

TEST(Faces, DetectorWithoutAnOutput) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  ASSERT_TRUE(test::make_model("face_detect", tmp.path / "face-detect.onnx", {"bbox_16"}));
  EXPECT_EQ(rt.faces(test::flat_image(64, 64, 0, 0, 0), false).error().fmt(),
            "onnx runtime error: face-detect.onnx has no bbox_16 output");
}

}  // namespace
}  // namespace quenlory::ai
