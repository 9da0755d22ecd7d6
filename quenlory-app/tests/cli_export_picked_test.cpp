// A picture layer from outside the program's folders renders in `cli export`
// only once the catalog records it as picked in the program's dialog.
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

  std::string cli(const std::string& args) {
    auto r = run_shell(std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
                       q(dir / "catalog.sqlite") + " cli " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    return r.out;
  }
  // The centre pixel of an exported PNG.
  std::array<int, 3> centre(const std::string& name) {
    const fs::path out = dir / name;
    cli("export 1 " + q(out) + " --format png");
    auto img = decode_photo(out);
    EXPECT_TRUE(img) << name;
    if (!img) return {};
    auto px = img->to_srgb_u8();
    const size_t channels = px.size() / (static_cast<size_t>(img->width) * img->height);
    size_t at = (static_cast<size_t>(img->height / 2) * img->width + img->width / 2) * channels;
    return {px[at], px[at + 1], px[at + 2]};
  }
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
  std::ofstream(dir / "recipe.sql") << "UPDATE recipe SET json = '" << Recipe::to_json_string(r)
                                    << "' WHERE photo = 1; INSERT OR IGNORE INTO recipe(photo, "
                                       "json) VALUES (1, '"
                                    << Recipe::to_json_string(r) << "');";
  ASSERT_EQ(
      run_shell("sqlite3 " + q(dir / "catalog.sqlite") + " < " + q(dir / "recipe.sql")).status, 0);
  // Written straight into the recipe, as an agent or a preset would: refused.
  auto before = centre("before.png");
  EXPECT_NEAR(before[0], 128, 3);
  EXPECT_NEAR(before[1], 128, 3);
  {
    auto cat = Catalog::open(dir / "catalog.sqlite");
    ASSERT_TRUE(cat);
    ASSERT_TRUE(cat->record_picked_file(Catalog::PickedKind::Picture, logo));
  }
  auto after = centre("after.png");
  EXPECT_GT(after[0], 180);
  EXPECT_LT(after[1], 80);
}

}  // namespace
}  // namespace quenlory
