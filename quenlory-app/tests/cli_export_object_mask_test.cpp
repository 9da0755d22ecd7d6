// `cli export` of an edit masked by a computed object picture on a photo
// cropped and turned a quarter: the mask, made on the unframed picture,
// still covers the object wherever the framing moves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codecs/decode.h"
#include "contract/recipe.h"
#include "process_run.h"

namespace fs = std::filesystem;
using quenlory::testing_support::run_shell;

namespace quenlory {
namespace {

// Exports one photo twice, unframed and then cropped and turned, with an exposure edit limited by
// a mask picture drawn at the photo's own size. The recipe reaches the catalog through sqlite3,
// the executable renders it, and the decoded PNG is sorted into blue and grey pixels. A mask that
// did not follow the framing would leave blue dark or brighten grey.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class CliExportObjectMask : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("cli-export-object-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pics");
    fs::create_directories(dir / "ai-results");
  }
  void TearDown() override { fs::remove_all(dir); }
  // On failure ASSERT_EQ leaves only this helper, so the calling test goes on.
  void sh(const std::string& cmd) { ASSERT_EQ(run_shell(cmd).status, 0) << cmd; }
  void cli(const std::string& args) {
    auto r =
        run_shell(std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
                  q(dir / "catalog.sqlite") + " --models " + q(dir / "models") + " cli " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
  }
  void set_recipe(const Recipe& r) {
    const std::string json = Recipe::to_json_string(r);
    // The temporary stream closes at the end of this statement, before sqlite3 reads the file.
    std::ofstream(dir / "recipe.sql")
        << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (1, '" << json << "');";
    sh("sqlite3 " + q(dir / "catalog.sqlite") + " < " + q(dir / "recipe.sql"));
  }
};

TEST_F(CliExportObjectMask, FollowsTheObjectThroughCropAndQuarterTurn) {
  // Grey with two blue objects on the right; the object picture covers both.
  sh("convert -size 200x100 xc:'#808080' -fill '#3050d0' -draw 'rectangle 140,10 180,40' "
     "-draw 'rectangle 140,60 180,90' " +
     q(dir / "pics" / "objects.png"));
  const fs::path mask = dir / "ai-results" / "1-object-n1-1.png";
  sh("convert -size 200x100 xc:black -fill white -draw 'rectangle 140,10 180,40' "
     "-draw 'rectangle 140,60 180,90' -type Grayscale -depth 8 " +
     q(mask));
  cli("import " + q(dir / "pics"));
  Recipe r;
  Edit light = Edit::make("light", ParamMap{{"exposure", 1.5}});
  MaskNode part;
  part.id = "n1";
  part.name = "Object";
  // The point lies in the upper object: 0.8 of 200 is 160 and 0.25 of 100 is 25, inside the
  // rectangle from 140,10 to 180,40.
  part.shape.v = MaskShape::Object{{{0.8f, 0.25f, 1}}, mask.string()};
  light.mask = Mask{};
  light.mask->nodes.push_back(part);
  r.edits.push_back(light);
  const auto framings = {Geometry{}, [] {
                           Geometry g;
                           // The crop is taken in the turned picture: 200x100 becomes 100x200, and
                           // its right half is 50x200. That half holds one of the two objects
                           // whichever way the quarter goes, so there is blue to count either way.
                           g.crop = {0.5f, 0, 0.5f, 1};
                           g.quarter = 1;
                           return g;
                         }()};
  for (const Geometry& g : framings) {
    r.geometry = g;
    set_recipe(r);
    const fs::path out = dir / ("out-" + std::to_string(g.quarter) + ".png");
    cli("export 1 " + q(out) + " --format png");
    auto img = decode_photo(out);
    ASSERT_TRUE(img) << out;
    const auto px = img->to_srgb_u8();
    const size_t channels = px.size() / (size_t(img->width) * img->height);
    // Brightened blue where the objects are, untouched grey elsewhere; pixels
    // of the soft edges between them count as neither.
    int blue = 0, grey = 0, bright_blue = 0, bright_grey = 0;
    for (size_t i = 0; i < px.size(); i += channels) {
      const int cr = px[i], cg = px[i + 1], cb = px[i + 2];
      // An unlit object passes this too, with blue 208 against red 48. It then counts as blue but
      // not as bright, which needs more than 218.
      if (cb > cr + 60) {
        ++blue;
        bright_blue += cb > 0xd0 + 10;
      } else if (std::abs(cr - cg) < 6 && std::abs(cg - cb) < 6) {
        ++grey;
        bright_grey += cr > 140;
      }
    }
    EXPECT_GT(blue, 400) << "quarter " << int(g.quarter);
    // Without this floor an export with no grey at all would pass the last check, since 0 is below
    // 0 / 50 + 1.
    EXPECT_GT(grey, 2000) << "quarter " << int(g.quarter);
    EXPECT_GT(bright_blue, blue * 9 / 10) << "quarter " << int(g.quarter);
    EXPECT_LT(bright_grey, grey / 50 + 1) << "quarter " << int(g.quarter);
  }
}

}  // namespace
}  // namespace quenlory
