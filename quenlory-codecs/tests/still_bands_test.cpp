/*
 * Checks that decoding a picture in bands hands over the same floats as still::decode_still does
 * in one piece. A BandSink is a pair of callbacks: the first gets the size and may decline, the
 * second gets rows of RGBA floats and may stop the decode. Two sinks serve the tests: collecting
 * appends bands and notes whether they came in order, placing copies them to their rows under a
 * lock. The result is Done, Stopped or NotPlain, the last being a success that leaves the picture
 * to the whole decode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "codecs/export.h"
#include "codecs/still.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;
using testing::run;

// What the collecting sink has seen. It has no lock, so it suits pictures whose bands come one
// after another; those decoded in parts need Placed.
struct Collected {
  bool started = false;
  uint32_t width = 0, height = 0;
  std::vector<float> rgba;
  size_t bands = 0;
  bool in_order = true;
};

// A sink that keeps every band, declining or stopping where asked.
still::BandSink collecting(Collected& c, bool accept = true, size_t stop_after = SIZE_MAX) {
  // The callbacks hold a reference to c, so the Collected must outlive the decode. The size is
  // noted even when the sink then declines.
  return {[&c, accept](uint32_t w, uint32_t h) {
            c.started = true;
            c.width = w;
            c.height = h;
            return accept;
          },
          [&c, stop_after](uint32_t y0, uint32_t rows, std::span<const float> rgba) {
            // A band is in order when it starts where the gathered floats end: at width 50, a band
            // from row 16 needs 16 * 50 * 4 = 3200 floats already there. This has to be tested
            // before the insert changes the size.
            c.in_order = c.in_order && y0 * c.width * 4 == c.rgba.size() && rows > 0 &&
                         rgba.size() == size_t(rows) * c.width * 4;
            c.rgba.insert(c.rgba.end(), rgba.begin(), rgba.end());
            // The band that reaches stop_after is still kept; with 1 the first band is stored and
            // the decode then told to stop.
            return ++c.bands < stop_after;
          }};
}

// A sink that puts every band in its place, whichever part and thread it
// comes from, and counts the rows it was given.
struct Placed {
  std::mutex mutex;
  uint32_t width = 0, rows = 0;
  std::vector<float> rgba;
};

// Unlike in collecting, stop_after counts rows here, not bands. The callbacks refer to p, which
// must outlive the decode.
still::BandSink placing(Placed& p, size_t stop_after = SIZE_MAX) {
  return {[&p](uint32_t w, uint32_t h) {
            p.width = w;
            // The buffer is full size before a band arrives, so bands can land in any order. Rows
            // that are not delivered keep -1 and fail the comparison with the whole decode.
            p.rgba.assign(size_t(w) * h * 4, -1.0f);
            return true;
          },
          [&p, stop_after](uint32_t y0, uint32_t rows, std::span<const float> rgba) {
            // Parts may call from several threads at once. The lock keeps the row count right and
            // the answer based on it consistent.
            std::lock_guard lock(p.mutex);
            std::copy(rgba.begin(), rgba.end(), p.rgba.begin() + size_t(y0) * p.width * 4);
            p.rows += rows;
            return p.rows < stop_after;
          }};
}

TEST(StillBands, PlainJpegsGiveTheWholeDecodeBandByBand) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {
      {"rgb.jpg", "-size 301x157 plasma:fractal -seed 3"},
      {"sub.jpg", "-size 200x130 plasma:fractal -seed 4 -sampling-factor 2x2"},
      {"grey.jpg", "-size 97x200 gradient:white-black -colorspace Gray"},
      {"row.jpg", "-size 64x1 gradient:red-blue"},
      // Over a megabyte: the file is read in more than one piece.
      {"noise.jpg", "-size 1200x900 -seed 2 plasma:fractal -seed 2 -attenuate 2 +noise Gaussian"},
  };
  for (const Case& c : cases) {
    run(std::string("convert ") + c.options + " -quality 90 " + q(dir / c.name));
    Collected got;
    auto done = still::decode_plain_jpeg(dir / c.name, collecting(got));
    ASSERT_TRUE(done.ok()) << c.name << ": " << done.error().text();
    EXPECT_EQ(*done, still::BandDecode::Done) << c.name;
    auto whole = still::decode_still(dir / c.name);
    ASSERT_TRUE(whole.ok()) << c.name;
    EXPECT_EQ(got.width, whole->width) << c.name;
    EXPECT_EQ(got.height, whole->height) << c.name;
    EXPECT_TRUE(got.in_order) << c.name;
    // The lengths must match before memcmp, which would otherwise read past the shorter buffer.
    // The factor 4 there is the size of a float in bytes.
    ASSERT_EQ(got.rgba.size(), whole->pixels.size()) << c.name;
    EXPECT_EQ(std::memcmp(got.rgba.data(), whole->pixels.data(), got.rgba.size() * 4), 0) << c.name;
  }
}

// HEIC and AVIF pictures without a profile, 8-bit and deep, with alpha, hand
// over the floats of their whole decode; one with a profile is left to it.
TEST(StillBands, PlainHeicAndAvifPicturesGiveTheWholeDecodeBandByBand) {
  testing::TempDir dir;
  struct Case {
    const char* picture;
    const char* name;
  } cases[] = {
      {"-size 333x201 plasma:fractal -depth 8", "a.heic"},
      {"-size 96x130 plasma:fractal -alpha set -channel A -fx 'i/w' -depth 16", "a.heic"},
      {"-size 150x70 plasma:fractal -depth 8", "a.avif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const auto file = dir / c.name;
    // The picture goes through a PNG, which heif-enc takes as input; -b 10 asks for ten bits where
    // the source is deeper than eight.
    run("convert -seed 5 " + std::string(c.picture) + " " + q(dir / "a.png") +
        " && heif-enc -q 80 -b 10 -o " + q(file) + " " + q(dir / "a.png"));
    Collected got;
    auto done = still::decode_plain(file, collecting(got));
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(*done, still::BandDecode::Done);
    auto whole = still::decode_still(file);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(got.width, whole->width);
    EXPECT_EQ(got.height, whole->height);
    EXPECT_TRUE(got.in_order);
    EXPECT_TRUE(got.rgba == whole->pixels);
  }
  // The loop wrote a.heic twice, so this is the second picture, 96 x 130 with alpha.
  Collected stopped;
  auto done = still::decode_plain(dir / "a.heic", collecting(stopped, true, 1));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, still::BandDecode::Stopped);
  EXPECT_EQ(stopped.bands, 1u);

  // An embedded sRGB profile counts as a profile too: the test is whether one is there, not
  // whether it would change the colours.
  testing::write_bytes(dir / "srgb.icc", *exporter::icc_profile(ExportSpace::Srgb));
  run("convert -size 40x30 xc:'rgb(200,100,50)' -profile " + q(dir / "srgb.icc") + " " +
      q(dir / "profile.png") + " && heif-enc -q 80 -o " + q(dir / "profile.heic") + " " +
      q(dir / "profile.png"));
  Collected left;
  done = still::decode_plain(dir / "profile.heic", collecting(left));
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(*done, still::BandDecode::NotPlain);
  // The first callback must not run before the picture is known to be plain, so a caller has
  // nothing to undo when it falls back to the whole decode.
  EXPECT_FALSE(left.started);
}

TEST(StillBands, OtherPicturesAreLeftToTheWholeDecode) {
  testing::TempDir dir;
  testing::write_bytes(dir / "srgb.icc", *exporter::icc_profile(ExportSpace::Srgb));
  const std::string src = "-size 40x30 xc:'rgb(200,100,50)' ";
  struct Case {
    const char* name;
    std::string command;
  } cases[] = {
      {"profile.jpg", "convert " + src + "-profile " + q(dir / "srgb.icc")},
      {"turned.jpg", "convert " + src + q(dir / "turned.jpg") +
                         " && exiftool -q -overwrite_original -n -Orientation=6"},
      {"cmyk.jpg", "convert " + src + "-colorspace CMYK"},
      {"a.png", "convert " + src},
      {"a.tif", "convert " + src},
  };
  for (const Case& c : cases) {
    // The file name is added to the end of each command. For turned.jpg convert has its output
    // already, and the added name is the file exiftool edits.
    run(c.command + " " + q(dir / c.name));
    Collected got;
    auto done = still::decode_plain_jpeg(dir / c.name, collecting(got));
    ASSERT_TRUE(done.ok()) << c.name << ": " << done.error().text();
    EXPECT_EQ(*done, still::BandDecode::NotPlain) << c.name;
    EXPECT_FALSE(got.started) << c.name;
    EXPECT_EQ(got.bands, 0u) << c.name;
  }
}

TEST(StillBands, TheSinkDeclinesOrStops) {
  testing::TempDir dir;
  run("convert -size 50x300 gradient:red-blue -quality 90 " + q(dir / "tall.jpg"));
  // Declining the size gives NotPlain, the same answer as for a picture this road cannot take.
  // Refusing a band later gives Stopped.
  Collected declined;
  auto done = still::decode_plain_jpeg(dir / "tall.jpg", collecting(declined, false));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, still::BandDecode::NotPlain);
  EXPECT_EQ(declined.bands, 0u);

  Collected stopped;
  done = still::decode_plain_jpeg(dir / "tall.jpg", collecting(stopped, true, 1));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, still::BandDecode::Stopped);
  EXPECT_EQ(stopped.bands, 1u);
}

TEST(StillBands, BrokenFilesFailAsTheWholeDecodeDoes) {
  testing::TempDir dir;
  run("convert -size 120x80 plasma:fractal -quality 90 " + q(dir / "good.jpg"));
  std::vector<uint8_t> bytes = testing::read_bytes(dir / "good.jpg");
  std::vector<uint8_t> scrambled = bytes;
  // Bytes 0 to 19 stay, the start marker and the JFIF segment, so the file is still recognised as
  // a JPEG and fails further in.
  for (size_t i = 20; i < scrambled.size(); ++i) scrambled[i] = uint8_t(i * 37);
  testing::write_bytes(dir / "scrambled.jpg", scrambled);
  std::vector<uint8_t> huge = bytes;
  // The frame header's height and width at their largest.
  for (size_t i = 0; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // After FF C0 come two bytes of length and one of precision, which puts the height at 5 and
      // 6 and the width at 7 and 8: 65535 by 65535.
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  testing::write_bytes(dir / "huge.jpg", huge);
  for (const char* name : {"scrambled.jpg", "huge.jpg"}) {
    Collected got;
    auto done = still::decode_plain_jpeg(dir / name, collecting(got));
    auto whole = still::decode_still(dir / name);
    ASSERT_FALSE(whole.ok()) << name;
    ASSERT_FALSE(done.ok()) << name;
    EXPECT_EQ(done.error().text(), whole.error().text()) << name;
  }
  // Cut off inside the scan: read to the file's last byte, as the whole decode reads it.
  testing::write_bytes(dir / "cut.jpg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 700));
  Collected got;
  auto done = still::decode_plain_jpeg(dir / "cut.jpg", collecting(got));
  auto whole = still::decode_still(dir / "cut.jpg");
  ASSERT_TRUE(done.ok() && whole.ok());
  ASSERT_EQ(got.rgba.size(), whole->pixels.size());
  EXPECT_EQ(std::memcmp(got.rgba.data(), whole->pixels.data(), got.rgba.size() * 4), 0);
}

// Tall baseline pictures decode in parts side by side: every row once, the
// same floats as the whole decode, also for a file cut short; a progressive
// one and a stop still behave.
TEST(StillBands, TallJpegsDecodeInPartsAsTheWholeDecode) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {
      {"tall.jpg", "-size 123x1999 plasma:fractal -seed 3"},
      {"sub.jpg", "-size 98x1300 plasma:fractal -seed 4 -sampling-factor 2x2"},
      {"wide.jpg", "-size 130x1100 plasma:fractal -seed 7 -sampling-factor 2x1"},
      {"grey.jpg", "-size 77x1100 plasma:fractal -seed 5 -colorspace Gray"},
      {"progressive.jpg", "-size 90x1200 plasma:fractal -seed 6 -interlace JPEG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(std::string("convert ") + c.options + " -quality 90 " + q(dir / c.name));
    std::vector<uint8_t> bytes = testing::read_bytes(dir / c.name);
    // Two thirds of the file, so the later parts of the picture have little or no data behind
    // them.
    bytes.resize(bytes.size() * 2 / 3);
    testing::write_bytes(dir / (std::string("cut-") + c.name), bytes);
    for (const std::string& name : {std::string(c.name), std::string("cut-") + c.name}) {
      Placed got;
      auto done = still::decode_plain_jpeg(dir / name, placing(got));
      auto whole = still::decode_still(dir / name);
      // A cut file may decode or fail, depending on its kind. What counts is that both roads
      // agree, down to the error text.
      ASSERT_EQ(done.ok(), whole.ok()) << name;
      if (!whole.ok()) {
        EXPECT_EQ(done.error().text(), whole.error().text()) << name;
        continue;
      }
      EXPECT_EQ(*done, still::BandDecode::Done) << name;
      // The sum of delivered rows: with the equal pixels below it shows that no row was missed and
      // none was sent twice.
      EXPECT_EQ(got.rows, whole->height) << name;
      EXPECT_TRUE(got.rgba == whole->pixels) << name;
    }
  }
  Placed stopped;
  auto done = still::decode_plain_jpeg(dir / "tall.jpg", placing(stopped, 1));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, still::BandDecode::Stopped);
  // Other parts may hand over bands before they learn of the stop, so the exact number of rows is
  // open; it just has to fall short of the whole picture.
  EXPECT_LT(stopped.rows, 1999u);
}

}  // namespace
}  // namespace quenlory
