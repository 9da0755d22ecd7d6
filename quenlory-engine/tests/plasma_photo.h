// A photographic test picture made by ImageMagick: `look` is what convert
// draws after the size (plasma, blur, noise), read back as linear RGBA.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"

namespace quenlory::test {

// Empty when ImageMagick fails.
inline std::vector<float> plasma_photo(uint32_t w, uint32_t h, std::string_view look) {
  char dir[] = "/tmp/quenlory-photo-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string path = std::string(dir) + "/photo.ppm";
  const std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " " +
                          std::string(look) + " -depth 8 '" + path + "'";
  std::vector<float> px;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t pw = 0, ph = 0, max = 0;
    in >> magic >> pw >> ph >> max;
    in.get();
    std::vector<unsigned char> bytes(size_t(pw) * ph * 3);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (magic == "P6" && pw == w && ph == h && max == 255 && in) {
      px.resize(size_t(w) * h * 4, 1.0f);
      for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c) px[i * 4 + c] = srgb_dec(bytes[i * 3 + c] / 255.0f);
    }
  }
  std::filesystem::remove_all(dir);
  return px;
}

}  // namespace quenlory::test
