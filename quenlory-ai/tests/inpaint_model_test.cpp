// Inpainting model passes through the real runtime with tiny lama.onnx
// models (the hole filled with the mean colour outside it): one pass or
// refinement tiles, the hole threshold, untouched pixels, one session per
// call and the refused outputs.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/inpaint.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;
using inpaint::InpaintPlan;
using inpaint::ModelHolder;

struct Crop {
  uint32_t w, h;
  std::vector<float> colours, hole;
};

// Colour 0.3 with 0.9 in the hole.
Crop crop_with(uint32_t w, uint32_t h, const std::vector<size_t>& holes) {
  Crop c{w, h, std::vector<float>(size_t(w) * h * 3, 0.3f),
         std::vector<float>(size_t(w) * h, 0.0f)};
  for (size_t i : holes) {
    c.hole[i] = 1.0f;
    for (size_t k = 0; k < 3; ++k) c.colours[i * 3 + k] = 0.9f;
  }
  return c;
}

std::vector<size_t> disc(uint32_t w, uint32_t h, float r) {
  std::vector<size_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (std::hypot(x + 0.5f - w / 2.0f, y + 0.5f - h / 2.0f) <= r)
        out.push_back(size_t(y) * w + x);
  return out;
}

class InpaintModel : public ::testing::Test {
 protected:
  test::TempDir dir;
  void SetUp() override {
    for (auto [file, variant] : {std::pair{"lama.onnx", "mean"}, std::pair{"short.onnx", "short"},
                                 std::pair{"int.onnx", "int"}, std::pair{"probe.onnx", "probe"}}) {
      fs::create_directories(dir.path / variant);
      ASSERT_TRUE(test::make_model("lama", dir.path / variant / "lama.onnx", {variant})) << file;
    }
  }
  ModelHolder holder(const std::string& variant) {
    return ModelHolder::of(test::runtime_for(dir.path / variant));
  }
};

TEST_F(InpaintModel, OnePassFillsTheHoleAndKeepsTheRest) {
  Crop c = crop_with(300, 200, disc(300, 200, 30));
  // One hole pixel away from the disc covers under a third of a model pixel.
  const size_t lone = 20 * 300 + 250;
  c.hole[lone] = 1.0f;
  for (size_t k = 0; k < 3; ++k) c.colours[lone * 3 + k] = 0.9f;
  ModelHolder h = holder("mean");
  auto out = inpaint::run_model(h, c.colours, c.hole, c.w, c.h);
  ASSERT_TRUE(out) << out.error().fmt();
  for (size_t i = 0; i < size_t(c.w) * c.h; ++i)
    for (size_t k = 0; k < 3; ++k) {
      if (c.hole[i] > 0.5f)
        ASSERT_NEAR((*out)[i * 3 + k], 0.3f, 2e-3f) << i;
      else
        ASSERT_EQ((*out)[i * 3 + k], c.colours[i * 3 + k]) << i;
    }
  EXPECT_EQ(h.opened, 1u);
  EXPECT_EQ(h.passes, 1u);
}

TEST_F(InpaintModel, TheModelSeesPlanesWithTheHoleBlankedAndMarked) {
  // The probe model adds 0.2, 0.5 and 0.8 where the mask is 1: the hole
  // comes back as exactly that, so the picture was 0 there.
  Crop c = crop_with(256, 256, disc(256, 256, 40));
  ModelHolder h = holder("probe");
  auto out = inpaint::run_model(h, c.colours, c.hole, c.w, c.h);
  ASSERT_TRUE(out) << out.error().fmt();
  const size_t centre = 128 * 256 + 128;
  EXPECT_NEAR((*out)[centre * 3], 0.2f, 1e-5f);
  EXPECT_NEAR((*out)[centre * 3 + 1], 0.5f, 1e-5f);
  EXPECT_NEAR((*out)[centre * 3 + 2], 0.8f, 1e-5f);
}

TEST_F(InpaintModel, RefinementTilesAboveTheModelSide) {
  struct Case {
    uint32_t side;
    float need;
    size_t holes;  // a run of hole pixels on the middle row
    uint32_t passes;
  } cases[] = {
      {588, 400, 60, 1},  // s just under 1.15
      {600, 400, 60, 5},  // 2 x 2 tiles of 512
      {600, 200, 19, 1},  // one tile, skipped
      {600, 200, 20, 2},
  };
  for (const Case& k : cases) {
    std::vector<size_t> holes;
    for (size_t j = 0; j < k.holes; ++j)
      holes.push_back(size_t(k.side / 2) * k.side + k.side / 2 - 10 + j);
    Crop c = crop_with(k.side, k.side, holes);
    InpaintPlan plan;
    plan.w = plan.h = k.side;
    plan.need_w = plan.need_h = k.need;
    plan.cx = plan.cy = float(k.side) / 2.0f;
    ModelHolder h = holder("mean");
    auto fill = inpaint::model_fill(h, c.colours, c.hole, k.side, k.side, plan);
    ASSERT_TRUE(fill) << fill.error().fmt();
    EXPECT_EQ(h.passes, k.passes) << k.side << " " << k.holes;
    EXPECT_EQ(h.opened, 1u);
    const float s = float(k.side) / 512.0f;
    EXPECT_FLOAT_EQ(fill->scale, s <= 1.15f ? s : 1.0f);
    for (size_t i : holes) ASSERT_NEAR(fill->colours[i * 3], 0.3f, 0.01f);
  }
}

TEST_F(InpaintModel, RefusedModelsAndOutputs) {
  Crop c = crop_with(64, 64, disc(64, 64, 10));
  struct Case {
    std::string variant;
    bool ready;
    AiError::Kind kind;
    std::string text;
  } cases[] = {
      {"absent", true, AiError::Kind::MissingModel, "lama.onnx"},
      {"mean", false, AiError::Kind::MissingModel, "lama.onnx"},
      {"short", true, AiError::Kind::Onnx, ""},
      {"int", true, AiError::Kind::Onnx, ""},
  };
  for (const Case& k : cases) {
    ModelHolder h = holder(k.variant);
    h.runtime_ready = h.runtime_ready && k.ready;
    auto out = inpaint::run_model(h, c.colours, c.hole, 64, 64);
    ASSERT_FALSE(out) << k.variant;
    EXPECT_EQ(out.error().kind, k.kind) << k.variant;
    if (!k.text.empty()) {
      EXPECT_EQ(out.error().text, k.text);
    }
  }
}

}  // namespace
}  // namespace quenlory::ai
