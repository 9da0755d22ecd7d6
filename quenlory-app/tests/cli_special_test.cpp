// The portrait and creative chains end to end: an ImageMagick portrait
// imported into a real catalog, edited through `cli edit`, exported with
// tiny generated ONNX models run by the real ONNX Runtime, and the JPEGs
// measured by ImageMagick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "process_run.h"

namespace fs = std::filesystem;

namespace {

using Ran = quenlory::testing_support::ProcessOutput;
Ran sh(const std::string& cmd) { return quenlory::testing_support::run_shell(cmd); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A bright figure with a face over a textured dark ground, 240 x 160.
constexpr const char* kDraw =
    "-seed 4 -size 240x160 plasma:black-gray25 -blur 0x0.6 -fill '#fff2ea' "
    "-draw 'ellipse 120,112 34,58 0,360' -fill '#fff6f0' -draw 'circle 120,42 120,64' "
    "-attenuate 0.2 +noise Gaussian";

class CliSpecial : public ::testing::Test {
 protected:
  static fs::path dir;

  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("cli-special-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pics");
    fs::create_directories(dir / "models");
    fs::create_directories(dir / "none");
    ASSERT_EQ(
        sh(std::string("convert ") + kDraw + " -quality 95 " + q(dir / "pics/portrait.jpg")).status,
        0);
    const std::string py =
        "/usr/bin/python3 '" QUENLORY_SOURCE_DIR "/quenlory-ai/tests/tiny_models.py' ";
    const std::pair<const char*, const char*> models[] = {
        {"subject", "birefnet-lite.onnx"},
        {"depth", "depth-small.onnx"},
        {"face_parser", "face-parsing.onnx"},
        {"face_detect", "face-detect.onnx"},
        {"face_landmarks", "face-landmarks.onnx"}};
    for (const auto& [kind, file] : models)
      ASSERT_EQ(sh(py + kind + " " + q(dir / "models" / file)).status, 0) << kind;
    // People: class 12 of the scene segmenter lights up on bright pixels.
    ASSERT_EQ(sh("/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" QUENLORY_SOURCE_DIR
                 "/quenlory-ai/tests'); import tiny_models as t; t.conv_classes(" +
                 q(dir / "models/pp-mobileseg-base.onnx") +
                 ", 'x', 150, {12: (4, 4, 4, -6)}, 'bilinear_interp')\"")
                  .status,
              0);
    ASSERT_EQ(cli("import " + q(dir / "pics")).status, 0);
    ASSERT_EQ(cli("export 1 " + q(dir / "plain.jpg")).status, 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static Ran cli(const std::string& args, const std::string& models = "models") {
    return sh("QUENLORY_LOG=warn " + std::string(QUENLORY_BINARY_DIR) +
              "/quenlory-solvane --catalog " + q(dir / "catalog.sqlite") + " --models " +
              q(dir / models) + " cli " + args);
  }
  static void reset() {
    ASSERT_EQ(sh("sqlite3 " + q(dir / "catalog.sqlite") + " 'DELETE FROM recipe'").status, 0);
  }
  // Edits photo 1 from scratch and exports it; the recipe is reset after.
  static fs::path edited(const std::string& name, const std::string& edit,
                         const std::string& models = "models") {
    reset();
    EXPECT_EQ(cli("edit 1 " + edit).status, 0) << edit;
    const fs::path out = dir / (name + ".jpg");
    const Ran r = cli("export 1 " + q(out), models);
    EXPECT_EQ(r.status, 0) << r.out;
    last_log = r.out;
    reset();
    return out;
  }
  // Mean or spread of a region, 0..1; `geometry` as ImageMagick's -crop.
  static double stat(const fs::path& p, const std::string& geometry, const char* what = "mean") {
    return std::stod(sh("convert " + q(p) + " -crop " + geometry +
                        " +repage -colorspace gray "
                        "-format '%[fx:" +
                        what + "]' info:")
                         .out);
  }
  // Fine texture of a region: its mean distance from its own blur.
  static double texture(const fs::path& p, const std::string& geometry) {
    return std::stod(sh("convert " + q(p) + " -crop " + geometry +
                        " +repage -colorspace gray "
                        "\\( +clone -blur 0x2 \\) -compose difference -composite "
                        "-format '%[fx:mean]' info:")
                         .out);
  }
  // Mean absolute difference of two exports over a region.
  static double diff(const fs::path& a, const fs::path& b, const std::string& geometry) {
    return std::stod(sh("convert " + q(a) + " " + q(b) + " -crop " + geometry +
                        " +repage -compose difference -composite -colorspace gray "
                        "-format '%[fx:mean]' info:")
                         .out);
  }
  static inline std::string last_log;
};

fs::path CliSpecial::dir;

const std::string kGround = "60x40+4+4";   // textured ground, top left
const std::string kBody = "30x50+105+90";  // inside the figure
const std::string kFace = "24x24+108+30";  // inside the face circle

TEST_F(CliSpecial, BokehBlursTheGroundAndKeepsTheFigure) {
  const fs::path plain = dir / "plain.jpg", out = edited("bokeh", "bokeh amount=70");
  EXPECT_LT(texture(out, kGround), 0.5 * texture(plain, kGround));
  EXPECT_LT(diff(out, plain, kBody), 0.03);
}

TEST_F(CliSpecial, StudioDarkensTheGroundAndBackgroundReplacesIt) {
  const fs::path plain = dir / "plain.jpg";
  const fs::path studio = edited("studio", "studio amount=60 background=60");
  EXPECT_LT(stat(studio, kGround), 0.8 * stat(plain, kGround));
  const fs::path white = edited("white", "background mode=color");
  EXPECT_GT(stat(white, kGround), 0.95);
  EXPECT_LT(diff(white, plain, kBody), 0.03);
  // "none" changes nothing.
  EXPECT_LT(diff(edited("none", "background mode=none feather=60"), plain, "240x160+0+0"), 0.004);
}

TEST_F(CliSpecial, SkinFaceBodyAndBlurChangeThePicture) {
  const fs::path plain = dir / "plain.jpg";
  EXPECT_GT(diff(edited("skin", "skin smooth=60"), plain, kBody), 0.002);
  EXPECT_LT(diff(edited("skin", "skin smooth=60"), plain, kGround), 0.004);
  EXPECT_GT(diff(edited("face", "face light=50"), plain, "240x160+0+0"), 0.0001);
  EXPECT_GT(diff(edited("body", "body shape=40"), plain, "80x100+80+60"), 0.001);
  const fs::path motion = edited("motion", "blur type=motion amount=60");
  EXPECT_LT(texture(motion, kGround), 0.7 * texture(plain, kGround));
}

TEST_F(CliSpecial, MissingModelLeavesTheEditOutWithAWarning) {
  const fs::path out = edited("nomodel", "bokeh amount=70", "none");
  EXPECT_NE(last_log.find("map not made"), std::string::npos) << last_log;
  EXPECT_LT(diff(out, dir / "plain.jpg", "240x160+0+0"), 0.002);
}

}  // namespace
