// The compiled-in model catalogue: lookups, sizes, ready files and the
// missing-model names in AI errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ui/dialogs/models/model_catalog.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

TEST(ModelCatalogue, OrderLookupsAndSizes) {
  const ModelCatalogue all = model_catalog::all();
  ASSERT_EQ(all.size(), 11u);
  const char* order[] = {"subject", "depth",   "scene",  "object",  "faces",   "search",
                         "erase",   "denoise", "deblur", "upscale", "colorize"};
  const char* sizes[] = {"115 MB", "50 MB", "24 MB", "45 MB",  "97 MB", "156 MB",
                         "208 MB", "77 MB", "92 MB", "4.9 MB", "121 MB"};
  size_t files = 0;
  // The order is part of what is checked: entry i must match both tables at i. The sizes are
  // compared as shown text, each made from the byte sum of that feature's files.
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].id, order[i]);
    EXPECT_EQ(model_catalog::size_text(all[i].size()), sizes[i]) << all[i].id;
    files += all[i].files.size();
    // A SHA-256 digest written in hex has 64 digits, so a shortened or missing one fails here.
    for (const ModelFile& f : all[i].files) EXPECT_EQ(f.sha256.size(), 64u) << f.name;
  }
  EXPECT_EQ(files, 18u);
  EXPECT_EQ(model_catalog::total_size(all), 988956642u);
  // The total is formatted from the byte sum. Adding up the rounded texts above would give 989.9
  // MB instead.
  EXPECT_EQ(model_catalog::size_text(model_catalog::total_size(all)), "989 MB");
  // Lookup is case-sensitive: the id is "subject".
  EXPECT_FALSE(model_catalog::info("Subject"));
  EXPECT_EQ(model_catalog::info("upscale")->title, "Enlarge");
  EXPECT_EQ(model_catalog::info("deblur")->title, "Sharpen");
  EXPECT_EQ(model_catalog::info("faces")->size(), 97224163u);
}

TEST(ModelCatalogue, SizeTextRounding) {
  // Units are decimal. Below ten million bytes one decimal is kept, so 9999999 rounds up to "10.0
  // MB", while 114538221 is shown as whole megabytes.
  EXPECT_EQ(model_catalog::size_text(0), "0.0 MB");
  EXPECT_EQ(model_catalog::size_text(4871181), "4.9 MB");
  EXPECT_EQ(model_catalog::size_text(9999999), "10.0 MB");
  EXPECT_EQ(model_catalog::size_text(114538221), "115 MB");
  EXPECT_EQ(model_catalog::size_text(1234000000), "1.2 GB");
}

TEST(ModelCatalogue, DownloadAddressesOnlyOneFileHasItsOwn) {
  int own = 0;
  for (const ModelInfo& m : model_catalog::all())
    for (const ModelFile& f : m.files) {
      // This only builds text and connects to nothing. A file with its own address ignores the
      // host; the others get host/repo/resolve/main/path.
      const std::string url = model_catalog::download_url(f, "http://127.0.0.1:9");
      if (!f.url.empty()) {
        ++own;
        EXPECT_EQ(f.name, "face-parsing.onnx");
        EXPECT_EQ(url, f.url);
      } else {
        EXPECT_EQ(url, "http://127.0.0.1:9/" + std::string(f.repo) + "/resolve/main/" +
                           std::string(f.repo_path));
      }
    }
  EXPECT_EQ(own, 1);
}

TEST(ModelCatalogue, MissingFileInErrorTexts) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  } cases[] = {
      {"AI run failed: missing model file: lama.onnx.", "lama.onnx"},
      {"missing model file: depth-small.onnx and more words", "depth-small.onnx"},
      {"Depth failed (missing model file: depth-small.onnx)", "depth-small.onnx"},
      {"missing model file: a.onnx, b.onnx", "a.onnx"},
      {"missing model file: x.onnx;y", "x.onnx"},
      {"missing model file: clip\xE2\x80\x83text", "clip"},  // an em space ends the word
      {"missing model file: ", std::nullopt},
      {"missing model file: ...", std::nullopt},
      {"no marker here lama.onnx", std::nullopt},
  };
  // The name ends at a space, comma, semicolon or closing bracket, and full stops at its end are
  // dropped. So "lama.onnx." gives "lama.onnx", and "..." leaves nothing and gives no name.
  for (const Case& c : cases) EXPECT_EQ(model_catalog::missing_file(c.text), c.name) << c.text;
}

TEST(ModelCatalogue, ReadyMeansExactSizeThroughLinks) {
  const fs::path dir = fs::temp_directory_path() / ("quenlory-ready-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const ModelFile f{"m.onnx", "r", "p", "", "", 10};
  EXPECT_FALSE(f.ready_in(dir));
  // The exact size comes last, so the file left for the link check below is a ready one.
  for (int n : {9, 11, 10}) {
    std::ofstream(dir / "m.onnx", std::ios::trunc) << std::string(size_t(n), 'x');
    EXPECT_EQ(f.ready_in(dir), n == 10) << n;
  }
  fs::rename(dir / "m.onnx", dir / "real");
  // A link's own size is the length of its target path, so this passes only if the size is taken
  // from the file behind it.
  fs::create_symlink(dir / "real", dir / "m.onnx");
  EXPECT_TRUE(f.ready_in(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quenlory
