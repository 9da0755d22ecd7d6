// Embedded ICC profiles of picture files, read without decoding pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace quenlory::icc {

// The ICC profile stored in a picture file; never an error.
std::optional<std::vector<uint8_t>> embedded_icc(const std::filesystem::path& path);

// The ICC tag of the first IFD of a classic TIFF file.
std::optional<std::vector<uint8_t>> tiff_icc(const std::filesystem::path& path);

// An lcms2 profile of Rec.2020 primaries and D65 white, linear or with the
// sRGB curve; the caller closes it with cmsCloseProfile.
void* rec2020_profile(bool linear);

// `pixels` CMYK samples (4 a pixel, 8 or 16 bits; `inverted`: 0 means full
// ink, as Adobe JPEGs store it) through their CMYK profile into RGB, written
// to `rgb` (3 a pixel, 8 bits unless `rgb16`). Returns the RGB profile of the result, or
// nullopt when `icc` is not a usable CMYK profile (nothing is written then).
std::optional<std::vector<uint8_t>> cmyk_to_rgb(std::span<const uint8_t> icc, const void* cmyk,
                                                bool sixteen_bit, bool inverted, size_t pixels,
                                                void* rgb, bool rgb16);

}  // namespace quenlory::icc
