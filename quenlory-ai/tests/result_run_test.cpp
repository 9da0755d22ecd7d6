/*
 * Runs editing tools by name with JSON parameters and checks the PNG each one leaves behind, or
 * the error text when there is none. Sharpen, denoise and restore write a gain picture, while
 * erase writes a patch. Most cases go through run_result_at; the shake limits are tested by
 * handing sharpen_with made-up measurements, because a drawn picture could not hit them exactly.
 * Copies of the runtime with runtime_ready switched off show which tools work without it.
 */
#include "ai/result_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ai/enhance.h"
#include "codecs/gain.h"
#include "codecs/patch.h"
#include "contract/json.h"
#include "contract/recipe_json.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so two missing files would compare equal;
// the callers check that the run succeeded first.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResultRun : public ::testing::Test {
 protected:
  test::TempDir dir;
  // dir has to be declared before photo, because members are initialised in order and this
  // initialiser draws into dir.path. The dark line at column 150 gives restore a scratch to find.
  LinearImage photo = test::magick_picture(
      dir.path,
      std::vector<std::string>{"-size", "300x200", "-seed", "5", "plasma:", "-fill", "gray15",
                               "-draw", "line 150,0 150,199"},
      "photo.png");
  fs::path out(const std::string& name) const { return dir.path / name; }
};

TEST_F(ResultRun, DenoiseWritesTheClampedLogRatio) {
  ASSERT_TRUE(
      test::make_model("picture", dir.path / "scunet_color_real_psnr.onnx", {"image", "half"}));
  AiRuntime ai = test::runtime_for(dir.path);
  auto run = ai.run_result_at("aidenoise", JsonObject{}, photo, out("d.png"), true);
  ASSERT_TRUE(run) << run.error().fmt();
  auto gains = gain::read_gain_png(out("d.png").string());
  ASSERT_TRUE(gains);
  auto after = ai.ai_denoise(photo, true);
  ASSERT_TRUE(after);
  // The gain is measured against the re-encoded photo, not against photo itself, so the expected
  // ratio has to start from the same base.
  const LinearImage before = result_run::reencode(photo);
  ASSERT_EQ(gains->width, photo.width);
  // A step of 7 moves through the four values of a pixel in the order 0, 3, 2, 1, so red, green
  // and blue are all sampled while the fourth value is skipped.
  for (size_t i = 0; i < gains->values.size(); i += 7) {
    if (i % 4 == 3) continue;
    const float a = std::max(before.pixels[i], 0.0f), b = std::max(after->pixels[i], 0.0f);
    // The 0.015 keeps the ratio finite at black, where 0 to 0 gives log2(1) = 0. Going from 0.2 to
    // 0.1 gives log2(0.115 / 0.215), about -0.90. The clamp limits the change to 16 times either
    // way.
    const float want = std::clamp(std::log2((b + 0.015f) / (a + 0.015f)), -4.0f, 4.0f);
    ASSERT_NEAR(gains->values[i], want, 2e-4) << i;
  }
}

