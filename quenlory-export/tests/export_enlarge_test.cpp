// AI enlarge on the export road, with a tiny upscale.onnx written by the AI
// tests' model script; sizes and colours read back by ImageMagick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "export/export_one.h"

namespace fs = std::filesystem;

namespace {

// Creates an empty models folder; the test depends on it being empty for its refused export and
// adds the model later. The destructor clears everything, also when an ASSERT leaves the test
// early.
struct Folder {
  fs::path dir = fs::temp_directory_path() / ("export-enlarge-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(dir / "models"); }
  ~Folder() { fs::remove_all(dir); }
};

// Error output is merged into the result, so a complaint from ImageMagick shows up in the failed
// comparison instead of being lost.
std::string identify(const std::string& format, const fs::path& file) {
  std::string out;
  FILE* p =
      ::popen(("identify -format '" + format + "' '" + file.string() + "' 2>&1").c_str(), "r");
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

TEST(ExportEnlarge, TwiceTheSizeOrTheMissingModelAndNoFile) {
  Folder f;
  const fs::path source = f.dir / "photo.png";
  ASSERT_EQ(
      std::system(("convert -size 40x30 gradient:red-blue '" + source.string() + "'").c_str()), 0);
  auto engine = quenlory::Engine::new_headless();
  ASSERT_TRUE(engine) << engine.error().text();
  quenlory::ai::ensure_runtime();
  // The runtime is made while the folder has no model, and the same object later runs the enlarge.
  // The model must therefore be looked up at export time, not when the runtime is made.
  const auto ai = quenlory::ai::AiRuntime::make(f.dir / "models");
  const quenlory::BuiltinAssets assets;
  const std::atomic<bool> never{false};
  quenlory::ExportOptions options;
  options.format = quenlory::ExportFormat::Png;
  // Options are captured by reference, so the later changes to ai_enlarge and bits take effect in
  // the next call.
  auto export_to = [&](const fs::path& out) {
    return quenlory::export_queue::export_one(engine.value(), source, quenlory::Recipe{}, out,
                                              options, ai, assets, false, never);
  };
  // Exported before ai_enlarge is set, as the colour reference for both enlarged files.
  const fs::path plain = f.dir / "plain.png";
  ASSERT_TRUE(export_to(plain));

  options.ai_enlarge = 2;
  const fs::path missing = f.dir / "missing.png";
  auto refused = export_to(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "missing model file: upscale.onnx");
  // The refusal must not leave an empty or half-written file at the target path.
  EXPECT_FALSE(fs::exists(missing));

  ASSERT_EQ(std::system(("/usr/bin/python3 '" QUENLORY_SOURCE_DIR
                         "/quenlory-ai/tests/tiny_models.py' upscale '" +
                         (f.dir / "models" / "upscale.onnx").string() + "'")
                            .c_str()),
            0);
  const std::string means = "%[fx:mean.r] %[fx:mean.b]";
  // Both depths go through the same model: 40 x 30 times 2 gives 80 x 60.
  for (uint8_t bits : {8, 16}) {
    options.bits = bits;
    const fs::path out = f.dir / ("enlarged-" + std::to_string(bits) + ".png");
    auto done = export_to(out);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(identify("%wx%h", out), "80x60") << int(bits);
    // Same colours as the plain export, to the rounding of the 8-bit file.
    float r0 = 0, b0 = 0, r1 = 0, b1 = 0;
    ASSERT_EQ(std::sscanf(identify(means, plain).c_str(), "%f %f", &r0, &b0), 2);
    ASSERT_EQ(std::sscanf(identify(means, out).c_str(), "%f %f", &r1, &b1), 2);
    // ImageMagick's means run from 0 to 1, so 0.01 allows about two and a half steps of an 8-bit
    // channel.
    EXPECT_NEAR(r1, r0, 0.01) << int(bits);
    EXPECT_NEAR(b1, b0, 0.01) << int(bits);
  }
}
