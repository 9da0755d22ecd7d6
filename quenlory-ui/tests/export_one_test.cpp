// Export sizes of pictures and video frames, and the per-photo Exif choices
// read back by exiftool.
#include "ui/export_one.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/export_photo_options.h"
#include "ui/video_export.h"

namespace fs = std::filesystem;
using quenlory::ExportOptions;
using quenlory::ExportSpace;
using quenlory::Geometry;
using quenlory::Photo;

namespace {

// Checks the sizes an export will have and the Exif block it carries. The size tests call plain
// functions with numbers that can be worked out by hand. The Exif test lets for_photo() make a
// block from the options and a photo, and exif_tags() writes it to a temporary file for exiftool
// to read, so an outside reader judges the bytes.
Geometry geometry(std::array<float, 4> crop, uint8_t quarter) {
  Geometry g;
  g.crop = crop;
  g.quarter = quarter;
  return g;
}

std::string exif_tags(const std::vector<uint8_t>& block) {
  fs::path file =
      fs::temp_directory_path() / ("export-exif-" + std::to_string(::getpid()) + ".exif");
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // exiftool opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(block.data()),
             static_cast<std::streamsize>(block.size()));
  std::string out;
  // With -s twice exiftool prints "Name: value" without padding, the form the tests search for.
  // Its errors are joined in, so a failed check prints them too.
  FILE* p = ::popen(("exiftool -s -s -EXIF:all '" + file.string() + "' 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  fs::remove(file);
  return out;
}

}  // namespace

TEST(ExportOne, OutputSizeSwapsForOddQuarterTurnsAndKeepsOnePixel) {
  using quenlory::export_queue::output_size;
  using Size = std::pair<uint32_t, uint32_t>;
  // The crop is x, y, width, height: half of 6000 and the full 4000.
  EXPECT_EQ(output_size(6000, 4000, geometry({0.25f, 0, 0.5f, 1}, 0)), Size(3000, 4000));
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 1, 1}, 1)), Size(4000, 6000));
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 1, 1}, 3)), Size(4000, 6000));
  // Two quarter turns leave the sides as they are; just the crop halves them.
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 0.5f, 0.5f}, 2)), Size(3000, 2000));
  // 6000 * 0.00001 is 0.06, which would round to 0, so the width is held at 1.
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 0.00001f, 1}, 0)), Size(1, 4000));
  EXPECT_EQ(output_size(5, 3, geometry({0, 0, 0.5f, 0.5f}, 0)), Size(3, 2));  // halves round up
}

TEST(ExportOne, VideoFramesFitTheLimitWithEvenSides) {
  using quenlory::video_ui::frame_size;
  using Size = std::pair<uint32_t, uint32_t>;
  // Without a limit the longer side still stops at 3840, and the shorter one follows: 3000 * 3840
  // / 6000 = 1920.
  EXPECT_EQ(frame_size(6000, 3000, std::nullopt), Size(3840, 1920));
  EXPECT_EQ(frame_size(6000, 3000, 1000u), Size(1000, 500));
  // A larger limit cannot raise that ceiling.
  EXPECT_EQ(frame_size(6000, 3000, 5000u), Size(3840, 1920));
  // Zero means no limit of the user's own.
  EXPECT_EQ(frame_size(1920, 1080, 0u), Size(1920, 1080));
  EXPECT_EQ(frame_size(641, 481, std::nullopt), Size(640, 480));
  // 10 / 4 is 2.5, which comes down to the even number 2.
  EXPECT_EQ(frame_size(4000, 10, 1000u), Size(1000, 2));
}

TEST(ExportOne, PhotoOptionsKeepEverythingCopyrightOrNothing) {
  Photo photo;
  photo.camera = "Fujifilm X-T5";
  photo.iso = 400;
  photo.aperture = 2.8;
  photo.shutter = 1.0 / 250;
  photo.taken_at = int64_t{1700000000000};
  photo.title = "Harbour dawn";
  photo.creator = "Ana Lind";
  photo.copyright = "(c) Ana Lind";

  ExportOptions all;
  std::string tags = exif_tags(quenlory::export_opts_ui::for_photo(all, photo).exif);
  EXPECT_NE(tags.find("ISO: 400"), std::string::npos) << tags;
  EXPECT_NE(tags.find("DateTimeOriginal"), std::string::npos) << tags;
  EXPECT_NE(tags.find("ColorSpace: sRGB"), std::string::npos) << tags;

  ExportOptions rights;
  rights.copyright_only = true;
  // Exif has a ColorSpace value for sRGB; Adobe RGB is written as Uncalibrated.
  rights.space = ExportSpace::AdobeRgb;
  tags = exif_tags(quenlory::export_opts_ui::for_photo(rights, photo).exif);
  EXPECT_NE(tags.find("Artist: Ana Lind"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Copyright: (c) Ana Lind"), std::string::npos) << tags;
  EXPECT_NE(tags.find("ColorSpace: Uncalibrated"), std::string::npos) << tags;
  // Most of these come from fields filled in above, so their absence shows that they were held
  // back.
  for (const char* gone : {"ISO", "FNumber", "ExposureTime", "DateTimeOriginal", "Model"})
    EXPECT_EQ(tags.find(gone), std::string::npos) << gone << "\n" << tags;

  ExportOptions nothing;
  nothing.keep_metadata = false;
  // A leftover block, to show that it is cleared and not passed on.
  nothing.exif = {1, 2, 3};
  EXPECT_TRUE(quenlory::export_opts_ui::for_photo(nothing, photo).exif.empty());
}
