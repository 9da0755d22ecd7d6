// `cli export` of a photo with layers to PSD through the built executable:
// the file is read back by ImageMagick, which lists the composite and one
// entry per file layer with its name, size and transparency.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "process_run.h"

namespace fs = std::filesystem;
using quenlory::testing_support::run_shell;

namespace {

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::string layer_json(const std::string& id, const std::string& name, const std::string& kind,
                       const std::string& asset, float opacity, const std::string& blend, float x,
                       const std::string& edits) {
  return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"kind\":\"" + kind +
         "\",\"asset\":" + (asset.empty() ? "null" : "\"" + asset + "\"") +
         ",\"enabled\":true,\"opacity\":" + std::to_string(opacity) + ",\"blend\":\"" + blend +
         "\",\"x\":" + std::to_string(x) +
         ",\"y\":0.5,\"scale\":1,\"rotate\":0,\"flipX\":false,\"mask\":null,\"edits\":[" + edits +
         "]}";
}

}  // namespace

TEST(CliExportPsd, LayersAreWrittenApartWithNamesAndTransparency) {
  const fs::path dir = fs::temp_directory_path() / ("cli-export-psd-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "pics");
  // Picture layers come from the program's own results folder beside the catalog.
  fs::create_directories(dir / "ai-results");
  const fs::path red = dir / "ai-results" / "red.png", out = dir / "out.psd";
  ASSERT_EQ(
      run_shell("convert -size 64x48 xc:'rgb(128,128,128)' " + q(dir / "pics" / "grey.png")).status,
      0);
  ASSERT_EQ(run_shell("convert -size 32x48 xc:red " + q(red)).status, 0);
  const std::string cli = std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
                          q(dir / "c.sqlite") + " --models " + q(dir / "models") + " cli ";
  auto imported = run_shell(cli + "import " + q(dir / "pics"));
  ASSERT_EQ(imported.status, 0) << imported.out;

  // A red picture over the left half, then a blank-named brighter adjustment.
  const std::string recipe =
      "{\"version\":2,\"profile\":\"standard\",\"edits\":[],\"layers\":[" +
      layer_json("n0000a1", "Red", "image", red.string(), 80, "multiply", 0.25f, "") + "," +
      layer_json("n0000a2", "  ", "photo", "", 50, "screen", 0.5f,
                 "{\"id\":\"n0000a3\",\"tool\":\"light\",\"enabled\":true,"
                 "\"params\":{\"exposure\":1}}") +
      "],\"geometry\":{\"crop\":[0,0,1,1],\"aspect\":\"original\",\"angle\":0,\"quarter\":0,"
      "\"flipX\":false,\"flipY\":false,\"vertical\":0,\"horizontal\":0,\"scaleX\":0}}";
  std::ofstream(dir / "recipe.sql")
      << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (1, '" << recipe << "');";
  ASSERT_EQ(run_shell("sqlite3 " + q(dir / "c.sqlite") + " < " + q(dir / "recipe.sql")).status, 0);

  auto exported = run_shell(cli + "export 1 " + q(out));
  ASSERT_EQ(exported.status, 0) << exported.out;

  // The composite first, then Background, the picture and the adjustment.
  auto listed = run_shell("identify -format '%wx%h %l\\n' " + q(out));
  ASSERT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out, "64x48 \n64x48 Background\n64x48 Red\n64x48 Layer\n");
  // The photo's XMP, written with the file.
  EXPECT_EQ(run_shell("exiftool -s3 -XMP-xmp:Rating " + q(out)).out, "0\n");

  // The picture layer: pure red over the left half (ImageMagick folds the
  // layer's 80 % opacity into alpha), empty on the right.
  auto picture = run_shell("convert " + q(out.string() + "[2]") +
                           " -format '%[fx:int(255*p{8,24}.a+0.5)] %[fx:int(255*p{8,24}.r+0.5)],"
                           "%[fx:int(255*p{8,24}.g+0.5)] %[fx:int(255*p{50,24}.a+0.5)]' info:");
  ASSERT_EQ(picture.status, 0) << picture.out;
  EXPECT_EQ(picture.out, "204 255,0 0");
  // The adjustment: the photo at +1 EV, not mixed with the grey under it.
  auto adjusted = run_shell("convert " + q(out.string() + "[3]") +
                            " -format '%[fx:int(255*p{50,24}.r+0.5)]' info:");
  EXPECT_EQ(adjusted.out, "176");

  // With every layer hidden the file is flat: the composite alone.
  std::ofstream(dir / "hide.sql") << "UPDATE recipe SET json = replace(json, "
                                     "'\"enabled\":true,\"opacity\"', "
                                     "'\"enabled\":false,\"opacity\"') WHERE photo = 1;";
  ASSERT_EQ(run_shell("sqlite3 " + q(dir / "c.sqlite") + " < " + q(dir / "hide.sql")).status, 0);
  const fs::path flat = dir / "flat.psd";
  exported = run_shell(cli + "export 1 " + q(flat));
  ASSERT_EQ(exported.status, 0) << exported.out;
  EXPECT_EQ(run_shell("identify -format '%wx%h\\n' " + q(flat)).out, "64x48\n");
  fs::remove_all(dir);
}
