// libFuzzer target: the Exif reader (capture time, orientation, single tags).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codecs/exif_in.h"

// Runs each reader on the same raw bytes and drops the results, so only a crash, hang or sanitizer
// report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> block(data, size);
  (void)quenlory::exif_in::taken_from_exif(block);
  (void)quenlory::exif_in::orientation(block);
  // The first four bytes pick the IFD offset and tag, both little-endian, and the rest is the
  // block: 08 00 0F 01 asks for tag 0x010F at offset 8.
  if (size >= 4)
    (void)quenlory::exif_in::ascii_tag(block.subspan(4), data[0] | data[1] << 8,
                                       data[2] | data[3] << 8);
  (void)quenlory::exif_in::parse_exif_datetime({reinterpret_cast<const char*>(data), size});
  return 0;
}
