// `cli export` end to end through the built executable on catalogs in a
// temporary folder, with fixtures from ImageMagick, exiftool and ffmpeg and
// the results read back by other programs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Drives import, export and print through a shell and judges them by exit status, printed text and
// what other tools read from the files. sh returns a command's status and output as a Ran, and cli
// builds on it with the test's own catalog and models folder. A test puts fixtures into pics,
// imports them so that the first photo gets id 1, may write a recipe into the SQLite file, and
// then exports into out. Nothing but exports goes into out, so counting its entries also finds
// leftovers of failed runs.
struct Ran {
  int status;
  std::string out;
};

// Standard error is merged into the output, so callers can compare error messages. A command that
// a signal ended gives status -1, which no normal exit can return.
Ran sh(const std::string& cmd) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // The loop above has read to the end of the pipe by now, so the command cannot be blocked on a
  // full pipe while pclose waits for it.
  int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// edits and crop are pasted in as they are: edits is a list of JSON objects without its brackets,
// empty for none, and crop is four fractions for left, top, width and height, as in 0.25,0,0.5,1.
std::string recipe(const std::string& edits, const std::string& crop, int quarter) {
  return "{\"version\":2,\"profile\":\"standard\",\"edits\":[" + edits +
         "],\"layers\":[],\"geometry\":{\"crop\":[" + crop +
         "],\"aspect\":\"original\",\"angle\":0,\"quarter\":" + std::to_string(quarter) +
         ",\"flipX\":false,\"flipY\":false,\"vertical\":0,\"horizontal\":0,\"scaleX\":0}}";
}

class CliExport : public ::testing::Test {
 protected:
  fs::path dir, pics, out;

  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("cli-export-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    pics = dir / "pics";
    out = dir / "out";
    fs::create_directories(pics);
    fs::create_directories(out);
  }
  void TearDown() override { fs::remove_all(dir); }

  // env is placed before the executable as NAME=value, so the shell sets it for this one run only.
  Ran cli(const std::string& args, const std::string& env = "") {
    return sh(env + " " + std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
              q(dir / "catalog.sqlite") + " --models " + q(dir / "models") + " cli " + args);
  }
  void import() { ASSERT_EQ(cli("import " + q(pics)).status, 0); }
  // The row is replaced whole, so one test can set several recipes in turn. The JSON must hold no
  // single quote, as it is pasted into an SQL string.
  void set_recipe(int id, const std::string& json) {
    {
      // The stream has to be closed before sqlite3 reads the file, which the end of this block
      // does.
      std::ofstream sql(dir / "recipe.sql");
      sql << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (" << id << ", '" << json << "');";
    }
    ASSERT_EQ(sh("sqlite3 " + q(dir / "catalog.sqlite") + " < " + q(dir / "recipe.sql")).status, 0);
  }
  std::string size_of(const fs::path& p) {
    return sh("identify -format %wx%h " + q(p) + " 2>/dev/null").out;
  }
  std::string pixel(const fs::path& p) {
    // Channels run from 0 to 1, and adding 0.5 before int rounds to the nearest step: 175.6
    // becomes 176 instead of 175.
    return sh("convert " + q(p) + " -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)]' info:").out;
  }
  size_t files_in(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  }
};

}  // namespace

TEST_F(CliExport, OutputSizeFollowsCropAndQuarterTurns) {
  ASSERT_EQ(sh("convert -size 600x400 xc:'rgb(128,128,128)' " + q(pics / "grey.jpg")).status, 0);
  import();
  struct Case {
    const char* crop;
    int quarter;
    const char* size;
  };
  // The crop applies to the turned picture. With three quarters 600x400 becomes 400x600, and half
  // of that width gives 200x600; cropping first would give 400x300.
  for (const Case& c : {Case{"0,0,1,1", 0, "600x400"}, Case{"0.25,0,0.5,1", 0, "300x400"},
                        Case{"0,0,1,1", 1, "400x600"}, Case{"0.25,0,0.5,1", 3, "200x600"}}) {
    set_recipe(1, recipe("", c.crop, c.quarter));
    fs::path file = out / "sized.png";
    Ran r = cli("export 1 " + q(file));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Exported " + file.string() + "\n");
    EXPECT_EQ(size_of(file), c.size) << c.crop << " quarter " << c.quarter;
  }
  set_recipe(1, recipe("", "0,0,1,1", 1));
  Ran r = cli("export 1 " + q(out / "long.jpg") + " --long 150");
  ASSERT_EQ(r.status, 0) << r.out;
  // One quarter makes the picture 400x600, and --long 150 scales its longer side by a quarter,
  // giving 100x150.
  EXPECT_EQ(size_of(out / "long.jpg"), "100x150");
}

