// A RAW photo whose recipe names a camera profile exports through the
// profile's lattice in place of the built-in look; a broken profile keeps the
// built-in look and the export still succeeds.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "codecs/still.h"
#include "export/export_one.h"

namespace fs = std::filesystem;

namespace {

// A small RGGB CFA DNG written with libtiff: a sensor ramp across, one
// colour matrix and an as-shot neutral.
void write_cfa_dng(const fs::path& path, uint32_t w, uint32_t h) {
  // The ASSERT macros below end the function with a bare return, so the helper has to return void,
  // and a failure here ends only the helper.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  // The pattern codes are 0 red, 1 green and 2 blue, read row by row over the 2 x 2 cell.
  const uint8_t version[4] = {1, 4, 0, 0}, pattern[4] = {0, 1, 1, 2};
  const uint16_t dim[2] = {2, 2};
  const float neutral[3] = {0.5f, 1.0f, 0.8f};
  const float matrix[9] = {0.8f, -0.2f, 0.0f, -0.5f, 1.4f, 0.1f, -0.1f, 0.3f, 0.6f};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_MAKE, "Quenlory");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test Body");
  // libtiff takes the repeat size as a fixed pair without a count, while the pattern, the matrix
  // and the neutral are passed with theirs.
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quenlory Test Body");
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  std::vector<uint16_t> row(w);
  for (uint32_t y = 0; y < h; ++y) {
    // At 48 pixels the last sample is 2000 + 47 * 1000 = 49000. From the 65th pixel on the sum
    // would pass 65535 and the ramp would wrap.
    for (uint32_t x = 0; x < w; ++x) row[x] = uint16_t(2000 + 1000 * x);
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  // Closing writes the directory that holds the tags; without it the file could not be read back.
  TIFFClose(tif);
}

TEST(ExportProfile, RawExportsThroughTheChosenCameraProfile) {
  const fs::path dir = fs::temp_directory_path() / ("export-profile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path raw = dir / "shot.dng";
  write_cfa_dng(raw, 48, 32);  // the RAW reader wants 22 pixels a side
  const fs::path good = dir / "Canon EOS 100D.dcp", bad = dir / "bad.dcp";
  // The good profile is taken from the machine the test runs on. copy_file throws when the source
  // is absent, which fails the test here.
  fs::copy_file("/usr/share/rawtherapee/dcpprofiles/Canon EOS 100D.dcp", good);
  {
    // Four bytes with nothing behind them, so there is no lattice to load.
    std::FILE* b = std::fopen(bad.c_str(), "wb");
    std::fputs("IIRC", b);
    std::fclose(b);
  }

  auto engine = quenlory::Engine::new_headless();
  ASSERT_TRUE(engine) << engine.error().text();
  const auto ai = quenlory::ai::AiRuntime::make(dir / "models");
  quenlory::BuiltinAssets assets;
  // Both files are offered to the export; the recipe then picks one by its path text.
  assets.chosen_profiles = {good, bad};
  const std::atomic<bool> never{false};
  quenlory::ExportOptions options;
  // PNG is lossless, so the pixel comparisons below see the render and not the coder.
  options.format = quenlory::ExportFormat::Png;
  // A fresh recipe per call leaves the profile as the one difference between the three exports. A
  // picture that cannot be decoded gives an empty list, which the size checks catch before the
  // loop indexes it.
  auto export_with = [&](std::optional<fs::path> profile, const std::string& name) {
    quenlory::Recipe recipe;
    if (profile) recipe.profileAsset = profile->string();
    const fs::path out = dir / name;
    auto done = quenlory::export_queue::export_one(engine.value(), raw, recipe, out, options, ai,
                                                   assets, false, never);
    EXPECT_TRUE(done) << name << ": " << (done ? "" : done.error());
    auto pic = quenlory::still::decode_still(out);
    EXPECT_TRUE(pic.ok());
    return pic.ok() ? pic->pixels : std::vector<float>{};
  };
  const auto builtin = export_with(std::nullopt, "builtin.png");
  const auto profiled = export_with(good, "profiled.png");
  const auto broken = export_with(bad, "broken.png");
  ASSERT_EQ(builtin.size(), profiled.size());
  ASSERT_EQ(builtin.size(), broken.size());
  double moved = 0;
  for (size_t i = 0; i < builtin.size(); ++i) {
    moved += std::fabs(profiled[i] - builtin[i]);
    EXPECT_EQ(broken[i], builtin[i]) << i;
  }
  // The mean change per value has to pass the limit: a shift of 0.01 in half the values and none
  // in the rest comes to 0.005, which is not enough.
  EXPECT_GT(moved / double(builtin.size()), 0.005);
  fs::remove_all(dir);
}

}  // namespace
