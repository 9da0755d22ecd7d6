// `cli export` of a photo whose AI denoise asks for the best quality: the
// result is recomputed at full size for the export only, in the private
// folder, and nothing of it stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ai/runtime.h"
#include "codecs/still.h"
#include "contract/json.h"
#include "shell_helpers.h"

namespace fs = std::filesystem;
using quenlory::test_shell::run;
using quenlory::test_shell::sq;

namespace {

// Runs the built executable on a throwaway catalog with one photo and tells by brightness whether
// an export read the stored denoise result or computed a new one. SetUp makes the stored result
// with a model that changes nothing; a test then swaps or removes the model, writes a recipe
// straight into the SQLite file and exports. The order matters, since a result stored after the
// swap would no longer differ from a recomputed one. Catalog dumps and folder counts show what an
// export left behind.
class CliExportBest : public ::testing::Test {
 protected:
  fs::path dir, pics, out, models, priv, stored;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("cli-best-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    pics = dir / "pics", out = dir / "out", models = dir / "models", priv = dir / "run";
    // ai-results sits beside the catalog, and priv is handed to the program as XDG_RUNTIME_DIR,
    // which has to be open to its owner alone, hence mode 0700.
    for (const fs::path& p : {pics, out, models, priv, dir / "ai-results"})
      fs::create_directories(p);
    ::chmod(priv.c_str(), 0700);
    ASSERT_EQ(
        sh("convert -size 320x240 -seed 7 plasma: -quality 95 " + sq((pics / "p.jpg").string())),
        0);
    ASSERT_EQ(sh(cli("import " + sq(pics.string()))), 0);
    // The window's earlier run, with a model that changes nothing.
    ASSERT_TRUE(model("identity"));
    auto picture = quenlory::still::decode_still(pics / "p.jpg");
    ASSERT_TRUE(picture);
    quenlory::ai::ensure_runtime();
    stored = dir / "ai-results" / "1-aidenoise-1000.png";
    auto made = quenlory::ai::AiRuntime::make(models).run_result_at(
        "aidenoise", quenlory::JsonObject{}, picture.value(), stored, false);
    ASSERT_TRUE(made) << made.error().fmt();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns the raw wait status of std::system, so compare it with 0 only: on Linux an exit code
  // of 1 comes back as 256.
  static int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }
  std::string cli(const std::string& args) const {
    return "XDG_RUNTIME_DIR=" + sq(priv.string()) + " " + std::string(QUENLORY_BINARY_DIR) +
           "/quenlory-solvane --catalog " + sq((dir / "catalog.sqlite").string()) + " --models " +
           sq(models.string()) + " cli " + args;
  }
  bool model(const std::string& variant) const {
    return sh("/usr/bin/python3 " +
              sq(std::string(QUENLORY_SOURCE_DIR) + "/quenlory-ai/tests/tiny_models.py") +
              " picture " + sq((models / "scunet_color_real_psnr.onnx").string()) + " image " +
              variant) == 0;
  }
  // The JSON goes unescaped into a single-quoted SQL string, so result must hold no quotes or
  // backslashes.
  void set_recipe(bool enabled, bool best, const std::string& result) const {
    const std::string json =
        "{\"version\":2,\"profile\":\"standard\",\"edits\":[{\"id\":\"n000001\",\"tool\":"
        "\"aidenoise\",\"enabled\":" +
        std::string(enabled ? "true" : "false") +
        ",\"params\":{\"amount\":100,\"detail\":0,\"best\":" + (best ? "true" : "false") +
        ",\"result\":\"" + result +
        "\"}}],\"layers\":[],\"geometry\":{\"crop\":[0,0,1,1],\"aspect\":\"original\",\"angle\":0,"
        "\"quarter\":0,\"flipX\":false,\"flipY\":false,\"vertical\":0,\"horizontal\":0,"
        "\"scaleX\":0}}";
    {
      // The inner block closes the stream, so the SQL is on disk before sqlite3 reads it.
      std::ofstream sql(dir / "recipe.sql");
      sql << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (1, '" << json << "');";
    }
    ASSERT_EQ(sh("sqlite3 " + sq((dir / "catalog.sqlite").string()) + " < " +
                 sq((dir / "recipe.sql").string())),
              0);
  }
  std::string dump() const {
    return run("sqlite3 " + sq((dir / "catalog.sqlite").string()) + " .dump");
  }
  double mean(const fs::path& p) const {
    // The leading 0 leaves the value of a number such as 0.42 unchanged and turns empty output
    // into 0, where std::stod would throw.
    return std::stod("0" + run("convert " + sq(p.string()) + " -format '%[fx:mean]' info:"));
  }
  size_t files_in(const fs::path& folder) const {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  }
};

TEST_F(CliExportBest, RecomputesAtFullSizeAndLeavesNothingBehind) {
  ASSERT_TRUE(model("half"));
  // With best off the export uses the stored picture, though the model on disk is now another one.
  set_recipe(true, false, stored.string());
  ASSERT_EQ(sh(cli("export 1 " + sq((out / "plain.jpg").string()))), 0);
  set_recipe(true, true, stored.string());
  const std::string before = dump();
  const std::string r = run(cli("export 1 " + sq((out / "best.jpg").string())) + " 2>&1");
  EXPECT_NE(r.find("Exported"), std::string::npos) << r;
  // Means run from 0 to 1. The gap of 0.1 needs the new model to have run, as the stored result
  // came from the identity one.
  EXPECT_LT(mean(out / "best.jpg"), mean(out / "plain.jpg") - 0.1);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(files_in(priv), 0u);

  // Two exports of the photo at once each render their own result.
  ASSERT_EQ(sh("(" + cli("export 1 " + sq((out / "a.jpg").string())) + ") & (" +
               cli("export 1 " + sq((out / "b.jpg").string())) + ") & wait"),
            0);
  // A bare wait exits 0 however the background jobs ended, so these means are what shows that both
  // exports succeeded.
  for (const char* f : {"a.jpg", "b.jpg"})
    EXPECT_NEAR(mean(out / f), mean(out / "best.jpg"), 0.01) << f;
  EXPECT_EQ(files_in(priv), 0u);
}

TEST_F(CliExportBest, MissingModelFailsCleanlyAndOtherEditsNeedNone) {
  fs::remove(models / "scunet_color_real_psnr.onnx");
  set_recipe(true, true, stored.string());
  const std::string before = dump();
  // echo $? appends the exit code, so one comparison covers both the message and the status 1.
  const std::string r = run(cli("export 1 " + sq((out / "x.jpg").string())) + " 2>&1; echo $?");
  EXPECT_EQ(r, "error: missing model file: scunet_color_real_psnr.onnx\n1\n");
  EXPECT_EQ(files_in(out), 0u);
  EXPECT_EQ(files_in(priv), 0u);
  EXPECT_EQ(dump(), before);
  struct Case {
    bool enabled, best;
    std::string result;
  };
  int n = 0;
  // None of these needs the model: best is off, the edit is disabled, or the recipe names no
  // result.
  for (const Case& c : {Case{true, false, stored.string()}, Case{false, true, stored.string()},
                        Case{true, true, ""}}) {
    set_recipe(c.enabled, c.best, c.result);
    EXPECT_EQ(sh(cli("export 1 " + sq((out / (std::to_string(n++) + ".jpg")).string()))), 0) << n;
  }
  EXPECT_EQ(files_in(priv), 0u);
}

}  // namespace
