// DNG camera profiles (.dcp): the parts the program uses, read from the
// file's first IFD, and the profile's rendering baked into a 3D table from
// sRGB-encoded to sRGB-encoded colour.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"
#include "codecs/lut.h"

namespace quenlory {

struct DcpProfile {
  using Matrix = std::array<double, 9>;  // row-major
  using Dims = std::array<uint64_t, 3>;  // hue, saturation and value divisions

  std::string unique_camera_model;
  std::string profile_name = "Camera profile";
  std::optional<Matrix> color_matrix1;    // XYZ to camera
  std::optional<Matrix> forward_matrix1;  // white-balanced camera to XYZ (D50)
  std::optional<Dims> hue_sat_dims;
  std::optional<std::vector<float>> hue_sat_data;
  std::optional<Dims> look_dims;
  std::optional<std::vector<float>> look_data;
  std::optional<std::vector<std::pair<float, float>>> tone_curve;

  static CodecResult<DcpProfile> parse(std::span<const uint8_t> data);
  // Reads the file whole; an unnamed profile takes the file's stem.
  static CodecResult<DcpProfile> from_file(const std::filesystem::path& path);
  // A lattice of clamp(n, 2, 65) points per axis; never fails.
  CubeLut to_lut(uint32_t n) const;
};

namespace dcp {

// One hue/saturation table (value-major, then hue, then saturation; three
// floats an entry: hue shift in degrees, saturation and value scales)
// applied to a colour; tables too small for their dimensions change nothing.
std::array<double, 3> apply_hsv_table(std::array<double, 3> rgb, DcpProfile::Dims dims,
                                      std::span<const float> table);
// The profile at the path baked at 17 points per axis.
CodecResult<CubeLut> load_dcp_lut(const std::filesystem::path& path);

}  // namespace dcp

}  // namespace quenlory
