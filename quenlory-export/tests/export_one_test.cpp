// Export sizes of pictures and video frames, and the per-photo Exif choices
// read back by exiftool.
#include "export/export_one.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "codecs/gainmap.h"
#include "codecs/still.h"
#include "export/export_photo_options.h"
#include "export/photo_meta.h"
#include "export/video_export.h"
#include "gpu/switches.h"

namespace fs = std::filesystem;
using quenlory::ExportOptions;
using quenlory::ExportSpace;
using quenlory::Geometry;
using quenlory::Photo;

namespace {

// The crop holds left, top, width and height as fractions of the picture; quarter counts quarter
// turns.
Geometry geometry(std::array<float, 4> crop, uint8_t quarter) {
  Geometry g;
  g.crop = crop;
  g.quarter = quarter;
  return g;
}

// The process id keeps parallel runs apart, and the destructor removes the folder even when an
// ASSERT ends the test early.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name)
      : dir(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
};

// Stream buffer iterators copy the bytes as they are; formatted reading would skip whitespace
// bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// exiftool reads the bare block from a temporary file. The doubled -s prints lines as "TagName:
// value" without padding, which is the form the searches below expect.
std::string exif_tags(const std::vector<uint8_t>& block) {
  fs::path file =
      fs::temp_directory_path() / ("export-exif-" + std::to_string(::getpid()) + ".exif");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(block.data()),
             static_cast<std::streamsize>(block.size()));
  std::string out;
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
  // Half of 6000 is 3000 and the full height stays 4000. One or three quarter turns swap the
  // sides; two turns leave them, as in the fourth line.
  EXPECT_EQ(output_size(6000, 4000, geometry({0.25f, 0, 0.5f, 1}, 0)), Size(3000, 4000));
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 1, 1}, 1)), Size(4000, 6000));
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 1, 1}, 3)), Size(4000, 6000));
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 0.5f, 0.5f}, 2)), Size(3000, 2000));
  // 6000 x 0.00001 is 0.06 and would round to 0, so the side is held at one pixel.
  EXPECT_EQ(output_size(6000, 4000, geometry({0, 0, 0.00001f, 1}, 0)), Size(1, 4000));
  EXPECT_EQ(output_size(5, 3, geometry({0, 0, 0.5f, 0.5f}, 0)), Size(3, 2));  // halves round up
}

