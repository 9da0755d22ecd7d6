// The Exif block exported files carry: a little-endian TIFF structure with
// IFD0 and an Exif sub-IFD built from the catalog's photo record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contract/api.h"

namespace quenlory::exif_out {

// Starts with the TIFF header ("II*\0"), without an "Exif\0\0" marker.
// `uncalibrated` (output space other than sRGB) sets ColorSpace 65535.
std::vector<uint8_t> exif_block(const Photo& photo, bool uncalibrated);

// "YYYY:MM:DD HH:MM:SS" of milliseconds since the epoch, UTC.
std::string exif_time(int64_t ms);

}  // namespace quenlory::exif_out
