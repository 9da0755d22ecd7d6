// Runtime search order, version check, models folder choice and the error
// texts; loading the real runtime from lib/ beside the test program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "ai/runtime.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(RuntimeCandidates, OrderWithAndWithoutExecutable) {
  // A value inherited from the shell would add entries and upset the counts.
  unsetenv("QUENLORY_DEV_RUNTIME");
  auto with = runtime_candidates(fs::path("/opt/q/bin/quenlory-solvane"));
  ASSERT_EQ(with.size(), 18u);
  EXPECT_EQ(with[0], fs::path("/opt/q/bin/../Frameworks/libonnxruntime.dylib"));
  EXPECT_EQ(with[1], fs::path("/opt/q/bin/../Frameworks/libonnxruntime.1.31.1.dylib"));
  EXPECT_EQ(with[7], fs::path("/opt/q/bin/libonnxruntime.so"));
  EXPECT_EQ(with[12], fs::path("/opt/q/bin/lib/libonnxruntime.so"));
  EXPECT_EQ(with[15], fs::path("libonnxruntime.dylib"));
  EXPECT_EQ(with[17], fs::path("onnxruntime.dll"));
  EXPECT_EQ(runtime_candidates(std::nullopt).size(), 3u);

  // Places relative to the working folder only on request.
  setenv("QUENLORY_DEV_RUNTIME", "1", 1);
  auto dev = runtime_candidates(std::nullopt);
  ASSERT_EQ(dev.size(), 7u);
  EXPECT_EQ(dev[0], fs::path("node_modules/onnxruntime-node/bin/napi-v6/darwin/arm64/"
                             "libonnxruntime.1.31.1.dylib"));
  EXPECT_EQ(dev[3], fs::path("../node_modules/onnxruntime-node/bin/napi-v6/linux/x64/"
                             "libonnxruntime.so.1.31.1"));
  // The four working-folder places are added to the full list too: 18 + 4 = 22.
  EXPECT_EQ(runtime_candidates(fs::path("/x/y")).size(), 22u);
  unsetenv("QUENLORY_DEV_RUNTIME");
}

// The minor version is compared as a number, so "1.100" passes although it sorts before "1.16" as
// text. An empty or non-numeric minor part is refused, and so is a null pointer.
TEST(RuntimeVersion, MinorAbove16) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1.16.2", false}, {"1.17.0", true}, {"1.31.1", true}, {"1.30.0", true},
               {"2.5", false},    {"1", false},     {"1..3", false},  {"1.x7.0", false},
               {"", false},       {"1.100", true}};
  for (const Case& c : cases) EXPECT_EQ(runtime_version_accepted(c.text), c.ok) << c.text;
  EXPECT_FALSE(runtime_version_accepted(nullptr));
}

// The steps build on each other: each adds one folder or file that outranks the previous choice,
// so their order cannot be changed freely.
TEST(ModelsDir, ChoiceOrder) {
  TempDir tmp;
  fs::path exe = tmp.path / "app/bin/quenlory-solvane";
  fs::create_directories(exe.parent_path());
  fs::path user = tmp.path / "user-models";
  fs::create_directories(user);
  fs::path work = tmp.path / "work";
  fs::create_directories(work);
  // The choice looks at "models" relative to the working folder, so the test moves into an empty
  // one and remembers where it was.
  fs::path old = fs::current_path();
  fs::current_path(work);

  // Empty per-user folder, nothing else: it is where downloads go.
  EXPECT_EQ(choose_models_dir(user, exe), user);
  // "../Resources/models" beside the executable beats an empty per-user folder.
  fs::path resources = exe.parent_path() / "../Resources/models";
  // The returned path is compared with ".." still in it, so the function must hand back the joined
  // path without tidying it.
  fs::create_directories(resources);
  EXPECT_EQ(choose_models_dir(user, exe), resources);
  // "models" in the working folder beats that.
  fs::create_directories(work / "models");
  EXPECT_EQ(choose_models_dir(user, exe), fs::path("models"));
  // A per-user folder with an entry beats both.
  std::ofstream(user / "depth-small.onnx") << "x";
  EXPECT_EQ(choose_models_dir(user, exe), user);
  // A "BUNDLED" directory does not mark a shipped folder; a file does.
  fs::create_directories(exe.parent_path() / "models/BUNDLED");
  EXPECT_FALSE(bundled_models_dir(exe));
  std::ofstream(resources / "BUNDLED") << "";
  EXPECT_EQ(bundled_models_dir(exe), resources);
  // The marker file lifts the shipped folder above the per-user one, even though that still holds
  // depth-small.onnx.
  EXPECT_EQ(choose_models_dir(user, exe), resources);
  EXPECT_TRUE(is_bundled_models_dir(resources));

  // Go back before tmp is removed. The checks above use EXPECT so that a failure still reaches
  // this line; an ASSERT would return early and leave later tests in a deleted folder.
  fs::current_path(old);
  EXPECT_EQ(choose_models_dir(std::nullopt, std::nullopt), fs::path("models"));
}

// XDG_DATA_HOME counts only when it is an absolute path; otherwise HOME with .local/share is used,
// then APPDATA, and with none of them set there is no folder.
TEST(ModelsDir, UserFolderFromEnvironment) {
  setenv("XDG_DATA_HOME", "/data/ann", 1);
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(user_models_dir(), fs::path("/data/ann/Quenlory Vesmire Solvane/models"));
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(user_models_dir(), fs::path("/home/ann/.local/share/Quenlory Vesmire Solvane/models"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  setenv("APPDATA", "/data", 1);
  EXPECT_EQ(user_models_dir(), fs::path("/data/Quenlory Vesmire Solvane/models"));
  unsetenv("APPDATA");
  EXPECT_FALSE(user_models_dir());
}

// Other tests compare these texts in full, so a change of wording breaks them too. A plain message
// gets no prefix.
TEST(AiErrorText, Display) {
  EXPECT_EQ(AiError::missing_model("depth-small.onnx").fmt(),
            "missing model file: depth-small.onnx");
  EXPECT_EQ(AiError::onnx("bad").fmt(), "onnx runtime error: bad");
  EXPECT_EQ(AiError::message("No faces found").fmt(), "No faces found");
}

TEST(Runtime, LoadsFromLibBesideTheExecutable) {
  ensure_runtime();
  EXPECT_TRUE(runtime_env_present());
  TempDir tmp;
  AiRuntime rt = AiRuntime::make(tmp.path);
  EXPECT_TRUE(rt.runtime_ready);
  // The folder is looked at on each call and not remembered from make(), so the entry created next
  // is noticed by the same rt.
  EXPECT_FALSE(rt.has_model("depth-small.onnx"));
  fs::create_directories(tmp.path / "depth-small.onnx");
  EXPECT_TRUE(rt.has_model("depth-small.onnx"));  // any kind of entry
}

TEST(Runtime, HasModelWithoutRuntime) {
  TempDir tmp;
  std::ofstream(tmp.path / "sam-encoder.onnx") << "x";
  // has_model() asks only about the file, while can_run() also needs runtime_ready, which is false
  // here.
  AiRuntime rt{tmp.path, false};
  EXPECT_TRUE(rt.has_model("sam-encoder.onnx"));
  EXPECT_FALSE(rt.can_run("sam-encoder.onnx"));
}

}  // namespace
}  // namespace quenlory::ai
