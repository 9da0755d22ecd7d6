// A picture layer, a LUT and a sky from outside the program's folders render
// in `cli export` only once the catalog records them as picked in the
// program's dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/catalog.h"
#include "codecs/decode.h"
#include "contract/recipe.h"
#include "process_run.h"

namespace fs = std::filesystem;
using quenlory::testing_support::run_shell;

namespace quenlory {
namespace {

// Each test exports a recipe that names a file in the elsewhere folder, records that file in the
// catalog as picked, and exports again, comparing one pixel before and after. Recipes go in
// through sqlite3 while picks go through the Catalog class, so between runs of the executable both
// paths write to the same database. The recipe stays the same across a pick, which leaves the
// recorded pick as the only cause of a changed pixel. The second test also records picks of the
// wrong kind and expects no change from them.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class CliExportPicked : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("cli-export-picked-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pics");
    fs::create_directories(dir / "elsewhere");
  }
  void TearDown() override { fs::remove_all(dir); }

  void sh(const std::string& cmd) { ASSERT_EQ(run_shell(cmd).status, 0) << cmd; }
  std::string cli(const std::string& args) {
    auto r =
        run_shell(std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
                  q(dir / "catalog.sqlite") + " --models " + q(dir / "models") + " cli " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    return r.out;
  }
  void set_recipe(const Recipe& r) {
    // The UPDATE changes a row that already exists and the INSERT OR IGNORE adds one only if there
    // is none, so the call works for the first recipe and for later ones. The JSON sits in single
    // quotes and must contain none itself.
    std::ofstream(dir / "recipe.sql")
        << "UPDATE recipe SET json = '" << Recipe::to_json_string(r)
        << "' WHERE photo = 1; INSERT OR IGNORE INTO recipe(photo, json) VALUES (1, '"
        << Recipe::to_json_string(r) << "');";
    sh("sqlite3 " + q(dir / "catalog.sqlite") + " < " + q(dir / "recipe.sql"));
  }
  void pick(Catalog::PickedKind kind, const fs::path& file) {
    // The catalog is opened here only for the length of the call and is closed again before the
    // next export starts its own process.
    auto cat = Catalog::open(dir / "catalog.sqlite");
    ASSERT_TRUE(cat);
    ASSERT_TRUE(cat->record_picked_file(kind, file));
  }
  // The pixel at (x, y), as fractions of the size, of an exported PNG.
  std::array<int, 3> pixel_at(const std::string& name, float x = 0.5f, float y = 0.5f) {
    const fs::path out = dir / name;
    cli("export 1 " + q(out) + " --format png");
    auto img = decode_photo(out);
    EXPECT_TRUE(img) << name;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed decode is
    // recorded above and black is returned.
    if (!img) return {};
    auto px = img->to_srgb_u8();
    const size_t channels = px.size() / (static_cast<size_t>(img->width) * img->height);
    // Scaling by size minus one keeps 1.0 on the last pixel. For 96x64 at 0.5, 0.03 the row is 1
    // (1.89 cut down) and the column 47 (47.5 cut down), so the pixel index is 1 * 96 + 47 = 143.
    const size_t at = (static_cast<size_t>(float(img->height - 1) * y) * img->width +
                       static_cast<size_t>(float(img->width - 1) * x)) *
                      channels;
    return {px[at], px[at + 1], px[at + 2]};
  }
  std::array<int, 3> centre(const std::string& name) { return pixel_at(name); }
};

TEST_F(CliExportPicked, OnlyARecordedPickRenders) {
  ASSERT_EQ(run_shell("convert -size 300x200 xc:'#808080' " + q(dir / "pics" / "grey.png")).status,
            0);
  const fs::path logo = dir / "elsewhere" / "logo.png";
  ASSERT_EQ(run_shell("convert -size 60x40 xc:'#e02010' " + q(logo)).status, 0);
  cli("import " + q(dir / "pics"));
  Recipe r;
  Layer layer;
  layer.id = "n00abcd";
  layer.name = "logo";
  layer.kind = LayerKind::Image;
  layer.asset = logo.string();
  layer.scale = 1;
  r.layers.push_back(layer);
  set_recipe(r);
  // Written straight into the recipe, as an agent or a preset would: refused.
  auto before = centre("before.png");
  // The photo's own grey of 128 shows that the layer was left out, while the export itself still
  // succeeded.
  EXPECT_NEAR(before[0], 128, 3);
  EXPECT_NEAR(before[1], 128, 3);
  pick(Catalog::PickedKind::Picture, logo);
  auto after = centre("after.png");
  // The logo's #e02010 has red 224 and green 32, so both bounds lie well away from the grey's 128.
  EXPECT_GT(after[0], 180);
  EXPECT_LT(after[1], 80);
}

TEST_F(CliExportPicked, PickedLutsAndSkiesRenderAndOnlyForTheirKind) {
  // Blue sky over green land over cyan water; the maps come from the tiny models.
  sh("convert -size 96x26 xc:'#3050d0' -size 96x22 xc:'#30b040' -size 96x16 xc:'#20c0c8' "
     "-append " +
     q(dir / "pics" / "scene.png"));
  const fs::path models = dir / "models";
  fs::create_directories(models);
  const fs::path script = fs::path(QUENLORY_SOURCE_DIR) / "quenlory-ai/tests/tiny_models.py";
  // The sky edit further down needs a sky map, so the models have to be in place before the
  // exports.
  sh("/usr/bin/python3 " + q(script) + " scene_segmenter " + q(models / "pp-mobileseg-base.onnx"));
  sh("/usr/bin/python3 " + q(script) + " depth " + q(models / "depth-small.onnx"));
  const fs::path sky = dir / "elsewhere" / "red sky.png";
  sh("convert -size 64x12 xc:'#e02020' -size 64x12 xc:'#c02040' -append " + q(sky));
  // A look that turns every colour orange, written by hand.
  const fs::path cube = dir / "elsewhere" / "orange.cube";
  {
    std::ofstream out(cube);
    out << "TITLE \"orange\"\nLUT_3D_SIZE 2\n";
    // A cube of size 2 has 2 * 2 * 2 = 8 entries. With all of them equal, each input colour maps
    // to about 255, 128, 0.
    for (int i = 0; i < 8; ++i) out << "1.0 0.5 0.0\n";
  }
  cli("import " + q(dir / "pics"));
  Recipe r;
  r.edits.push_back(Edit::make("lut", ParamMap{{"asset", cube.string()}, {"amount", 100}}));
  set_recipe(r);
  auto plain = centre("lut-before.png");
  // A sky or picture pick of the same file is no LUT.
  pick(Catalog::PickedKind::Sky, cube);
  pick(Catalog::PickedKind::Picture, cube);
  // The two picks above name the right file under the wrong kind, so the pixel must match the
  // first export exactly.
  EXPECT_EQ(centre("lut-other-kinds.png"), plain);
  pick(Catalog::PickedKind::Lut, cube);
  auto looked = centre("lut-after.png");
  EXPECT_GT(looked[0], 200);
  EXPECT_NEAR(looked[1], 128, 40);
  EXPECT_LT(looked[2], 40);

  // Assigning the whole list drops the LUT edit, whose pick is recorded by now and would otherwise
  // still colour the picture.
  r.edits = {Edit::make("sky", ParamMap{{"asset", sky.string()}, {"amount", 100}, {"haze", 0}})};
  set_recipe(r);
  // Row 1 lies in the blue band, which fills the top 26 of 64 rows and has red 48, below the bound
  // of 90.
  auto top = pixel_at("sky-before.png", 0.5f, 0.03f);
  EXPECT_LT(top[0], 90);
  pick(Catalog::PickedKind::Lut, sky);
  EXPECT_EQ(pixel_at("sky-lut-pick.png", 0.5f, 0.03f), top);
  pick(Catalog::PickedKind::Sky, sky);
  auto replaced = pixel_at("sky-after.png", 0.5f, 0.03f);
  // The new sky is red at the top (#e02020), so a replaced sky must raise the red channel.
  EXPECT_GT(replaced[0], top[0] + 20);
}

}  // namespace
}  // namespace quenlory
