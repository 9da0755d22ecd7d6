// Erasing an object end to end: strokes of an erase edit become a mask, the
// tiny inpainting model fills it through the real runtime, the patch lands
// in the catalog's AI results folder, and `cli export` renders it on the GPU.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "ai/erase.h"
#include "ai/inpaint.h"
#include "codecs/decode.h"
#include "codecs/patch.h"
#include "contract/recipe.h"
#include "contract/recipe_json.h"
#include "process_run.h"

namespace fs = std::filesystem;
using quenlory::testing_support::run_shell;

namespace quenlory {
namespace {

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

const char* kGeometry =
    ",\"layers\":[],\"geometry\":{\"crop\":[0,0,1,1],\"aspect\":\"original\",\"angle\":0,"
    "\"quarter\":0,\"flipX\":false,\"flipY\":false,\"vertical\":0,\"horizontal\":0,\"scaleX\":0}}";

class CliExportErase : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("cli-export-erase-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pics");
    fs::create_directories(dir / "models");
    fs::create_directories(dir / "ai-results");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string cli(const std::string& args) {
    auto r =
        run_shell(std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
                  q(dir / "catalog.sqlite") + " --models " + q(dir / "models") + " cli " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    return r.out;
  }
  void store(const Recipe& r) {
    std::ofstream(dir / "recipe.sql") << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (1, '"
                                      << Recipe::to_json_string(r) << "');";
    ASSERT_EQ(
        run_shell("sqlite3 " + q(dir / "catalog.sqlite") + " < " + q(dir / "recipe.sql")).status,
        0);
  }
  std::vector<uint8_t> exported(const std::string& name) {
    const fs::path out = dir / name;
    cli("export 1 " + q(out) +
        (out.extension() == ".png" ? std::string(" --format png") : std::string(" --quality 95")));
    auto img = decode_photo(out);
    EXPECT_TRUE(img) << name;
    return img ? img->to_srgb_u8() : std::vector<uint8_t>{};
  }
};

TEST_F(CliExportErase, TheObjectIsGoneAndTheRestIsUntouched) {
  // A textured green scene with a dark disc of radius 70 at (300, 220).
  const fs::path photo = dir / "pics" / "scene.png";
  ASSERT_EQ(run_shell("convert -size 640x480 -seed 11 plasma:'#5d8a4c'-'#9bb57a' -blur 0x1 "
                      "-fill '#161616' -draw 'circle 300,220 370,220' " +
                      q(photo))
                .status,
            0);
  cli("import " + q(dir / "pics"));
  ASSERT_EQ(run_shell("/usr/bin/python3 " + std::string(QUENLORY_SOURCE_DIR) +
                      "/quenlory-ai/tests/tiny_models.py lama " + q(dir / "models" / "lama.onnx"))
                .status,
            0);

  // The erase edit's strokes: one dab over the disc and a short stroke.
  Recipe recipe = Recipe::from_json_str(
      std::string("{\"version\":2,\"profile\":\"standard\",\"edits\":[{\"id\":\"n00e001\","
                  "\"tool\":\"erase\",\"enabled\":true,\"params\":{\"strokes\":["
                  "{\"points\":[[0.46875,0.458333]],\"size\":0.24,\"softness\":0.5,\"flow\":1},"
                  "{\"points\":[[0.44,0.45],[0.5,0.47]],\"size\":0.1,\"softness\":0.2,\"flow\":0.7}"
                  "]}}]") +
      kGeometry);
  ASSERT_EQ(recipe.edits.size(), 1u);
  const JsonValue* listed = recipe.edits[0].params.find("strokes");
  ASSERT_TRUE(listed && listed->as_array());
  std::vector<Stroke> strokes;
  for (const JsonValue& v : *listed->as_array()) {
    auto s = recipe_json::read_stroke(v);
    ASSERT_TRUE(s);
    strokes.push_back(*s);
  }
  ASSERT_EQ(strokes.size(), 2u);

  auto picture = decode_photo(photo);
  ASSERT_TRUE(picture);
  const double scale = std::min(4096.0 / std::max({picture->width, picture->height, 1u}), 1.0);
  const ai::GrayMap mask =
      ai::erase::stroke_mask(strokes, std::max(uint32_t(std::round(picture->width * scale)), 1u),
                             std::max(uint32_t(std::round(picture->height * scale)), 1u));
  ai::ensure_runtime();
  auto patch = ai::AiRuntime::make(dir / "models").ai_inpaint(*picture, mask);
  ASSERT_TRUE(patch) << patch.error().fmt();
  // The disc is too wide for a local fill: without the model there is none.
  auto without = ai::AiRuntime::make(dir / "pics").ai_inpaint(*picture, mask);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().fmt(), "missing model file: lama.onnx");
  const fs::path result = dir / "ai-results" / "erase-1.png";
  ASSERT_TRUE(patch::write_patch_png(result.string(), *patch));

  // Exports without the erase edit and with it, as JPEG and as PNG.
  store(Recipe::from_json_str(std::string("{\"version\":2,\"profile\":\"standard\",\"edits\":[]") +
                              kGeometry));
  const std::vector<uint8_t> plain = exported("plain.jpg"), plain_png = exported("plain.png");
  recipe.edits[0].params.set("result", JsonValue(result.string()));
  store(recipe);
  const std::vector<uint8_t> erased = exported("erased.jpg"), erased_png = exported("erased.png");
  for (const auto* px : {&plain, &erased, &plain_png, &erased_png})
    ASSERT_EQ(px->size(), size_t(640) * 480 * 4);

  // Inside the disc the dark object is gone: as bright as the scene around.
  auto luma = [](const std::vector<uint8_t>& px, uint32_t x, uint32_t y) {
    const uint8_t* p = &px[(size_t(y) * 640 + x) * 4];
    return 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
  };
  double inside_plain = 0, inside_erased = 0, ring = 0;
  size_t n_inside = 0, n_ring = 0;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const double d = std::hypot(x + 0.5 - 300, y + 0.5 - 220);
      if (d < 60) {
        inside_plain += luma(plain, x, y), inside_erased += luma(erased, x, y), ++n_inside;
      } else if (d > 100 && d < 130) {
        ring += luma(plain, x, y), ++n_ring;
      }
    }
  inside_plain /= double(n_inside), inside_erased /= double(n_inside), ring /= double(n_ring);
  EXPECT_LT(inside_plain, 40.0);
  EXPECT_NEAR(inside_erased, ring, 0.12 * ring);

