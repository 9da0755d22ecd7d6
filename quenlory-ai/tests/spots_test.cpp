// The spot search on ImageMagick pictures: dust spots accepted and
// rejected, power lines inside the sky of the tiny scene segmenter, the
// working size, and the shared quantile and grow routines.
#include "ai/spots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ai/erase.h"
#include "ai/refine.h"
#include "ai/spots_marks.h"
#include "codecs/big_buffer.h"
#include "codecs/patch.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;

TEST(SpotsQuantile, SamplesAndOrder) {
  EXPECT_EQ(spots::quantile({}, 0.5f), 0.0f);
  const std::vector<float> one = {0.25f};
  EXPECT_EQ(spots::quantile(one, 0.0f), 0.25f);
  EXPECT_EQ(spots::quantile(one, 1.0f), 0.25f);
  const std::vector<float> mixed = {3.0f, -1.0f, 2.0f, -0.0f, 0.0f, 7.0f};
  EXPECT_EQ(spots::quantile(mixed, 1.0f), 7.0f);
  EXPECT_EQ(spots::quantile(mixed, 0.0f), -1.0f);
  EXPECT_EQ(spots::quantile(mixed, 0.5f), 2.0f);
  EXPECT_TRUE(std::signbit(spots::quantile(mixed, 0.2f)));  // -0 before +0
  // Over 50,000 values every k-th is sampled: the last one may be missed.
  std::vector<float> ramp(100001);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
  EXPECT_EQ(spots::quantile(ramp, 1.0f), 100000.0f);
  ramp.back() = 1e9f;
  ramp[99999] = 5.0f;
  EXPECT_EQ(spots::quantile(ramp, 1.0f), 1e9f);
}

TEST(SpotsGrow, OnePixelBecomesASquare) {
  for (uint32_t r : {2u, 3u, 4u}) {
    std::vector<uint8_t> map(30 * 20, 0);
    map[10 * 30 + 12] = 255;
    spots::grow(map, 30, 20, r);
    for (uint32_t y = 0; y < 20; ++y)
      for (uint32_t x = 0; x < 30; ++x) {
        const bool inside = std::abs(int(x) - 12) <= int(r) && std::abs(int(y) - 10) <= int(r);
        ASSERT_EQ(map[y * 30 + x], inside ? 255 : 0) << r << ": " << x << "," << y;
      }
  }
}

TEST(SpotsGrow, CountingEqualsTheBoxMeanAtEveryEdge) {
  // Scattered set pixels near every side, some runs touching; the box mean
  // of the 0/1 map above 0.01 is the definition. A map with a value other
  // than 0 and 255, and a radius whose window is too large for one pixel to
  // clear 0.01, take the mean itself.
  const uint32_t W = 37, H = 23;
  std::vector<uint8_t> map(W * H, 0);
  uint32_t seed = 7;
  for (uint8_t& v : map) {
    seed = seed * 1103515245u + 12345u;
    v = (seed >> 16) % 23 == 0 ? 255 : 0;
  }
  map[0] = map[W - 1] = map[(H - 1) * W] = map[W * H - 1] = 255;
  std::vector<uint8_t> odd = map;
  odd[11 * W + 18] = 128;
  for (const std::vector<uint8_t>* base : {&map, &odd})
    for (uint32_t r : {1u, 2u, 4u, 5u}) {
      std::vector<float> f(base->size());
      for (size_t i = 0; i < f.size(); ++i) f[i] = float((*base)[i]) / 255.0f;
      refine::box_blur_in_place(f, W, H, 1, r);
      std::vector<uint8_t> grown = *base;
      spots::grow(grown, W, H, r);
      for (size_t i = 0; i < f.size(); ++i)
        ASSERT_EQ(grown[i], f[i] > 0.01f ? 255 : 0) << r << " at " << i % W << "," << i / W;
    }
}

