// Best-quality results of one export: which edits, where the files go and
// that none outlive a failure.
#include "export/ai_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "codecs/gain.h"
#include "contract/json.h"
#include "platform/private_dir.h"

namespace fs = std::filesystem;

namespace quenlory {
namespace {

// The id comes from the parameter count alone, so two edits with two parameters each both get
// "n000002". A test that needs distinct ids has to set them itself.
Edit edit(const std::string& tool, bool enabled, ParamMap params) {
  Edit e;
  e.id = "n00000" + std::to_string(params.size());
  e.tool = tool;
  e.enabled = enabled;
  e.params = std::move(params);
  return e;
}

TEST(AiRunBest, PicksEnabledBestEditsWithAResult) {
  // Rows 0, 1 and 9 qualify. The others each break one condition: 2 is disabled, 3 has best set to
  // false, 4 holds best as the string "true" instead of a boolean, 5 has an empty result, 6 has
  // none, 7 uses another tool and 8 differs in letter case.
  const std::vector<Edit> edits = {
      edit("aidenoise", true, {{"best", true}, {"result", "/r/a.png"}}),
      edit("aisharpen", true, {{"best", true}, {"result", "/r/b.png"}}),
      edit("aidenoise", false, {{"best", true}, {"result", "/r/c.png"}}),
      edit("aidenoise", true, {{"best", false}, {"result", "/r/d.png"}}),
      edit("aidenoise", true, {{"best", "true"}, {"result", "/r/e.png"}}),
      edit("aidenoise", true, {{"best", true}, {"result", ""}}),
      edit("aidenoise", true, {{"best", true}}),
      edit("restore", true, {{"best", true}, {"result", "/r/f.png"}}),
      edit("AIDenoise", true, {{"best", true}, {"result", "/r/g.png"}}),
      edit("aisharpen", true, {{"best", true}, {"result", "/r/h.png"}}),
  };
  // The indexes point into the full edit list, not into a filtered one, and they keep the list's
  // order.
  EXPECT_EQ(ai_run::best_at_export(edits), (std::vector<size_t>{0, 1, 9}));
}

// The path depends only on the process id, so tests run in one process reuse it. TearDown must
// therefore empty it, or files left by one test would upset the counts of the next.
class AiRunFiles : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("ai-run-" + std::to_string(::getpid()));
  fs::path run = dir / "run";
  fs::path models = dir / "models";
  void SetUp() override {
    // The folder has to exist before its mode can be narrowed. Mode 0700 is what the XDG
    // specification demands of a runtime directory.
    fs::create_directories(run);
    fs::create_directories(models);
    ::chmod(run.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The file name is fixed and only the variant changes how the model behaves. Callers write the
  // model before they make the runtime, and assert the result so that a failed script stops the
  // test here.
  bool model(const std::string& variant) {
    const std::string cmd = "/usr/bin/python3 '" + std::string(QUENLORY_SOURCE_DIR) +
                            "/quenlory-ai/tests/tiny_models.py' picture '" +
                            (models / "scunet_color_real_psnr.onnx").string() + "' image " +
                            variant;
    return std::system(cmd.c_str()) == 0;
  }
  // Without a private folder the count is 999, so a check for 0 fails instead of passing because
  // there was nothing to look at.
  size_t files_in_private() {
    auto p = platform::private_dir();
    if (!p) return 999;
    return std::distance(fs::directory_iterator(p.value()), fs::directory_iterator());
  }
  // Four floats per pixel, 40 x 30 x 4 = 4800, all 0.2. The flatness matters: the sharpen step
  // finds no shake in it, which the failure test relies on.
  static LinearImage picture() {
    LinearImage img;
    img.width = img.full_width = 40;
    img.height = img.full_height = 30;
    img.pixels.assign(40 * 30 * 4, 0.2f);
    return img;
  }
};

TEST_F(AiRunFiles, WritesIntoThePrivateFolderAndLeavesTheStoredRecipe) {
  ASSERT_TRUE(model("half"));
  ai::ensure_runtime();
  const ai::AiRuntime ai = ai::AiRuntime::make(models);
  Recipe recipe;
  // The AI edit sits at index 1 behind an ordinary one, so the checks below also show that the new
  // path lands on the right edit and leaves its neighbour alone.
  recipe.edits = {edit("light", true, {{"exposure", 1}}),
                  edit("aidenoise", true, {{"best", true}, {"result", "/r/a.png"}})};
  const Recipe before = recipe;
  auto best = ai_run::with_best_results(recipe, picture(), ai);
  ASSERT_TRUE(best) << best.error();
  EXPECT_EQ(recipe, before);
  ASSERT_EQ(best->files.size(), 1u);
  const fs::path file = best->files[0];
  EXPECT_EQ(file.parent_path(), platform::private_dir().value());
  // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
  // name is left open.
  EXPECT_EQ(file.filename().string().rfind("quenlory-best-aidenoise-", 0), 0u);
  EXPECT_EQ(*best->recipe.edits[1].params.find("result")->as_string(), file.string());
  EXPECT_EQ(best->recipe.edits[0], recipe.edits[0]);
  EXPECT_TRUE(gain::read_gain_png(file.string()));
  // The files belong to the caller after a success, and it has to remove them once the export is
  // over.
  ai_run::remove_files(best->files);
  EXPECT_EQ(files_in_private(), 0u);
}

TEST_F(AiRunFiles, AFailureRemovesEarlierFiles) {
  ASSERT_TRUE(model("identity"));
  ai::ensure_runtime();
  const ai::AiRuntime ai = ai::AiRuntime::make(models);
  Recipe recipe;
  // The denoise runs; the sharpen finds no shake in a flat picture.
  recipe.edits = {edit("aidenoise", true, {{"best", true}, {"result", "/r/a.png"}}),
                  edit("aisharpen", true, {{"best", true}, {"result", "/r/b.png"}})};
  auto best = ai_run::with_best_results(recipe, picture(), ai);
  ASSERT_FALSE(best);
  EXPECT_EQ(best.error().rfind("No camera shake was found", 0), 0u) << best.error();
  // A failed call returns an error and no file list, so the caller could not clean up. The denoise
  // result must already be gone by now.
  EXPECT_EQ(files_in_private(), 0u);
}

TEST_F(AiRunFiles, AClashTakesTheNextName) {
  // Both calls start from number 5. The first one claims its name on disk before it returns, so
  // the second moves on to 6 although no picture has been written yet.
  auto first = ai_run::reserve_best_file(run, "aidenoise", 5);
  auto second = ai_run::reserve_best_file(run, "aidenoise", 5);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "quenlory-best-aidenoise-5.png");
  EXPECT_EQ(second->filename(), "quenlory-best-aidenoise-6.png");
  // A link in the way is never followed.
  fs::create_symlink(dir / "target", run / "quenlory-best-aisharpen-0.png");
  // The link points to a file that does not exist, so an open that followed it would create
  // "target". The name has to count as taken, which moves the number from 0 to 1.
  auto third = ai_run::reserve_best_file(run, "aisharpen", 0);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->filename(), "quenlory-best-aisharpen-1.png");
  EXPECT_FALSE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace quenlory
