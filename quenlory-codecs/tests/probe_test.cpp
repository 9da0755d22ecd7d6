/*
 * Checks that capture times, sizes and orientation are read from picture files without fully
 * depending on the machine they run on. ImageMagick makes small pictures, exiftool writes tags
 * into them, and probe_file() or the Exif parser reads them back. Exif times carry no zone here
 * and are taken as UTC, so the time tests repeat under several settings of TZ and expect the same
 * milliseconds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "codecs/exif_in.h"
#include "codecs/probe.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;
using testing::run;

// Runs the body under several machine time zones.
template <typename F>
void in_time_zones(F&& body) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const char* tz : {"UTC", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Kiritimati"}) {
    setenv("TZ", tz, 1);
    // tzset() makes the C library take up the new TZ; without it local time functions might keep
    // using the former zone.
    tzset();
    body(tz);
  }
  // The body is called like a function, so even an ASSERT inside it returns to this point and the
  // zone is put back.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ExifDateTime, FixedRangesTakenAsUtc) {
  // Both date separators and leading spaces are accepted, and a date alone means midnight. Month
  // 13, day 0 and the year 1799 are refused, but the day is not checked against its month, so 31
  // February rolls over.
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"2023:07:14 18:30:05", 1689359405000},
      {"2023-07-14 18:30:05", 1689359405000},
      {"  2023:07:14 18:30:05\0", 1689359405000},
      {"2023:07:14", 1689292800000},
      {"2023:02:31 00:00:00", 1677801600000},  // lands on 3 March
      {"1799:01:01 00:00:00", std::nullopt},
      {"2023:13:01 00:00:00", std::nullopt},
      {"2023:01:00 00:00:00", std::nullopt},
      {"0000:00:00 00:00:00", std::nullopt},
      {"2023:07", std::nullopt},
      {"", std::nullopt},
  };
  in_time_zones([&](const char* tz) {
    for (const Case& c : cases)
      EXPECT_EQ(exif_in::parse_exif_datetime(c.text), c.ms) << c.text << " in " << tz;
  });
}

TEST(ExifBlock, PrefersOriginalAndSurvivesBrokenOffsets) {
  testing::TempDir dir;
  run("convert -size 8x8 xc:gray " + q(dir / "both.jpg"));
  // The copy has to be made before the tags are written, or it would carry DateTimeOriginal as
  // well and never test the fallback to ModifyDate.
  std::filesystem::copy_file(dir / "both.jpg", dir / "modify.jpg");
  run("exiftool -overwrite_original -DateTimeOriginal='2021:05:06 07:08:09' "
      "-ModifyDate='2000:01:01 00:00:00' " +
      q(dir / "both.jpg"));
  run("exiftool -overwrite_original -ModifyDate='2019:12:31 23:59:58' " + q(dir / "modify.jpg"));
  EXPECT_EQ(probe_file(dir / "both.jpg").taken, 1620284889000);
  EXPECT_EQ(probe_file(dir / "modify.jpg").taken, 1577836798000);

  // Every prefix and a byte flipped at every position of a real block: no crash, no read past the
  // end.
  run("exiftool -b -Exif " + q(dir / "both.jpg") + " > " + q(dir / "block.bin"));
  const auto block = testing::read_bytes(dir / "block.bin");
  ASSERT_GT(block.size(), 50u);
  EXPECT_EQ(exif_in::taken_from_exif(block), 1620284889000);
  for (size_t n = 0; n < block.size(); ++n) {
    // Each prefix gets a vector of exactly its own length, so a read past the end leaves the
    // allocation, where a memory checker can notice it.
    std::vector<uint8_t> cut(block.begin(), block.begin() + n);
    (void)exif_in::taken_from_exif(cut);
    std::vector<uint8_t> flipped = block;
    // Flipping all bits of each byte in turn also hits the byte order mark, the counts and the
    // offsets. The results are ignored, since damaged tags may still give a time.
    flipped[n] ^= 0xFF;
    (void)exif_in::taken_from_exif(flipped);
    (void)exif_in::orientation(flipped);
  }
  // A block must open with a known byte order mark, and "XX" is none.
  EXPECT_FALSE(exif_in::taken_from_exif(std::vector<uint8_t>{'X', 'X', 0, 0, 0, 0, 0, 8}));
}

TEST(Probe, StillPicturesReportUprightSizeAndTime) {
  testing::TempDir dir;
  run("convert -size 60x40 xc:gray " + q(dir / "turned.jpg"));
  // The # makes exiftool write the raw number. Orientation 6 is a quarter turn, so the 60 x 40
  // file must report 40 x 60, and orientation 1 because the turn is already accounted for.
  run("exiftool -overwrite_original -Orientation#=6 -DateTimeOriginal='2023:07:14 18:30:05' " +
      q(dir / "turned.jpg"));
  in_time_zones([&](const char* tz) {
    ImportMetadata m = probe_file(dir / "turned.jpg");
    EXPECT_EQ(m.width, 40u) << tz;
    EXPECT_EQ(m.height, 60u) << tz;
    EXPECT_EQ(m.orientation, 1) << tz;
    EXPECT_EQ(m.taken, 1689359405000) << tz;
    EXPECT_TRUE(m.camera.empty());
    EXPECT_FALSE(m.iso.has_value());
  });

  // TIFF: the time comes from the file read as one Exif block.
  run("convert -size 30x20 xc:gray " + q(dir / "a.tif"));
  run("exiftool -overwrite_original -ModifyDate='2022:01:02 03:04:05' " + q(dir / "a.tif"));
  ImportMetadata t = probe_file(dir / "a.tif");
  EXPECT_EQ(t.width, 30u);
  EXPECT_EQ(t.height, 20u);
  EXPECT_EQ(t.taken, 1641092645000);

  // HEIC keeps its Exif in an item of its own.
  run("convert -size 30x20 xc:gray " + q(dir / "t.heic"));
  run("exiftool -overwrite_original -DateTimeOriginal='2023:07:14 18:30:05' " + q(dir / "t.heic"));
  EXPECT_EQ(probe_file(dir / "t.heic").taken, 1689359405000);

  struct Sized {
    const char* name;
  } kinds[] = {{"a.png"}, {"a.webp"}, {"a.gif"}, {"a.bmp"}, {"a.psd"}, {"a.heic"}};
  // Every format goes through the same steps, and the loop also leaves a.psd behind for the
  // content check that follows.
  for (const Sized& k : kinds) {
    run("convert -size 30x20 xc:gray " + q(dir / k.name));
    ImportMetadata m = probe_file(dir / k.name);
    EXPECT_EQ(m.width, 30u) << k.name;
    EXPECT_EQ(m.height, 20u) << k.name;
  }
  // Sniffed by content when the extension lies.
  std::filesystem::copy_file(dir / "a.psd", dir / "psd.bin");
  EXPECT_EQ(probe_file(dir / "psd.bin").width, 30u);

  // A file that cannot be opened gives default metadata and no error, so callers have to look at
  // the zero size.
  ImportMetadata none = probe_file(dir / "missing.jpg");
  EXPECT_EQ(none.width, 0u);
  EXPECT_EQ(none.orientation, 1);
  EXPECT_FALSE(none.taken.has_value());
}

}  // namespace
}  // namespace quenlory