TEST(SpotsGrow, WideMapsWithEmptyRowsCountAlike) {
  // Wider than one block of columns, with a band of empty rows and a run
  // across a block's edge; the box mean above 0.01 is the definition.
  const uint32_t W = 150, H = 40;
  std::vector<uint8_t> map(W * H, 0);
  uint32_t seed = 11;
  for (size_t i = 12 * W; i < map.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    map[i] = (seed >> 16) % 41 == 0 ? 255 : 0;
  }
  for (uint32_t x = 60; x < 70; ++x) map[20 * W + x] = 255;
  map[W - 1] = 255;  // a lone pixel in the first row, at the right edge
  for (uint32_t r : {1u, 2u, 3u}) {
    std::vector<float> f(map.size());
    for (size_t i = 0; i < f.size(); ++i) f[i] = float(map[i]) / 255.0f;
    refine::box_blur_in_place(f, W, H, 1, r);
    std::vector<uint8_t> grown = map;
    spots::grow(grown, W, H, r);
    for (size_t i = 0; i < f.size(); ++i)
      ASSERT_EQ(grown[i], f[i] > 0.01f ? 255 : 0) << r << " at " << i % W << "," << i / W;
  }
}

// A bright blue sky over dark ground, with dust spots drawn as soft
// multiplicative darkenings.
const std::string kSky = "-size 1000x700 gradient:'#9cc0ec'-'#d8e6fa'";
std::string spot(int x, int y, int r, const std::string& fill = "rgba(0,0,0,0.14)") {
  return " -stroke none -fill '" + fill + "' -draw 'circle " + std::to_string(x) + "," +
         std::to_string(y) + " " + std::to_string(x + r) + "," + std::to_string(y) + "'";
}
const std::string kSoft =
    " -blur 0x1.5 -alpha off -seed 5 -attenuate 0.15 +noise Gaussian -depth 8";

struct Picture {
  std::string name, args;
  uint32_t dust, wires;
};

class SpotSearch : public ::testing::Test {
 protected:
  test::TempDir dir;
  AiRuntime runtime(bool scene) {
    const fs::path models = dir.path / (scene ? "scene" : "none");
    fs::create_directories(models);
    if (scene && !fs::exists(models / "pp-mobileseg-base.onnx")) {
      EXPECT_TRUE(test::make_model("scene_segmenter", models / "pp-mobileseg-base.onnx"));
    }
    return test::runtime_for(models);
  }
  // Searches the picture with the scene model and, when `both`, without it.
  void check(const Picture& p, bool both) {
    LinearImage pic = test::magick(dir.path, p.name, p.args);
    ASSERT_GT(pic.width, 0u) << p.name;
    for (bool scene : {true, false}) {
      if (!scene && !both) break;
      auto found = runtime(scene).find_spots(pic);
      ASSERT_TRUE(found);
      EXPECT_EQ(found->dust_count, p.dust) << p.name << (scene ? " with sky" : " without sky");
      EXPECT_EQ(found->wire_count, scene ? p.wires : 0u) << p.name;
      EXPECT_EQ(found->dust.width, pic.width);
      EXPECT_EQ(found->wires.data.size(), size_t(pic.width) * pic.height);
      if (!scene) {
        EXPECT_TRUE(std::all_of(found->wires.data.begin(), found->wires.data.end(),
                                [](uint8_t v) { return v == 0; }));
      }
    }
  }
};

TEST_F(SpotSearch, DustSpots) {
  const std::string ground = " -fill 'gray(18%)' -draw 'rectangle 0,560 1000,700'";
  const Picture table[] = {
      {"three", kSky + spot(200, 150, 6) + spot(600, 300, 4) + spot(800, 420, 8) + kSoft, 3, 0},
      {"coloured", kSky + spot(300, 200, 6, "rgba(0,255,255,0.3)") + kSoft, 0, 0},
      {"edge", kSky + spot(2, 300, 5) + spot(500, 1, 5) + kSoft, 0, 0},
      {"dark ground", kSky + ground + spot(400, 630, 6) + kSoft, 0, 0},
      {"stalk",
       kSky + " -stroke 'rgba(0,0,0,0.14)' -strokewidth 3 -draw 'line 500,310 500,400'" +
           spot(500, 300, 6) + kSoft,
       0, 0},
  };
  for (const Picture& p : table) check(p, true);
}

