// Shared pieces of the AI benchmarks: a temporary folder, tiny models
// written by python3-onnx, pictures drawn by ImageMagick and peak memory.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/runtime.h"
#include "codecs/decode.h"

extern char** environ;

namespace quenlory::bench {

inline int spawn_wait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A folder in the temporary folder, removed at exit.
inline const std::filesystem::path& bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("quenlory-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  // Registered after the path exists, so the removal runs before the path
  // itself is destroyed at exit.
  static const bool removed_at_exit = std::atexit([] {
                                        std::error_code ec;
                                        std::filesystem::remove_all(dir, ec);
                                      }) == 0;
  (void)removed_at_exit;
  return dir;
}

// quenlory-ai/tests/tiny_models.py <kind> <out> <args...>
inline bool write_model(const std::string& kind, const std::filesystem::path& out,
                        std::vector<std::string> args = {}) {
  const auto script =
      std::filesystem::path(QUENLORY_BENCH_SOURCE_DIR) / "quenlory-ai/tests/tiny_models.py";
  std::vector<std::string> argv = {"/usr/bin/python3", script.string(), kind, out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_wait(argv) == 0;
}

// `convert <args> <dir>/<name>.png`, decoded; empty on failure.
inline LinearImage magick_picture(const std::string& name, const std::string& args) {
  const auto out = bench_dir() / (name + ".png");
  if (spawn_wait({"/bin/sh", "-c", "convert " + args + " '" + out.string() + "'"}) != 0) return {};
  auto decoded = decode_photo(out);
  return decoded ? std::move(decoded.value()) : LinearImage{};
}

// A picture and a runtime whose models folder holds one tiny model.
struct AiFixture {
  LinearImage picture;
  ai::AiRuntime runtime;
  bool ok = false;
};

// The runtime with tiny_models.py <kind> written as `file`, and the picture
// ImageMagick draws from `args`; ok when both are there and the picture is
// `width` wide.
inline AiFixture make_fixture(const std::string& kind, const std::string& file,
                              const std::string& args, uint32_t width) {
  AiFixture f;
  const auto models = bench_dir() / "models";
  std::filesystem::create_directories(models);
  ai::ensure_runtime();
  f.runtime = ai::AiRuntime::make(models);
  if (!f.runtime.runtime_ready || !write_model(kind, models / file)) return f;
  f.picture = magick_picture(kind, args);
  f.ok = f.picture.width == width;
  return f;
}

// The process's peak resident memory so far.
inline double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

}  // namespace quenlory::bench