TEST_F(ResultRun, Rows) {
  ASSERT_TRUE(test::make_model("picture", dir.path / "deblur.onnx", {"lq", "identity"}));
  const AiRuntime on = test::runtime_for(dir.path);
  AiRuntime off = on;
  // deblur.onnx is in the folder for both runtimes, yet the one without a runtime reports it as
  // missing: the same text covers both situations.
  off.runtime_ready = false;
  const JsonObject none;
  Stroke dab;
  dab.points = {{0.5f, 0.5f}, {0.55f, 0.5f}};
  dab.size = 0.1f;
  dab.softness = 0.0f;
  dab.flow = 1.0f;
  Stroke speck = dab;  // wholly outside the picture
  speck.points = {{3.0f, 3.0f}};
  const JsonObject painted{{"strokes", JsonValue::Array{recipe_json::stroke_value(dab)}}};
  const JsonObject specks{{"strokes", JsonValue::Array{recipe_json::stroke_value(speck)}}};
  struct Case {
    std::string name;
    // Held by reference, so on and off must outlive the table.
    const AiRuntime& ai;
    std::string tool;
    JsonObject params;
    std::string error;  // empty: a file is written
  };
  // The position of a row decides its file name, and r5, r6 and r7 are compared after the loop. A
  // row added above them shifts those numbers.
  const std::vector<Case> cases = {
      {"sharp, no blur", on, "aisharpen", none, result_run::kNoShake},
      {"sharp, other blur", on, "aisharpen", JsonObject{{"blur", "soft"}}, result_run::kNoShake},
      {"sharp, blur not text", on, "aisharpen", JsonObject{{"blur", 3}}, result_run::kNoShake},
      {"soft focus", on, "aisharpen", JsonObject{{"blur", "focus"}}, ""},
      {"soft focus, no runtime", off, "aisharpen", JsonObject{{"blur", "focus"}},
       "missing model file: deblur.onnx"},
      {"restore, no runtime", off, "restore", none, ""},
      {"letter case restores", off, "AIDenoise", none, ""},
      {"colorize as text", off, "restore", JsonObject{{"colorize", "true"}}, ""},
      {"colorize", off, "restore", JsonObject{{"colorize", true}},
       "missing model file: ddcolor-tiny.onnx"},
      {"denoise, no runtime", off, "aidenoise", none,
       "missing model file: scunet_color_real_psnr.onnx"},
      {"erase, no strokes", on, "erase", none, result_run::kPaintFirst},
      {"erase, strokes not a list", on, "erase", JsonObject{{"strokes", "x"}},
       result_run::kPaintFirst},
      {"erase, nothing marked", on, "erase", specks, result_run::kPaintFirst},
      {"erase", on, "erase", painted, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path file = out("r" + std::to_string(n++) + ".png");
    auto run = c.ai.run_result_at(c.tool, c.params, photo, file, false);
    if (c.error.empty()) {
      ASSERT_TRUE(run) << c.name << ": " << run.error().fmt();
      if (c.tool == "erase")
        EXPECT_TRUE(patch::read_patch_png(file.string())) << c.name;
      else
        EXPECT_TRUE(gain::read_gain_png(file.string())) << c.name;
    } else {
      ASSERT_FALSE(run) << c.name;
      EXPECT_EQ(run.error().fmt(), c.error) << c.name;
      // A refused run must not leave a file that could be taken for a result.
      EXPECT_FALSE(fs::exists(file)) << c.name;
    }
  }
  // "AIDenoise" does not match "aidenoise" and ends up as a plain restore, and "true" as text does
  // not switch colouring on, so both files equal the default one.
  EXPECT_EQ(bytes_of(out("r5.png")), bytes_of(out("r6.png")));
  EXPECT_EQ(bytes_of(out("r5.png")), bytes_of(out("r7.png")));
}

TEST_F(ResultRun, RestoreParameters) {
  // This models folder is never created; restore needs no model unless colouring is asked for.
  const AiRuntime ai = test::runtime_for(dir.path / "none");
  auto file = [&](const std::string& name, JsonObject params) {
    const fs::path p = out(name + ".png");
    auto run = ai.run_result_at("restore", params, photo, p, false);
    EXPECT_TRUE(run) << name;
    return bytes_of(p);
  };
  const std::string plain = file("plain", {});
  // A value of the wrong type falls back to the default, which is 60 for scratches, whether
  // written as a whole number or a float. In the same way fade ignores the number 0 and is
  // switched off only by a real false.
  EXPECT_EQ(file("text", {{"scratches", "lots"}}), plain);
  EXPECT_EQ(file("sixty", {{"scratches", 60}}), plain);
  EXPECT_EQ(file("sixty-float", {{"scratches", 60.0}}), plain);
  EXPECT_NE(file("zero", {{"scratches", 0}}), plain);
  EXPECT_EQ(file("fade-zero", {{"fade", 0}}), plain);
  EXPECT_NE(file("fade-off", {{"fade", false}}), plain);
}

TEST_F(ResultRun, ClassicBoundaryAndWriteFailure) {
  AiRuntime off = test::runtime_for(dir.path);
  off.runtime_ready = false;
  const LinearImage capped = enhance::cap_pixels(photo);
  struct Case {
    deblur::Shake shake;
    bool classic;
  };
  const float nan = std::nanf("");
  int n = 0;
  // The limits on the first and third numbers are inclusive: 2.0 and 0.18 pass, 1.99 and 0.1799 do
  // not. NaN must be refused in either place, and since comparisons with NaN are false, the check
  // has to ask for "at least" and not reject on "below".
  for (const Case& c : std::vector<Case>{{{2.0f, 0.0f, 0.18f}, true},
                                         {{8.0f, 1.0f, 0.9f}, true},
                                         {{1.99f, 0.0f, 0.9f}, false},
                                         {{2.0f, 0.0f, 0.1799f}, false},
                                         {{nan, 0.0f, 0.9f}, false},
                                         {{2.0f, 0.0f, nan}, false}}) {
    const fs::path p = out("s" + std::to_string(n++) + ".png");
    auto run = result_run::sharpen_with(off, JsonObject{}, capped, c.shake, p);
    // n has already moved on here, so a failure printed with 3 is about s2.png.
    EXPECT_EQ(bool(run), c.classic) << n;
    EXPECT_EQ(fs::exists(p), c.classic) << n;
    if (!c.classic) {
      EXPECT_EQ(run.error().fmt(), result_run::kNoShake);
    }
  }
  // Measured shake takes the classic path without any runtime.
  const LinearImage shaken = test::magick_picture(
      dir.path,
      "-size 800x700 xc:gray50 -seed 4 +noise Random -colorspace Gray -blur 0x1.2 "
      "-define convolve:scale=! -morphology Convolve 9x1:1,1,1,1,1,1,1,1,1",
      "shaken.png");
  // Nine equal weights in a row smear the noise sideways over nine pixels. Here the shake is
  // measured from the picture and not handed in as above.
  auto classic =
      off.run_result_at("aisharpen", JsonObject{}, shaken, out("shaken-gain.png"), false);
  EXPECT_TRUE(classic) << classic.error().fmt();

  // The folder named is a file: the writer's text comes through.
  auto failed =
      off.run_result_at("restore", JsonObject{}, photo, out("photo.png") / "x.png", false);
  ASSERT_FALSE(failed);
  // Write failures are reported under the Onnx kind, so their text carries its prefix even with no
  // runtime. Only the start is compared, as the rest depends on the writer.
  EXPECT_EQ(failed.error().kind, AiError::Kind::Onnx);
  EXPECT_EQ(failed.error().fmt().rfind("onnx runtime error: io error", 0), 0u)
      << failed.error().fmt();
}

TEST(ResultRunErase, MaskSize) {
  // 8000 is scaled by 4096 / 8000 = 0.512, which takes 6000 to 3072. Smaller pictures are not
  // enlarged, and a side of 1 stays 1 instead of dropping to 0.
  EXPECT_EQ(result_run::erase_mask_size(8000, 6000), std::make_pair(4096u, 3072u));
  EXPECT_EQ(result_run::erase_mask_size(1000, 10), std::make_pair(1000u, 10u));
  EXPECT_EQ(result_run::erase_mask_size(4097, 1), std::make_pair(4096u, 1u));
}

}  // namespace
}  // namespace quenlory::ai
