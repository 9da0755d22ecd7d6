// Face landmarks: crops, point mapping, scores, the raster, and the two
// passes through a tiny landmark model.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/face_mesh.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

TEST(MeshCrop, CentreAndAxis) {
  CropTransform t = face_mesh::crop(100, 50, 512, float(M_PI / 2));
  // The raster centre lies on the crop centre; the raster x axis runs down.
  EXPECT_NEAR(t.tx + t.a * 128 - t.b * 128, 100, 1e-3f);
  EXPECT_NEAR(t.ty + t.b * 128 + t.a * 128, 50, 1e-3f);
  EXPECT_NEAR(t.a, 0.0f, 1e-5f);
  EXPECT_NEAR(t.b, 2.0f, 1e-5f);
  std::vector<float> v(478 * 3, 0.0f);
  v[0] = 129, v[1] = 128;  // one raster pixel right of the centre
  Mesh m = face_mesh::map_points(v, t);
  EXPECT_NEAR(m[0].first, 100, 1e-3f);
  EXPECT_NEAR(m[0].second, 52, 1e-3f);
}

TEST(MeshScore, ProbabilityOrLogit) {
  struct Case {
    float in, out;
  } cases[] = {{0.7f, 0.7f}, {2.0f, 0.8807971f}, {-1.0f, 0.2689414f}, {1.0f, 1.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(face_mesh::face_score(std::vector<float>{c.in}), c.out, 1e-6f) << c.in;
  EXPECT_EQ(face_mesh::face_score({}), 0.0f);
}

TEST(MeshRaster, BlackBeyondThePicture) {
  faces::Rgb p;
  p.width = p.height = 10;
  p.data.assign(300, 1.0f);
  // A crop twice the picture's size around its centre.
  auto r = face_mesh::raster(p, face_mesh::crop(5, 5, 20, 0));
  EXPECT_EQ(r[(128 * 256 + 128) * 3], 1.0f);
  EXPECT_EQ(r[0], 0.0f);                     // far outside: black
  EXPECT_EQ(r[(128 * 256 + 63) * 3], 1.0f);  // within the one-pixel margin
  EXPECT_EQ(r[(128 * 256 + 50) * 3 + 2], 0.0f);
}

class FaceMeshModels : public ::testing::Test {
 protected:
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  void SetUp() override {
    ASSERT_TRUE(test::make_model("face_detect", tmp.path / "face-detect.onnx"));
  }
};

TEST_F(FaceMeshModels, MeshesAsFractions) {
  LinearImage img = test::flat_image(640, 640, 0.5f, 0.4f, 0.3f);
  EXPECT_EQ(rt.face_landmarks(img).error().fmt(), "missing model file: face-landmarks.onnx");
  ASSERT_TRUE(test::make_model("face_landmarks", tmp.path / "face-landmarks.onnx"));
  auto meshes = rt.face_landmarks(img);
  ASSERT_TRUE(meshes) << meshes.error().fmt();
  ASSERT_EQ(meshes->size(), 1u);
  const Mesh& m = (*meshes)[0];
  ASSERT_EQ(m.size(), 478u);
  // The second pass centres on the first mesh: points 33 and 263 stay level
  // and the mesh centre is the detector box centre (176, 176).
  EXPECT_NEAR(m[33].second, m[263].second, 1e-4f);
  EXPECT_NEAR((m[33].first + m[263].first) / 2, 176.0f / 640, 1e-3f);
  EXPECT_TRUE(rt.face_landmarks(LinearImage{})->empty());
}

TEST_F(FaceMeshModels, RejectedFacesAndShortOutputs) {
  LinearImage img = test::flat_image(200, 200, 0.5f, 0.4f, 0.3f);
  ASSERT_TRUE(test::make_model("face_landmarks", tmp.path / "face-landmarks.onnx", {"-1.0"}));
  auto none = rt.face_landmarks(img);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  AiRuntime other = rt;
  other.models_dir = tmp.path / "short";
  std::filesystem::create_directories(other.models_dir);
  ASSERT_TRUE(
      test::make_model("face_landmarks", other.model_path("face-landmarks.onnx"), {"0.9", "1433"}));
  faces::Rgb rgb = faces::Rgb::from_image(img);
  EXPECT_EQ(other.run_landmarks(rgb, face_mesh::crop(100, 100, 100, 0)).error().fmt(),
            "onnx runtime error: face-landmarks.onnx gave 1433 numbers, want 1434");
}

}  // namespace
}  // namespace quenlory::ai
