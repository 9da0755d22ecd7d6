// 3D colour tables from .cube text, laid out as the strip texture the engine
// samples, and the asset folder shipped beside the executable.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory {

// The strip: N slices of N x N texels side by side, one per blue level.
struct LutStrip {
  uint32_t width = 0;         // N * N
  uint32_t height = 0;        // N
  std::vector<float> pixels;  // 4 * N^3 floats, rows from the top
};

struct CubeLut {
  std::string title;
  uint32_t size = 0;  // lattice points per axis, at least 2
  std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
  std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};
  // N^3 entries; (r, g, b) is at r + N g + N^2 b.
  std::vector<std::array<float, 3>> data;

  static CodecResult<CubeLut> parse(std::string_view text);
  LutStrip to_strip_rgba32f() const;
};

using AssetEntry = std::pair<std::string, std::filesystem::path>;  // (name, path)

// The places named assets may come from: the built-in folders' lists, each
// (name, path) sorted by name, the program's AI results folder and the
// files the user chose.
struct BuiltinAssets {
  using List = std::vector<AssetEntry>;
  List skies;
  List overlays;
  List objects;
  List luts;
  std::optional<std::filesystem::path> root;
  std::filesystem::path results_dir;  // gain, patch and object-mask pictures live here
  std::vector<std::filesystem::path> chosen_profiles;  // DCP files picked by the user
  // Gain pictures one export computed for itself, accepted where they lie.
  std::vector<std::filesystem::path> export_results;
  std::vector<std::filesystem::path> chosen_pictures;  // picture files picked by the user
  std::vector<std::filesystem::path> chosen_luts;      // .cube files picked by the user
  std::vector<std::filesystem::path> chosen_skies;     // sky pictures picked by the user

  // The folders to try, in order.
  static std::vector<std::filesystem::path> candidates(
      const std::optional<std::filesystem::path>& preferred,
      const std::optional<std::filesystem::path>& executable);
  // The first candidate with a "luts" or "skies" folder, listed; never fails.
  static BuiltinAssets discover(const std::optional<std::filesystem::path>& preferred);
};

namespace lut {

// Regular files of the folder whose lower-cased extension is one of these,
// sorted by name; an unreadable folder gives an empty list.
std::vector<AssetEntry> scan_dir(const std::filesystem::path& folder,
                                 const std::vector<std::string>& extensions);

}  // namespace lut

}  // namespace quenlory
