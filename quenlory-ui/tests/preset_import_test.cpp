// Preset files into the user presets store: a preset file written by
// Python, Lightroom presets written by exiftool, broken files listed, a
// failed store write kept in the status, and one preset exported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "catalog/lightroom/presets.h"
#include "contract/preset_file.h"
#include "shell_helpers.h"
#include "ui/dialogs/presets/preset_import.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::read_file;
using test_shell::sq;

// Runs the preset importer and exporter on real files in a scratch folder and judges them by what
// a fresh load of the store reads back from disk. Before each test the fixture writes the good and
// bad inputs with Python and exiftool, so both programs must be installed. The tests hand those
// paths to import_files with a loaded store and the store's path, then compare the returned names,
// status and failures with the saved presets. The export test goes the other way and parses the
// written file again.
class PresetImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder; a
    // leftover from an earlier run with the same id is deleted first.
    dir = fs::temp_directory_path() / ("quenlory-preset-import-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    store_path = dir / "presets.json";
    // Three presets in one file, its extension in capitals.
    const std::string py =
        "import json,sys\n"
        "e=lambda t,p:{'id':'n000001','tool':t,'enabled':True,'params':p}\n"
        "ps=[{'name':'Warm','group':'Mine','recipe':{'edits':[e('light',{'contrast':10})]}},"
        "{'name':'Cool','group':'Mine','recipe':{'edits':[e('color',{'vibrance':5})]}},"
        "{'name':'Deep','recipe':{'profile':'vivid','edits':[]}}]\n"
        "open(sys.argv[1],'w').write(json.dumps({'format':'quenlory-preset','version':1,"
        "'presets':ps},indent=2))\n";
    EXPECT_EQ(
        std::system(
            ("/usr/bin/python3 -c " + sq(py) + " " + sq((dir / "THREE.QPRESET").string())).c_str()),
        0);
    // Only lr.xmp gets develop settings. plain.xmp below has just a title, which must be reported
    // as a failure and not become an empty preset.
    const std::string crs = " -XMP-crs:Exposure2012=+0.5 -XMP-crs:Clarity2012=20";
    EXPECT_EQ(std::system(("exiftool -q -o " + sq((dir / "lr.xmp").string()) + crs).c_str()), 0);
    EXPECT_EQ(std::system(
                  ("exiftool -q -o " + sq((dir / "plain.xmp").string()) + " -XMP-dc:Title=Nothing")
                      .c_str()),
              0);
    // Well-formed JSON that names another format, so the expected refusal is kNotAPresetFile.
    std::ofstream(dir / "broken.qpreset") << R"({"format": "other"})";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, store_path;
};

TEST_F(PresetImport, AddsPresetsAndListsFailures) {
  EXPECT_TRUE(preset_import::is_preset_file("a.QPreset"));
  // A name that is nothing but the extension does not count as a preset file, and only the last
  // extension decides, in any case.
  EXPECT_FALSE(preset_import::is_preset_file(".qpreset"));
  EXPECT_FALSE(preset_import::is_preset_file("a.qpreset.xmp"));

  auto store = user_presets::load_presets(store_path);
  auto out =
      preset_import::import_files({dir / "THREE.QPRESET", dir / "broken.qpreset", dir / "lr.xmp",
                                   dir / "plain.xmp", dir / "missing.qpreset"},
                                  store, store_path);
  // Good and bad files alternate in the input, yet added and failures each keep the input order,
  // and one bad file does not stop those after it.
  EXPECT_EQ(out.added, (std::vector<std::string>{"Warm", "Cool", "Deep", "lr"}));
  ASSERT_TRUE(out.status);
  EXPECT_TRUE(out.status->starts_with("Added “Warm”, “Cool”, “Deep”, “lr” to Presets"))
      << *out.status;
  ASSERT_EQ(out.failures.size(), 3u);
  EXPECT_EQ(out.failures[0],
            (dir / "broken.qpreset").string() + ": " + std::string(preset_file::kNotAPresetFile));
  EXPECT_EQ(out.failures[1], std::string(lightroom::presets::kNoSettings))
      << "the importer's text, unchanged";
  EXPECT_TRUE(out.failures[2].starts_with((dir / "missing.qpreset").string() + ": "));
  EXPECT_EQ(*out.report, out.failures[0] + "\n\n" + out.failures[1] + "\n\n" + out.failures[2]);

  auto back = user_presets::load_presets(store_path).items;
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0].category, "Mine");
  // "Deep" has no group in its file and falls back to "My presets", while the XMP preset goes
  // under "Imported".
  EXPECT_EQ(back[2].category, "My presets");
  EXPECT_EQ(back[2].recipe.profile, Profile::Vivid);
  EXPECT_EQ(back[3].category, "Imported");
  EXPECT_NE(back[0].id, back[1].id);

  // Nothing added: the status is left alone.
  auto none = preset_import::import_files({dir / "broken.qpreset"}, store, store_path);
  EXPECT_FALSE(none.status);
  EXPECT_EQ(user_presets::load_presets(store_path).items.size(), 4u);
}

TEST_F(PresetImport, FailedStoreWriteKeepsItsText) {
  // A regular file named "plain" stands where the store's folder would have to be, so the write
  // fails whatever the user's permissions.
  std::ofstream(dir / "plain") << "x";
  const fs::path blocked = dir / "plain" / "presets.json";
  auto store = user_presets::load_presets(blocked);
  auto out = preset_import::import_files({dir / "THREE.QPRESET"}, store, blocked);
  ASSERT_TRUE(out.status);
  EXPECT_TRUE(out.status->starts_with("Presets could not be saved: ")) << *out.status;
}

TEST_F(PresetImport, ExportsOnePreset) {
  Recipe r;
  r.edits = {Edit{new_id(), "light", true, {{"contrast", 12}}, {}}};
  // The folder "out" does not exist yet, so the export has to create it.
  const fs::path path = dir / "out" / "Warm.qpreset";
  EXPECT_EQ(preset_import::export_preset(path, "Warm", "Mine", r),
            "Preset file saved: " + path.string());
  auto read = preset_file::read_presets(read_file(path));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].name, "Warm");
  EXPECT_EQ((*read)[0].recipe.edits[0].params, r.edits[0].params);
  // No temporary file may stay beside the finished one.
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  std::ofstream(dir / "plain") << "x";
  EXPECT_TRUE(preset_import::export_preset(dir / "plain" / "a.qpreset", "Warm", "Mine", r)
                  .starts_with("The preset file could not be saved: "));
}

}  // namespace
}  // namespace quenlory
