// Helpers of the export tests: a temporary folder, running the programs
// that read our files back, and small generated pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quenlory::export_testing {

class Folder {
 public:
  Folder() {
    // Two random numbers keep test processes that run at the same time out of each other's
    // folders.
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("quenlory-export-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    // The error_code form reports a failed cleanup without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  size_t entries() const {
    // Counts direct entries only, enough to show a temporary file left beside the expected ones.
    return size_t(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

 private:
  std::filesystem::path path_;
};

// Standard output of a fixed command line; stderr is dropped.
inline std::string output_of(const std::string& cmd) {
  // Stays empty when the command can't be started; the exit status isn't reported. Trailing
  // newlines and spaces are cut so that callers can compare with plain text.
  std::string out;
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Quotes a path for the shell; the path itself must not hold a single quote.
inline std::string q(const std::string& p) { return "'" + p + "'"; }

// A file that can't be opened reads as empty.
inline std::vector<uint8_t> read_bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A w x h picture of one RGBA colour.
inline std::vector<float> solid(uint32_t w, uint32_t h, float r, float g, float b, float a = 1) {
  std::vector<float> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return px;
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  // The caller keeps at + 3 inside the vector. The top byte is widened first, since as an int it
  // would reach the sign bit from 0x80 on.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}
inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
inline uint16_t be16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] << 8 | b[at + 1]);
}

}  // namespace quenlory::export_testing
