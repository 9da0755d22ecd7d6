// Test support: a temporary folder, and tiny ONNX models written by
// python3-onnx with the real models' file names, tensor names and shapes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ai/runtime.h"
#include "codecs/linear_image.h"

namespace quenlory::ai::test {

struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Runs tests/tiny_models.py <kind> <out> <args...>; true on success.
bool make_model(const std::string& kind, const std::filesystem::path& out,
                const std::vector<std::string>& args = {});

// Runs a program with an argument list; its exit status.
int run_program(const std::vector<std::string>& argv);

// ImageMagick's convert with `args` (split at spaces) writing `dir/name`,
// decoded; an empty picture when either step fails.
LinearImage magick_picture(const std::filesystem::path& dir, const std::string& args,
                           const std::string& name);
LinearImage magick_picture(const std::filesystem::path& dir, std::vector<std::string> args,
                           const std::string& name);
// A picture drawn by ImageMagick: `convert <args> <dir>/<name>.png`,
// decoded; empty when either step fails.
LinearImage magick(const std::filesystem::path& dir, const std::string& name,
                   const std::string& args);

// A runtime over `dir` after ensure_runtime.
AiRuntime runtime_for(const std::filesystem::path& dir);

// n values uniform in 0..1 from a seeded generator.
std::vector<float> noise(size_t n, unsigned seed);

// A picture of one linear colour, or of a left/right split.
LinearImage flat_image(uint32_t w, uint32_t h, float r, float g, float b);
// Sets the rectangle [x0, x1) x [y0, y1) to one colour.
void paint(LinearImage& img, size_t x0, size_t y0, size_t x1, size_t y1, float r, float g, float b);

}  // namespace quenlory::ai::test

namespace quenlory::ai::test {
// Runs a model once on the processor with one named input; the first
// output's values, or the error text.
Result<std::vector<float>, std::string> run_cpu(const std::filesystem::path& model,
                                                const std::string& input,
                                                const std::vector<int64_t>& shape,
                                                const std::vector<float>& values);
}  // namespace quenlory::ai::test
