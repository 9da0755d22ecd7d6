// `cli edit` and `cli export` end to end for the chain tools: the maps from
// the real ONNX Runtime on the tiny models, the sky picture from the user's
// data folder, the lens match of an exiftool-tagged DNG, and the map-free
// result without models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codecs/lensfun.h"
#include "process_run.h"

namespace fs = std::filesystem;
using quenlory::testing_support::run_shell;

namespace {

// Drives import, edit and export through the real executable for tools that work from maps, assets
// or lens data, and measures the results with ImageMagick. The fixture gives each test its own
// tree of pictures, models, data and output, and cli points the program at it. The usual path is
// to import, export a plain picture, store one edit, export again and compare the two files. Paths
// enter the shell commands in single quotes, so a path must not contain one itself.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class CliChains : public ::testing::Test {
 protected:
  fs::path dir, pics, out, models, data;

  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart. Anything left by an
    // earlier process with the same id is removed first.
    dir = fs::temp_directory_path() /
          ("cli-chains-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    pics = dir / "pics", out = dir / "out", models = dir / "models", data = dir / "data";
    for (const fs::path& p : {pics, out, models, data / "Quenlory Vesmire Solvane/assets/skies"})
      fs::create_directories(p);
    // Blue sky over green land over cyan water.
    sh("convert -size 96x26 xc:'#3050d0' -size 96x22 xc:'#30b040' -size 96x16 xc:'#20c0c8' "
       "-append " +
       q(pics / "scene.png"));
    // The file name is what sky asset=red refers to. Its upper half is strongly red, which the
    // blue sky of the scene is not, so a replaced sky shows in the red channel.
    sh("convert -size 64x12 xc:'#e02020' -size 64x12 xc:'#2040e0' -append " +
       q(data / "Quenlory Vesmire Solvane/assets/skies/red.png"));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns void because ASSERT_EQ can only be used in such functions. A failure leaves this
  // helper and marks the test failed, but the caller carries on.
  void sh(const std::string& cmd) { ASSERT_EQ(run_shell(cmd).status, 0) << cmd; }
  void tiny_model(const char* kind, const char* file) {
    sh("/usr/bin/python3 " + q(fs::path(QUENLORY_SOURCE_DIR) / "quenlory-ai/tests/tiny_models.py") +
       " " + kind + " " + q(models / file));
  }
  // The catalog and models options stand before the word cli. Without a catalog argument the
  // fixture's own is used; the lens test passes a second one.
  quenlory::testing_support::ProcessOutput cli(const std::string& args,
                                               const fs::path& catalog = {}) {
    return run_shell("QUENLORY_LOG=warn XDG_DATA_HOME=" + q(data) + " " + QUENLORY_BINARY_DIR +
                     "/quenlory-solvane --catalog " +
                     q(catalog.empty() ? dir / "catalog.sqlite" : catalog) + " --models " +
                     q(models) + " cli " + args);
  }
  // Removes the stored recipes but keeps the photos, so the next edit starts afresh without
  // another import.
  void clear_edits(const fs::path& catalog) {
    sh("sqlite3 " + q(catalog) + " 'DELETE FROM recipe'");
  }
  // Mean absolute difference of two pictures, 0 to 1.
  double difference(const fs::path& a, const fs::path& b) {
    // compare reports on stderr, hence the redirect. It prints the raw value and then the
    // normalised one in parentheses: "655.35 (0.01)" gives 0.01. Without parentheses the result is
    // -1, which fails the greater-than checks.
    auto r = run_shell("compare -metric MAE " + q(a) + " " + q(b) + " null: 2>&1");
    const auto open = r.out.find('(');
    return open == std::string::npos ? -1 : std::stod(r.out.substr(open + 1));
  }
  // Returns red and blue as "r,b" on a scale of 0 to 255; green is left out.
  std::string pixel(const fs::path& p, int x, int y) {
    return run_shell("convert " + q(p) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                     std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                     std::to_string(y) + "}.b)]' info:")
        .out;
  }
};

TEST_F(CliChains, EveryChainRendersThroughEditAndExport) {
  // The models must be in place before the edited exports, under the file names the program looks
  // for.
  tiny_model("scene_segmenter", "pp-mobileseg-base.onnx");
  tiny_model("depth", "depth-small.onnx");
  tiny_model("subject", "birefnet-lite.onnx");
  ASSERT_EQ(cli("import " + q(pics)).status, 0);
  const fs::path cat = dir / "catalog.sqlite";
  ASSERT_EQ(cli("export 1 " + q(out / "plain.png")).status, 0);
  const std::pair<const char*, const char*> edits[] = {
      {"dehaze", "amount=60"},
      {"fog", "amount=80 type=mist"},
      {"relight", "near=60 far=-40"},
      {"denoise", "luma=80 chroma=80"},
      {"lens", "distortion=50 vignetting=60 defringe=50"},
      {"sky", "asset=red haze=0"},
      {"sunrays", "amount=100 sun=60"},
      {"twilight", "amount=80 glow=50"},
      {"golden", "amount=90"},
      {"water", "amount=100 hue=80 smooth=40"},
      {"supercontrast", "midContrast=80 highContrast=60 shadowContrast=60"},
  };
  for (const auto& [tool, args] : edits) {
    // Without this, edits would pile up in one recipe and a later picture would differ from the
    // plain one even if its own tool did nothing.
    clear_edits(cat);
    auto e = cli("edit 1 " + std::string(tool) + " " + args);
    ASSERT_EQ(e.status, 0) << tool << ": " << e.out;
    const fs::path file = out / (std::string(tool) + ".png");
    auto x = cli("export 1 " + q(file));
    ASSERT_EQ(x.status, 0) << tool << ": " << x.out;
    // Exit status 0 is not enough, since the export can succeed and still report something as not
    // rendered.
    EXPECT_EQ(x.out.find("not rendered"), std::string::npos) << x.out;
    const double d = difference(out / "plain.png", file);
    // Denoise of flat colours changes little, but the round trip shows.
    EXPECT_GT(d, std::string_view(tool) == "denoise" ? 0.0 : 0.004) << tool;
  }
  // The new sky brings red to the top; the water is recoloured.
  const auto top = pixel(out / "sky.png", 48, 2), before = pixel(out / "plain.png", 48, 2);
  // stoi stops at the comma, so only red is compared. The sky starts at hex 30, which is 48, so
  // the result has to exceed about 68.
  EXPECT_GT(std::stoi(top), std::stoi(before) + 20) << top << " from " << before;
  // Row 60 lies in the water band, which covers rows 48 to 63 below 26 rows of sky and 22 of land.
  EXPECT_NE(pixel(out / "water.png", 48, 60), pixel(out / "plain.png", 48, 60));
}

// No tiny_model call is made, so the models folder stays empty.
TEST_F(CliChains, WithoutModelsTheExportWarnsAndKeepsThePicture) {
  ASSERT_EQ(cli("import " + q(pics)).status, 0);
  ASSERT_EQ(cli("export 1 " + q(out / "plain.png")).status, 0);
  ASSERT_EQ(cli("edit 1 sky asset=red").status, 0);
  auto x = cli("export 1 " + q(out / "sky.png"));
  ASSERT_EQ(x.status, 0) << x.out;
  EXPECT_NE(x.out.find("export: Sky map not made, tools that use it fall back: "),
            std::string::npos)
      << x.out;
  // 0.002 is about half a step of 255, which leaves room for rounding but not for a visible sky
  // change.
  EXPECT_LT(difference(out / "plain.png", out / "sky.png"), 0.002);
}

TEST_F(CliChains, LensProfileOfATaggedDngAndItsCorrection) {
  // A grid, so that resampling shows.
  sh("convert -size 96x64 pattern:checkerboard -scale 300% -crop 96x64+0+0 " +
     q(pics / "grid.png"));
  // With the scene gone the grid is the only picture, and so becomes photo 1 in the catalog.
  fs::remove(pics / "scene.png");
  ASSERT_EQ(cli("import " + q(pics)).status, 0);
  // Kept outside pics, so that the later import of this folder finds nothing but the DNG.
  const fs::path dng = dir / "raw" / "m50.dng";
  fs::create_directories(dng.parent_path());
  ASSERT_EQ(cli("export 1 " + q(dng)).status, 0);
  // These tags are what the lens match works from. The options make exiftool pass over minor
  // errors and write in place without a backup copy.
  sh("exiftool -m -overwrite_original -Make=Canon -Model='Canon EOS M50' "
     "-LensModel='EF-M28mm f/3.5 MACRO IS STM' -FocalLength=28 -FNumber=5.6 " +
     q(dng));
  // A second catalog, in which the DNG is photo 1 again.
  const fs::path raws = dir / "raws.sqlite";
  ASSERT_EQ(cli("import " + q(dng.parent_path()), raws).status, 0);
  const auto row = run_shell("sqlite3 -separator '|' " + q(raws) +
                             " 'SELECT camera, lens, focal, aperture FROM photo'")
                       .out;
  // p1 to p3 are the separators between the four columns. stod stops at the next one, so focal
  // length and aperture need no exact cut.
  const auto p1 = row.find('|'), p2 = row.find('|', p1 + 1), p3 = row.find('|', p2 + 1);
  ASSERT_NE(p3, std::string::npos) << row;
  const std::string camera = row.substr(0, p1), lens = row.substr(p1 + 1, p2 - p1 - 1);
  const double focal = std::stod(row.substr(p2 + 1)), aperture = std::stod(row.substr(p3 + 1));
  EXPECT_EQ(lens, "EF-M28mm f/3.5 MACRO IS STM");
  EXPECT_EQ(focal, 28);
  EXPECT_NEAR(aperture, 5.6, 1e-6);
  auto m = quenlory::lensfun::match_lens_profile(camera, lens, focal, aperture);
  ASSERT_TRUE(m) << camera;
  // The tag and the profile spell the lens differently, "EF-M28mm" against "Canon EF-M 28mm", so
  // the match cannot be plain string equality.
  EXPECT_EQ(m->model, "Canon EF-M 28mm f/3.5 Macro IS STM");
  EXPECT_EQ(m->distortion, 3);
  EXPECT_EQ(m->vignetting, 0);

  ASSERT_EQ(cli("export 1 " + q(out / "plain.png"), raws).status, 0);
  // Uses the same distortion value that the profile match gave above.
  ASSERT_EQ(cli("edit 1 lens distortion=3", raws).status, 0);
  auto x = cli("export 1 " + q(out / "lens.png"), raws);
  ASSERT_EQ(x.status, 0) << x.out;
  EXPECT_GT(difference(out / "plain.png", out / "lens.png"), 0.00005);
}

}  // namespace