TEST_F(SpotSearch, PowerLinesInsideTheSky) {
  const std::string ground = " -fill '#6b7a4a' -draw 'rectangle 0,500 1000,700'";
  const std::string line = " -stroke 'gray(45%)' -strokewidth 1 -draw 'line ";
  const Picture table[] = {
      {"two wires",
       kSky + line + "0,120 1000,180'" + line + "0,300 1000,260'" + spot(600, 420, 5) + kSoft, 1,
       2},
      {"over ground", kSky + ground + line + "0,600 1000,620'" + kSoft, 0, 0},
      {"short", kSky + line + "300,200 360,205'" + kSoft, 0, 0},
      // As far above the sky as the dark line below it that is found.
      {"bright", kSky + " -stroke white -strokewidth 1 -draw 'line 0,200 1000,250'" + kSoft, 0, 0},
      {"dark", kSky + " -stroke 'gray(55%)' -strokewidth 1 -draw 'line 0,200 1000,250'" + kSoft, 0,
       1},
  };
  for (const Picture& p : table) check(p, p.name == "two wires");
}

TEST_F(SpotSearch, DustNextToALineIsJudgedWithoutTheLine) {
  // The spot's ring of surroundings crosses the line 12 pixels above it.
  LinearImage pic = test::magick(dir.path, "near",
                                 kSky +
                                     " -stroke 'gray(45%)' -strokewidth 1 -draw "
                                     "'line 0,120 1000,180'" +
                                     spot(400, 156, 5) + kSoft);
  ASSERT_GT(pic.width, 0u);
  spots::WorkImage work{std::vector<float>(size_t(pic.width) * pic.height * 3), pic.width,
                        pic.height};
  const std::vector<uint8_t> bytes = pic.to_srgb_u8();
  for (size_t i = 0; i < work.rgb.size(); ++i)
    work.rgb[i] = float(bytes[i / 3 * 4 + i % 3]) / 255.0f;
  const std::vector<float> sky(size_t(pic.width) * pic.height, 1.0f);
  const spots::Spots both = spots::spots_of(work, &sky);
  EXPECT_EQ(both.wire_count, 1u);
  EXPECT_EQ(both.dust_count, 1u);
  const std::vector<uint8_t> no_lines(sky.size(), 0);
  EXPECT_EQ(spots::find_dust(work, &sky, no_lines).second, 0u);
}