TEST_F(CliExport, UniformGreyWithAndWithoutExposure) {
  ASSERT_EQ(sh("convert -size 64x48 xc:'rgb(128,128,128)' " + q(pics / "grey.png")).status, 0);
  import();
  // No recipe has been written yet, so this checks that a photo without edits keeps its grey
  // through the render.
  ASSERT_EQ(cli("export 1 " + q(out / "g.png")).status, 0);
  EXPECT_EQ(pixel(out / "g.png"), "128,128");
  // +1 EV doubles linear light: sRGB 128 is 0.2159 linear, 0.4317 encodes as 175.6.
  set_recipe(1, recipe("{\"id\":\"n000001\",\"tool\":\"light\",\"enabled\":true,"
                       "\"params\":{\"exposure\":1}}",
                       "0,0,1,1", 0));
  ASSERT_EQ(cli("export 1 " + q(out / "e.png")).status, 0);
  EXPECT_EQ(pixel(out / "e.png"), "176,176");
}

TEST_F(CliExport, MissingModelsAreAWarningNotAFailure) {
  ASSERT_EQ(sh("convert -size 64x48 gradient:skyblue-white " + q(pics / "sky.png")).status, 0);
  import();
  // The fixture passes a models folder that it never creates, so the sky map this edit asks for
  // cannot be made.
  set_recipe(1, recipe("{\"id\":\"n000001\",\"tool\":\"enhance\",\"enabled\":true,"
                       "\"params\":{\"amount\":40,\"sky\":60}}",
                       "0,0,1,1", 0));
  // The log level lets the warning through, and it lands in r.out because sh merges both streams.
  Ran r = cli("export 1 " + q(out / "sky.jpg"), "QUENLORY_LOG=warn");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("export: Sky map not made, tools that use it fall back: "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(size_of(out / "sky.jpg"), "64x48");
}

TEST_F(CliExport, EveryFormatReadsBack) {
  ASSERT_EQ(sh("convert -size 60x40 gradient:red-blue " + q(pics / "g.png")).status, 0);
  import();
  struct Case {
    const char* name;
    std::string check;  // a command printing the size
  };
  const Case cases[] = {
      {"a.jpg", "identify -format %wx%h"},
      {"a.png", "identify -format %wx%h"},
      {"a.tif", "identify -format %wx%h"},
      {"a.webp", "identify -format %wx%h"},
      {"a.avif", "identify -format %wx%h"},
      {"a.psd", "identify -format %wx%h"},
      {"a.jxl", "jxlinfo | grep -o '[0-9]*x[0-9]*'"},
      {"a.dng", "exiftool -p '${ImageWidth}x${ImageHeight}'"},
  };
  for (const Case& c : cases) {
    Ran r = cli("export 1 " + q(out / c.name));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
    std::string check = c.check;
    // The file name has to follow the reading tool, not the filter after it. For the jxl case the
    // name goes in before the pipe, giving jxlinfo, the file, then grep; without a pipe it goes at
    // the end.
    size_t pipe = check.find(" |");
    std::string file = " " + q(out / c.name) + " 2>/dev/null";
    check.insert(pipe == std::string::npos ? check.size() : pipe, file);
    std::string size = sh(check + " | head -c 40").out;
    if (!size.empty() && size.back() == '\n') size.pop_back();
    // identify prints its format once for each image in a file with nothing between them, so only
    // the first five characters, the length of 60x40, are compared.
    EXPECT_EQ(size.substr(0, 5), "60x40") << c.name;
  }
  EXPECT_EQ(sh("djxl " + q(out / "a.jxl") + " " + q(dir / "back.png") + " >/dev/null").status, 0);
  EXPECT_EQ(size_of(dir / "back.png"), "60x40");
  EXPECT_EQ(sh("identify -format %z " + q(out / "a.tif")).out, "16");
  // One entry per format means that no export left a second file. The decoded back.png goes to dir
  // so that it does not count here.
  EXPECT_EQ(files_in(out), std::size(cases));
}

TEST_F(CliExport, MetadataGoesWhereEachFormatKeepsIt) {
  ASSERT_EQ(sh("convert -size 32x32 xc:gray " + q(pics / "m.jpg")).status, 0);
  // The sidecar shares the photo's stem and is written before the import, so its title, rating and
  // subject reach the catalog with the photo.
  ASSERT_EQ(sh("exiftool -q -o " + q(pics / "m.xmp") +
               " -XMP-dc:Title='Harbour dawn' -XMP-dc:Rights='(c) Ana' -XMP-dc:Subject=boats "
               "-XMP-xmp:Rating=4")
                .status,
            0);
  import();
  for (const char* name : {"x.jpg", "x.png", "x.tif", "x.webp", "x.dng", "x.psd"}) {
    Ran r = cli(std::string("export 1 ") + q(out / name) +
                (std::string(name) == "x.webp" ? " --quality 100" : ""));
    ASSERT_EQ(r.status, 0) << name << ": " << r.out;
    Ran meta = sh("exiftool -s3 -XMP-dc:Title -XMP-xmp:Rating -XMP-dc:Subject " + q(out / name));
    EXPECT_EQ(meta.out, "Harbour dawn\n4\nboats\n") << name;
  }
  Ran exif = sh("exiftool -s3 -EXIF:ColorSpace " + q(out / "x.jpg"));
  EXPECT_EQ(exif.out, "sRGB\n");
  ASSERT_EQ(cli("export 1 " + q(out / "p3.jpg") + " --space p3").status, 0);
  // The EXIF ColorSpace tag has a value for sRGB but none for P3, so other spaces are marked
  // Uncalibrated.
  EXPECT_EQ(sh("exiftool -s3 -EXIF:ColorSpace " + q(out / "p3.jpg")).out, "Uncalibrated\n");
}

TEST_F(CliExport, FailuresLeaveNoFileAndExitOne) {
  ASSERT_EQ(sh("convert -size 400x300 plasma:fractal -seed 3 " + q(pics / "n.jpg")).status, 0);
  import();
  struct Case {
    std::string args;
    std::string env;
    std::string error;
  };
  // A regular file used as a parent folder makes the output path impossible to create, whatever
  // rights the user running the test has.
  ASSERT_EQ(sh("touch " + q(dir / "plain-file")).status, 0);
  const Case cases[] = {
      {"export 1 " + q(out / "a.bmp"), "", "error: unsupported format bmp\n"},
      {"export 1", "", "error: missing output path\n"},
      {"export", "",
       "error: usage: cli export <id> <out.jpg|png|tif|webp|psd|dng> [--long px] "
       "[--quality q] [--space s]\n"},
      {"export 9 " + q(out / "a.jpg"), "", "error: no photo with id 9\n"},
      {"export 1 " + q(out / "a.jpg") + " --quality 300", "", "error: bad --quality\n"},
      {"export 1 " + q(out / "a.jpg"), "QUENLORY_GPU_NO_ADAPTER=1",
       "error: no compatible GPU adapter found\n"},
  };
  for (const Case& c : cases) {
    // Comparing the whole output, not just a part, also rules out extra lines around the error.
    Ran r = cli(c.args, c.env);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, c.error) << c.args;
  }
  Ran folder = cli("export 1 " + q(dir / "plain-file" / "a.jpg"));
  EXPECT_EQ(folder.status, 1);
  // The first 16 characters are the fixed part, up to the second colon; the text after it depends
  // on the system.
  EXPECT_EQ(folder.out.substr(0, 16), "error: io error:") << folder.out;

  // A file-size limit stands in for a full disk.
  Ran full = sh("sh -c \"trap '' XFSZ; ulimit -f 8; exec " + std::string(QUENLORY_BINARY_DIR) +
                "/quenlory-solvane --catalog " + q(dir / "catalog.sqlite") + " cli export 1 " +
                q(out / "big.tif") + "\"");
  // Ignoring XFSZ makes a write past the limit fail with an error instead of killing the process,
  // so the program can report it and exit with 1. The ignored signal and the limit both carry over
  // through exec.
  EXPECT_EQ(full.status, 1) << full.out;
  EXPECT_EQ(full.out.substr(0, 7), "error: ") << full.out;
  // The write was cut off partway, so this also checks that the unfinished big.tif was removed.
  EXPECT_EQ(files_in(out), 0u);

  // The photo is moved after the import, so the catalog still names the old path.
  fs::rename(pics / "n.jpg", dir / "moved.jpg");
  Ran gone = cli("export 1 " + q(out / "a.jpg"));
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "error: The original file is missing. It may have been moved or deleted.\n");
  EXPECT_EQ(files_in(out), 0u);
}

