// Exif block: exact layout of the smallest block, values as exiftool reads them.
#include "codecs/exif_out.h"

#include <gtest/gtest.h>

#include "export_fixture.h"

namespace quenlory::exif_out {
namespace {

using namespace export_testing;

TEST(ExifOut, EmptyPhotoLayout) {
  const auto b = exif_block(Photo{}, false);
  // The header takes 8 bytes and the directory 2 + 3 * 12 + 4 = 42. "Quenlory Vesmire" with its
  // NUL is 17 bytes, padded to 18, so the Exif directory starts at 68. Its single entry needs 2 +
  // 12 + 4 = 18 more: 86.
  ASSERT_EQ(b.size(), 86u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8),
            (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0, 8, 0, 0, 0}));
  EXPECT_EQ(le16(b, 8), 3);              // Orientation, Software, pointer
  EXPECT_EQ(le16(b, 10 + 24), 34665);    // the pointer entry
  EXPECT_EQ(le32(b, 10 + 24 + 8), 68u);  // Exif IFD offset
  EXPECT_EQ(le16(b, 68), 1);             // ColorSpace only
  EXPECT_EQ(le16(b, 70), 40961);
  EXPECT_EQ(le16(b, 78), 1);
  // The flag turns ColorSpace from 1, sRGB, into 65535, uncalibrated.
  EXPECT_EQ(le16(exif_block(Photo{}, true), 78), 65535);
}

TEST(ExifOut, Times) {
  EXPECT_EQ(exif_time(0), "1970:01:01 00:00:00");
  // Times are milliseconds since 1970 in UTC. One before the epoch must round down to the previous
  // second, not towards zero.
  EXPECT_EQ(exif_time(-1), "1969:12:31 23:59:59");
  EXPECT_EQ(exif_time(1700000000000), "2023:11:14 22:13:20");
  EXPECT_EQ(exif_time(951782400000), "2000:02:29 00:00:00");
}

TEST(ExifOut, ReadByExiftool) {
  Folder dir;
  struct Case {
    std::optional<double> shutter, aperture, iso, focal;
    const char* want;  // ExposureTime FNumber ISO FocalLength, numeric
  };
  // Exposures under a second read back as 1/N with N rounded: 1 / 0.3 = 3.33 gives 1/3. ISO is
  // held to 16 bits, so 100000 becomes 65535 and -5 becomes 0. Focal length keeps one decimal. An
  // absent value or a zero shutter leaves the tag out, which exiftool -f prints as a dash.
  const Case cases[] = {
      {0.004, 2.8, 100000, 35, "0.004 2.8 65535 35"},
      {0.3, 8, -5, 23.46, "0.3333333333 8 0 23.5"},
      {1.0, {}, {}, {}, "1 - - -"},
      {2.5, {}, {}, {}, "2.5 - - -"},
      {0, {}, {}, {}, "- - - -"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Photo p;
    p.shutter = c.shutter;
    p.aperture = c.aperture;
    p.iso = c.iso;
    p.focal = c.focal;
    const auto b = exif_block(p, false);
    const std::string path = dir / ("e" + std::to_string(n++) + ".exif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    EXPECT_EQ(
        output_of("exiftool -n -f -s3 -p '$ExposureTime $FNumber $ISO $FocalLength' " + q(path)),
        c.want);
  }
  Photo p;
  // A blank caption gives way to the title as ImageDescription.
  p.caption = " \xc2\xa0 ";  // blanks and a no-break space: empty
  p.title = "Dune";
  p.camera = " Cam ";
  p.creator = "Ann";
  p.copyright = "(c) Ann";
  p.lens = "50mm";
  p.taken_at = 1700000000000;
  const auto b = exif_block(p, false);
  const std::string path = dir / "full.exif";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  EXPECT_EQ(output_of("exiftool -f -s3 -p '$ImageDescription|$Model|$Orientation#|$Software|"
                      "$Artist|$Copyright|$DateTimeOriginal|$ColorSpace#|$LensModel' " +
                      q(path)),
            "Dune|Cam|1|Quenlory Vesmire|Ann|(c) Ann|2023:11:14 22:13:20|1|50mm");
  // ImageDescription "Sea" + NUL: count 4, with ASCII and Unicode spaces trimmed.
  for (const char* caption : {" Sea ", "\xc2\xa0Sea\xe3\x80\x80"}) {
    p.caption = caption;
    // ImageDescription has the lowest tag here, so its entry follows the 8-byte header and the
    // 2-byte count; its own count comes after tag and type.
    EXPECT_EQ(le32(exif_block(p, false), 8 + 2 + 4), 4u) << caption;
  }
}

}  // namespace
}  // namespace quenlory::exif_out
