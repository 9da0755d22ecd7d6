// DNG camera profiles (.dcp): the file checked and its profile name read.
#pragma once

#include <filesystem>
#include <string>

#include "codecs/linear_image.h"

namespace quenlory {

struct DcpProfile {
  std::string name = "Camera profile";  // the ProfileName tag when present

  // A TIFF-structured file with the profile magic "IIRC" or "MMCR" and a
  // readable first directory.
  static CodecResult<DcpProfile> from_file(const std::filesystem::path& path);
};

}  // namespace quenlory
