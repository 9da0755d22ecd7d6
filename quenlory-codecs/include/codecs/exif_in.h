// A small reader of TIFF-structured Exif blocks: capture times, orientation
// and single tags, bounded against the block's length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenlory::exif_in {

// Capture time in ms since 1970 (read as UTC) from an Exif block, optionally
// preceded by "Exif\0\0".
std::optional<int64_t> taken_from_exif(std::span<const uint8_t> block);

// "YYYY:MM:DD HH:MM:SS" as ms since 1970, taken as UTC.
std::optional<int64_t> parse_exif_datetime(std::string_view text);

// The ASCII value of one tag of the IFD at ifd_offset.
std::optional<std::string> ascii_tag(std::span<const uint8_t> block, uint32_t ifd_offset,
                                     uint16_t tag);

// The Orientation tag (1..8) of IFD0, when present and valid.
std::optional<uint8_t> orientation(std::span<const uint8_t> block);

}  // namespace quenlory::exif_in
