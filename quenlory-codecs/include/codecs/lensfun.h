// The lens-correction table compiled into the program and the matching of a
// photo's camera and lens texts against it, giving the lens tool's distortion
// and vignetting amounts.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlory::lensfun {

using LensRow = std::vector<double>;

struct LensEntry {
  std::string maker;
  std::string model;
  std::vector<LensRow> distortion;  // [focal, a, b, c] of the ptlens model
  std::vector<LensRow> vignetting;  // [focal, f-number, k1, k2, k3] of the pa model
};

struct LensMatch {
  std::optional<double> aperture;  // the photo's, when one above 0 was given
  std::string maker;
  std::string model;
  double distortion = 0;  // slider amounts, whole numbers from -100 to 100
  double vignetting = 0;
  double focal = 0;  // where the amounts were taken, in mm
};

// The best entry for the photo, or none.
std::optional<LensMatch> match_lens_profile(std::string_view camera, std::string_view lens,
                                            std::optional<double> focal,
                                            std::optional<double> aperture);
// Lower-cased, numbers split from their units, only [a-z0-9+-./] kept,
// single spaces between words.
std::string norm(std::string_view text);
// The words of norm(text) split at anything but [a-z0-9-.], without "f",
// "mm", "lens" and "compatibles".
std::vector<std::string> tokens(std::string_view text);
// The three columns after the key column, interpolated at x over the rows
// sorted by that column; the nearest end outside their range.
std::array<double, 3> lerp_by(std::span<const LensRow> rows, size_t key, double x);

// The table as parsed from a JSON text in the table's schema; empty when the
// text does not parse or has no "lenses" array.
std::vector<LensEntry> parse_lens_table(std::string_view json);
// The compiled-in table, parsed once on first use.
const std::vector<LensEntry>& lens_table();
// The same match over another table.
std::optional<LensMatch> match_in(std::span<const LensEntry> table, std::string_view camera,
                                  std::string_view lens, std::optional<double> focal,
                                  std::optional<double> aperture);

}  // namespace quenlory::lensfun
