// Embedded ICC profiles of picture files, read without decoding pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quenlory::icc {

// The ICC profile stored in a picture file; never an error.
std::optional<std::vector<uint8_t>> embedded_icc(const std::filesystem::path& path);

// The ICC tag of the first IFD of a classic TIFF file.
std::optional<std::vector<uint8_t>> tiff_icc(const std::filesystem::path& path);

}  // namespace quenlory::icc