  // Outside the patch rectangle the render is that of the photo without the
  // erase edit, up to the rounding of one more render pass: at most 1/255
  // in the PNG. In the JPEG those steps are requantised block by block; the
  // blocks along the rectangle are left out.
  struct Diff {
    int max = 0;
    double sum = 0;
    size_t n = 0;
  };
  auto outside = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t margin) {
    const int64_t left = int64_t(patch->x) - margin, top = int64_t(patch->y) - margin;
    const int64_t right = int64_t(patch->x + patch->width) + margin;
    const int64_t bottom = int64_t(patch->y + patch->height) + margin;
    Diff d;
    for (int64_t y = 0; y < 480; ++y)
      for (int64_t x = 0; x < 640; ++x) {
        if (x >= left && x < right && y >= top && y < bottom) continue;
        const size_t i = (size_t(y) * 640 + size_t(x)) * 4;
        for (size_t c = 0; c < 3; ++c) {
          const int e = std::abs(int(a[i + c]) - int(b[i + c]));
          d.max = std::max(d.max, e), d.sum += e, ++d.n;
        }
      }
    return d;
  };
  const Diff png = outside(plain_png, erased_png, 0), jpeg = outside(plain, erased, 24);
  EXPECT_GT(png.n, 30000u);
  EXPECT_LE(png.max, 1);
  EXPECT_LT(png.sum / double(png.n), 0.05);
  EXPECT_LE(jpeg.max, 8);
  EXPECT_LT(jpeg.sum / double(jpeg.n), 0.5);
}

}  // namespace
}  // namespace quenlory
