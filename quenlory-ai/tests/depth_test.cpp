// The depth map's sizes and byte mapping, and a run of a tiny depth model.
#include <gtest/gtest.h>

#include "ai/depth.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

TEST(DepthSize, MultiplesOf14) {
  struct Case {
    size_t w, h, W, H;
  } cases[] = {{518, 345, 518, 336}, {10, 10, 14, 14}, {518, 20, 518, 14}, {27, 29, 14, 28}};
  for (const Case& c : cases)
    EXPECT_EQ(depth::model_size(c.w, c.h), std::pair(c.W, c.H)) << c.w << "x" << c.h;
}

TEST(DepthMap, NearestIsZero) {
  std::vector<float> v = {2.0f, 0.0f, 1.0f, 4.0f};  // 4 nearest, 0 farthest
  EXPECT_EQ(depth::to_depth_map(v, 2, 2).data, (std::vector<uint8_t>{128, 255, 191, 0}));
  std::vector<float> flat(6, 3.0f);
  EXPECT_EQ(depth::to_depth_map(flat, 3, 2).data, std::vector<uint8_t>(6, 255));
}

TEST(DepthMap, RunsTheModel) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  LinearImage img = test::flat_image(600, 400, 0.2f, 0.2f, 0.2f);
  auto missing = rt.depth_map(img);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "missing model file: depth-small.onnx");
  ASSERT_TRUE(test::make_model("depth", tmp.path / "depth-small.onnx"));
  // The right half is bright, so nearer.
  test::paint(img, 300, 0, 600, 400, 0.9f, 0.9f, 0.9f);
  auto map = rt.depth_map(img);
  ASSERT_TRUE(map) << map.error().fmt();
  EXPECT_EQ(map->width, 518u);  // 518 x 345, fed as 518 x 336
  EXPECT_EQ(map->height, 336u);
  EXPECT_EQ(map->data[10 * 518 + 10], 255);
  EXPECT_EQ(map->data[10 * 518 + 500], 0);
  // Without the runtime the model file alone does not do.
  AiRuntime off{tmp.path, false};
  EXPECT_EQ(off.depth_map(img).error().fmt(), "missing model file: depth-small.onnx");
}

}  // namespace
}  // namespace quenlory::ai