TEST_F(CliExport, VideoIsRenderedFrameByFrameWithItsSound) {
  ASSERT_EQ(sh("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
               "sine=frequency=440:sample_rate=22050 -t 1 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
               q(pics / "clip.mp4"))
                .status,
            0);
  import();
  set_recipe(1, recipe("", "0,0,0.5,1", 0));
  Ran r = cli("export 1 " + q(out / "half.mp4"));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string probe =
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height "
      "-count_frames -show_entries stream=nb_read_frames -of csv=p=0 ";
  std::string streams = sh(probe + q(out / "half.mp4")).out;
  // The crop halves the width from 64 to 32, and 10 is the number of frames decoded: one second at
  // 10 frames per second.
  EXPECT_NE(streams.find("h264,video,32,48,10"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac,audio"), std::string::npos) << streams;

  ASSERT_EQ(sh("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v libx264 "
               "-pix_fmt yuv420p " +
               q(pics / "silent.mov"))
                .status,
            0);
  import();
  // The second import scans the same folder again; clip.mp4 keeps id 1 and the new file gets id 2.
  ASSERT_EQ(cli("export 2 " + q(out / "silent.mp4")).status, 0);
  streams = sh(probe + q(out / "silent.mp4")).out;
  EXPECT_NE(streams.find("h264,video,64,48,10"), std::string::npos) << streams;
  EXPECT_EQ(streams.find("audio"), std::string::npos) << streams;
  EXPECT_EQ(files_in(out), 2u);
}

TEST_F(CliExport, PrintLaysFilesOutFourToALetterPage) {
  for (const char* name : {"a.jpg", "b.png", "c.tif", "d.webp", "e.jpg"})
    ASSERT_EQ(sh("convert -size 90x60 plasma:fractal " + q(pics / name)).status, 0);
  std::string files;
  for (const char* name : {"a.jpg", "b.png", "c.tif", "d.webp", "e.jpg"})
    files += " " + q(pics / name);
  fs::path pdf = out / "sheet.pdf";
  // print takes file paths directly, so this test neither imports the photos nor sets a recipe.
  Ran r = cli("print " + q(pdf) + files);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Wrote print PDF (5 photos) -> " + pdf.string() + "\n");
  EXPECT_EQ(sh("qpdf --check " + q(pdf) + " >/dev/null").status, 0);
  // Five photos at four to a page need two pages, the second holding one.
  EXPECT_EQ(sh("pdfinfo " + q(pdf) + " | awk '/^Pages:/ {print $2}'").out, "2\n");
  // Letter paper is 8.5 by 11 inches, which at 72 points to the inch is 612 by 792.
  EXPECT_NE(sh("pdfinfo " + q(pdf)).out.find("612 x 792 pts"), std::string::npos);
  // pdfimages prints two heading lines, so counting from the third gives one line per image.
  EXPECT_EQ(sh("pdfimages -list " + q(pdf) + " | tail -n +3 | wc -l").out, "5\n");
  EXPECT_NE(sh("pdftotext " + q(pdf) + " -").out.find("c.tif"), std::string::npos);

  // The first 100 bytes of a JPEG cannot be decoded, which gives print an input that exists but
  // fails.
  ASSERT_EQ(sh("head -c 100 " + q(pics / "a.jpg") + " > " + q(pics / "cut.jpg")).status, 0);
  for (const std::string& args :
       {"print " + q(out / "none.pdf"), "print " + q(out / "bad.pdf") + " " + q(pics / "cut.jpg"),
        std::string("print")}) {
    Ran bad = cli(args);
    EXPECT_EQ(bad.status, 1) << args;
    EXPECT_EQ(bad.out.substr(0, 7), "error: ") << bad.out;
  }
  EXPECT_EQ(cli("print " + q(out / "none.pdf")).out,
            "error: unsupported format: no images for PDF print\n");
  EXPECT_EQ(cli("print").out, "error: usage: cli print <out.pdf> <files...>\n");
  // Only sheet.pdf remains, so neither the empty list nor the broken picture left a PDF behind.
  EXPECT_EQ(files_in(out), 1u);
}
