// Test fixtures: a temporary folder per test and files made by ImageMagick,
// exiftool and ffmpeg inside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("quenlory-codecs-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The four floats of one pixel.
inline const float* pixel(const LinearImage& im, uint32_t x, uint32_t y) {
  return &im.pixels[(size_t(y) * im.width + x) * 4];
}

// Runs a fixed command line of the test (names quoted by the caller).
inline void run(const std::string& cmd) {
  const int rc = std::system(("(" + cmd + ") >/dev/null 2>&1").c_str());
  ASSERT_EQ(rc, 0) << cmd;
}

inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The first half of a file, as a truncated copy.
inline std::filesystem::path truncated(const std::filesystem::path& p,
                                       const std::filesystem::path& out) {
  auto b = read_bytes(p);
  b.resize(b.size() / 2);
  write_bytes(out, b);
  return out;
}

}  // namespace quenlory::testing