TEST(ExportOne, VideoFramesFitTheLimitWithEvenSides) {
  using quenlory::video_ui::frame_size;
  using Size = std::pair<uint32_t, uint32_t>;
  // Without a limit the long side still stops at 3840: 6000 x 3000 shrinks by 0.64 to 3840 x 1920.
  // A limit of 5000 does not lift that cap.
  EXPECT_EQ(frame_size(6000, 3000, std::nullopt), Size(3840, 1920));
  EXPECT_EQ(frame_size(6000, 3000, 1000u), Size(1000, 500));
  EXPECT_EQ(frame_size(6000, 3000, 5000u), Size(3840, 1920));
  // A limit of 0 acts like no limit, so a frame below the cap keeps its size.
  EXPECT_EQ(frame_size(1920, 1080, 0u), Size(1920, 1080));
  // Odd sides drop to the even number below, here 641 to 640 and 481 to 480.
  EXPECT_EQ(frame_size(641, 481, std::nullopt), Size(640, 480));
  // A quarter of 10 is 2.5, which becomes 2.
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

  // Default options keep the metadata, so camera settings and the capture date have to be in the
  // block.
  ExportOptions all;
  std::string tags = exif_tags(quenlory::export_opts_ui::for_photo(all, photo).exif);
  EXPECT_NE(tags.find("ISO: 400"), std::string::npos) << tags;
  EXPECT_NE(tags.find("DateTimeOriginal"), std::string::npos) << tags;
  EXPECT_NE(tags.find("ColorSpace: sRGB"), std::string::npos) << tags;

  ExportOptions rights;
  rights.copyright_only = true;
  // Exif has a ColorSpace value for sRGB but none for Adobe RGB, so the tag reads Uncalibrated. It
  // is written even when only the rights are kept, since it describes the pixels.
  rights.space = ExportSpace::AdobeRgb;
  tags = exif_tags(quenlory::export_opts_ui::for_photo(rights, photo).exif);
  EXPECT_NE(tags.find("Artist: Ana Lind"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Copyright: (c) Ana Lind"), std::string::npos) << tags;
  EXPECT_NE(tags.find("ColorSpace: Uncalibrated"), std::string::npos) << tags;
  for (const char* gone : {"ISO", "FNumber", "ExposureTime", "DateTimeOriginal", "Model"})
    EXPECT_EQ(tags.find(gone), std::string::npos) << gone << "\n" << tags;

  ExportOptions nothing;
  nothing.keep_metadata = false;
  // The block is filled beforehand to show that for_photo clears old bytes instead of passing them
  // on.
  nothing.exif = {1, 2, 3};
  EXPECT_TRUE(quenlory::export_opts_ui::for_photo(nothing, photo).exif.empty());
}

TEST(ExportOne, GainMapOnlyForSceneReferredJpegAndCancelLeavesNothing) {
  Folder f("export-one");
  // The floating-point TIFF is the scene-referred source; the PNG is the ordinary one.
  const fs::path hdr = f.dir / "float.tif", plain = f.dir / "plain.png";
  // ImageMagick reports the float TIFF's predictor tag as an error but writes the file.
  (void)std::system(
      ("convert -size 48x32 gradient:black-white -define quantum:format=floating-point "
       "-depth 32 '" +
       hdr.string() + "' 2>/dev/null")
          .c_str());
  ASSERT_EQ(std::system(("convert -size 48x32 gradient: '" + plain.string() + "'").c_str()), 0);
  // The convert result above is ignored on purpose, so the file itself is the proof that the
  // source was made.
  ASSERT_TRUE(fs::exists(hdr));
  auto engine = quenlory::Engine::new_headless();
  ASSERT_TRUE(engine) << engine.error().text();
  const auto ai = quenlory::ai::AiRuntime::make(f.dir / "models");
  const quenlory::BuiltinAssets assets;
  const std::atomic<bool> never{false}, cancelled{true};
  ExportOptions options;
  // The gain map is asked for in both cases, so the difference in the results comes from the
  // source alone.
  options.hdr_gain_map = true;
  quenlory::Recipe recipe;

  struct Case {
    fs::path source;
    std::optional<uint8_t> enlarge;
    bool has_gain_map;
  };
  for (const Case& c : {Case{hdr, std::nullopt, true}, Case{plain, std::nullopt, false}}) {
    options.ai_enlarge = c.enlarge;
    // The stem goes into the name, so the first case writes out-float.jpg, which the packet check
    // below opens again.
    fs::path out = f.dir / ("out-" + c.source.stem().string() + ".jpg");
    auto done = quenlory::export_queue::export_one(engine.value(), c.source, recipe, out, options,
                                                   ai, assets, false, never);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(quenlory::gainmap::split_gain_map(read_file(out)).has_value(), c.has_gain_map)
        << c.source;
  }

  // The gain-map writer takes the packet, so the gain map survives it.
  const fs::path gm = f.dir / "out-float.jpg";
  // Embedding rewrites a finished JPEG. Both the gain map and the new rating must be readable
  // afterwards, so a writer that drops the extra image would fail here.
  quenlory::photo_meta::embed_into_export(
      gm, quenlory::photo_meta::wrap_packet(
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/"
              "02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://"
              "ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>"));
  EXPECT_TRUE(quenlory::gainmap::split_gain_map(read_file(gm)));
  FILE* p = ::popen(("exiftool -s3 -XMP-xmp:Rating '" + gm.string() + "'").c_str(), "r");
  char rating[16] = {};
  ASSERT_TRUE(std::fgets(rating, sizeof rating, p));
  ::pclose(p);
  EXPECT_STREQ(rating, "3\n");

  fs::path out = f.dir / "cancelled.jpg";
  // The cancel flag is already set before the call, so the export has to notice it on its own way
  // through.
  auto stopped = quenlory::export_queue::export_one(engine.value(), hdr, recipe, out, options, ai,
                                                    assets, false, cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Cancelled");
  // Uses the same output path as the cancelled export, so the single check at the end covers both
  // failures.
  auto gone = quenlory::export_queue::export_one(engine.value(), f.dir / "moved.jpg", recipe, out,
                                                 options, ai, assets, false, never);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "The original file is missing. It may have been moved or deleted.");
  EXPECT_FALSE(fs::exists(out));
}

TEST(ExportOne, BandRoadWritesWhatTheWholeDecodeWrites) {
  Folder f("export-bands");
  const fs::path jpg = f.dir / "plain.jpg", heic = f.dir / "plain.heic";
  ASSERT_EQ(std::system(("convert -size 300x200 plasma:fractal -seed 5 -quality 90 '" +
                         jpg.string() + "' && heif-enc -q 80 -o '" + heic.string() + "' '" +
                         jpg.string() + "' >/dev/null")
                            .c_str()),
            0);
  const auto ai = quenlory::ai::AiRuntime::make(f.dir / "models");
  const quenlory::BuiltinAssets assets;
  const std::atomic<bool> never{false};
  const ExportOptions options;
  quenlory::Recipe recipe;
  // An exposure edit makes both roads render something instead of passing the picture through
  // unchanged.
  recipe.edits.push_back(quenlory::Edit::make("light", quenlory::ParamMap{{"exposure", 0.4}}));

  // Uncapped, the band road uploads as it decodes; under a cap it hands over
  // to the whole decode, which shrinks the picture on upload.
  for (const fs::path& src : {jpg, heic})
    for (uint32_t cap : {0u, 128u}) {
      // The cap has to be set before the engine is created in each round. 0 stands for no cap.
      quenlory::gpu::switches::set_max_texture_dimension(cap);
      auto engine = quenlory::Engine::new_headless();
      ASSERT_TRUE(engine) << engine.error().text();
      // Source type and cap go into the file names and the trace, so the four rounds do not
      // overwrite each other and a failure names its round.
      const std::string tag = src.extension().string() + std::to_string(cap);
      SCOPED_TRACE(tag);
      const fs::path banded = f.dir / ("banded" + tag + ".jpg"),
                     whole = f.dir / ("whole" + tag + ".jpg");
      // No decode is passed in, so export_one picks the road itself.
      auto done = quenlory::export_queue::export_one(engine.value(), src, recipe, banded, options,
                                                     ai, assets, false, never);
      ASSERT_TRUE(done) << done.error();
      // A SourceDecode made with false forces the whole decode, which gives the reference picture
      // for the same engine, recipe and options.
      done = quenlory::export_queue::export_one(
          engine.value(), src, recipe, whole, options, ai, assets, false, never,
          std::make_unique<quenlory::export_queue::SourceDecode>(src, false));
      ASSERT_TRUE(done) << done.error();
      // The same pixels (the profile in the file carries its time of writing).
      auto a = quenlory::still::decode_still(banded), b = quenlory::still::decode_still(whole);
      ASSERT_TRUE(a && b);
      // Under the cap of 128 the 300-pixel width shrinks to 128; uncapped it stays 300. Without
      // this check, two equal pictures of the wrong size would pass.
      EXPECT_EQ(a->width, cap ? 128u : 300u);
      EXPECT_EQ(a->width, b->width);
      EXPECT_TRUE(a->pixels == b->pixels);
    }
  // The switch is global and would otherwise carry the last cap of 128 into engines made by later
  // tests.
  quenlory::gpu::switches::reset();
}

TEST(ExportOne, BandSizeComesBeforeTheRowsOnlyOnTheBandRoad) {
  Folder f("export-band-size");
  const fs::path jpg = f.dir / "plain.jpg", png = f.dir / "deep.png";
  ASSERT_EQ(
      std::system(("convert -size 300x200 plasma:fractal -seed 5 -quality 90 '" + jpg.string() +
                   "' && convert -size 30x20 xc:gray -depth 16 '" + png.string() + "'")
                      .c_str()),
      0);
  using quenlory::export_queue::SourceDecode;
  SourceDecode bands(jpg, true);
  // The size is known before any engine exists, so it can be used while the rows are still being
  // decoded.
  EXPECT_EQ(bands.band_size(), (std::pair<uint32_t, uint32_t>{300, 200}));
  auto engine = quenlory::Engine::new_headless();
  ASSERT_TRUE(engine) << engine.error().text();
  auto taken = bands.take(engine.value());
  ASSERT_TRUE(taken) << taken.error();
  // On the band road take() hands over a picture that is already uploaded to the engine it was
  // given.
  EXPECT_TRUE(taken->uploaded.has_value());
  // The whole decode: asked for, or a picture the band road does not take.
  EXPECT_EQ(SourceDecode(jpg, false).band_size(), std::nullopt);
  // A 16-bit PNG does not go by bands even when they are asked for, so no early size is offered.
  EXPECT_EQ(SourceDecode(png, true).band_size(), std::nullopt);
  // A missing file gives no size here instead of an error.
  EXPECT_EQ(SourceDecode(f.dir / "missing.jpg", true).band_size(), std::nullopt);
}