TEST_F(SpotSearch, FoundSpotsAreErased) {
  // Found on a working copy, erased at the photo's full size; the same
  // picture drawn without spots and line is the reference.
  const std::string line = " -stroke 'gray(45%)' -strokewidth 1 -draw 'line 0,240 1600,330'";
  const std::string sky = "-size 2400x1600 gradient:'#9cc0ec'-'#d8e6fa'";
  const std::vector<std::pair<int, int>> at = {{500, 500}, {1200, 900}, {1900, 700}, {700, 1200}};
  std::string drawn = sky + line;
  for (auto [x, y] : at) drawn += spot(x, y, 9);
  LinearImage pic = test::magick(dir.path, "dusty", drawn + kSoft);
  LinearImage clean = test::magick(dir.path, "clean", sky + kSoft);
  ASSERT_EQ(pic.width, 2400u);
  ASSERT_EQ(clean.width, 2400u);
  AiRuntime rt = runtime(true);
  ASSERT_TRUE(test::make_model("lama", rt.models_dir / "lama.onnx"));
  auto found = rt.find_spots(pic);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->dust_count, at.size());
  EXPECT_EQ(found->wire_count, 1u);
  std::vector<Stroke> strokes = spots_marks::strokes_of(found->dust, false);
  for (Stroke& s : spots_marks::strokes_of(found->wires, true)) strokes.push_back(std::move(s));
  const GrayMap mask = erase::stroke_mask(strokes, 2400, 1600);
  auto patch = rt.ai_inpaint(pic, mask);
  ASSERT_TRUE(patch) << patch.error().fmt();
  auto luma = [](const float* p) { return 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2]; };
  auto finished = [&](uint32_t x, uint32_t y) {
    const float* o = &pic.pixels[(size_t(y) * 2400 + x) * 4];
    const float* q = &patch->values[(size_t(y - patch->y) * patch->width + x - patch->x) * 4];
    return luma(o) * (1 - q[3]) + luma(q) * q[3];
  };
  std::vector<std::pair<int, int>> probes = at;
  for (int x = 100; x < 1600; x += 150) probes.push_back({x, 240 + x * 90 / 1600});
  // Means over 7 x 7 pixels, so that the noise and the grain even out.
  auto mean = [&](auto&& value, int x, int y) {
    float sum = 0;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) sum += value(uint32_t(x + dx), uint32_t(y + dy));
    return sum / 49.0f;
  };
  auto of = [](const LinearImage& img, auto& luma) {
    return [&img, &luma](uint32_t x, uint32_t y) {
      return luma(&img.pixels[(size_t(y) * img.width + x) * 4]);
    };
  };
  for (auto [x, y] : probes) {
    const float want = mean(of(clean, luma), x, y);
    EXPECT_LT(mean(of(pic, luma), x, y), 0.97f * want) << x << "," << y;
    EXPECT_GT(mean(finished, x, y), 0.985f * want) << x << "," << y;
  }
}

TEST_F(SpotSearch, RepeatedSearchesGiveTheSameMaps) {
  // A search this large gives its largest buffers back for the next one,
  // which clears them: what another picture left in them changes nothing.
  const std::string line = " -stroke 'gray(40%)' -strokewidth 2 -draw 'line 0,300 2000,420'";
  LinearImage pic = test::magick(
      dir.path, "first",
      "-size 2000x1100 gradient:'#9cc0ec'-'#d8e6fa'" + line + spot(400, 700, 12) + kSoft);
  LinearImage other = test::magick(dir.path, "other",
                                   "-size 2000x1100 gradient:'#7090c0'-'#e0e8f0'" +
                                       spot(1500, 200, 16) + spot(900, 900, 10) + kSoft);
  ASSERT_EQ(pic.width, 2000u);
  ASSERT_EQ(other.width, 2000u);
  AiRuntime rt = runtime(true);
  auto first = rt.find_spots(pic);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dust_count, 1u);
  EXPECT_EQ(first->wire_count, 1u);
  EXPECT_GT(kept_big_bytes(), 0u);
  ASSERT_TRUE(rt.find_spots(other));
  auto again = rt.find_spots(pic);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->dust_count, first->dust_count);
  EXPECT_EQ(again->wire_count, first->wire_count);
  EXPECT_TRUE(again->dust.data == first->dust.data);
  EXPECT_TRUE(again->wires.data == first->wires.data);
}

TEST_F(SpotSearch, LargePicturesAreSearchedAt2000) {
  LinearImage pic =
      test::magick(dir.path, "big",
                   "-size 3000x1000 gradient:'#9cc0ec'-'#d8e6fa'" + spot(1500, 500, 12) + kSoft);
  ASSERT_EQ(pic.width, 3000u);
  auto found = runtime(true).find_spots(pic);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->dust.width, 2000u);
  EXPECT_EQ(found->dust.height, 667u);
  EXPECT_EQ(found->wires.width, 2000u);
  EXPECT_EQ(found->wires.height, 667u);
  EXPECT_EQ(found->dust_count, 1u);
  auto empty = runtime(true).find_spots(LinearImage{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dust_count, 0u);
  EXPECT_TRUE(empty->dust.data.empty());
}

}  // namespace
}  // namespace quenlory::ai
