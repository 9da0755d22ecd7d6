// Import metadata of a file, read without decoding its pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quenlory {

struct ImportMetadata {
  std::optional<double> iso;
  std::optional<double> aperture;  // f-number
  std::optional<double> shutter;   // seconds
  std::optional<double> focal;     // millimetres
  std::optional<int64_t> taken;    // ms since 1970, the camera's wall clock read as UTC
  std::string camera;
  std::string lens;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t orientation = 1;  // Exif 1..8
};

// Never fails: what cannot be read stays empty.
ImportMetadata probe_file(const std::filesystem::path& path);

}  // namespace quenlory
