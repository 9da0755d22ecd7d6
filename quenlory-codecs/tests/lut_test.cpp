// .cube reading, the strip layout and the asset folder lookup.
#include "codecs/lut.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fixture.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// A 2-point lattice whose entry (r, g, b) is (r, g, b) + 0.1 * index.
std::string lattice2() {
  std::string s;
  // Red runs fastest, then green, then blue, which is the entry order of .cube files and gives the
  // index r + 2g + 4b. Changing the nesting would make every index below wrong.
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) {
        const float k = 0.1f * float(r + 2 * g + 4 * b);
        // Mixed spaces, tabs and CRLF line ends make the parser cope with all of them.
        s += std::to_string(r + k) + " " + std::to_string(g + k) + "\t" + std::to_string(b + k) +
             "\r\n";
      }
  return s;
}

TEST(CubeLut, ReadsKeywordsCommentsAndEntriesInFileOrder) {
  // Each odd line pins one rule. The later LUT_3D_SIZE wins and may carry a plus sign. In
  // DOMAIN_MIN the word "x" is skipped, so 0.1 becomes the third value. The line holding just a
  // no-break space counts as blank, and extra words after three numbers are ignored.
  const std::string text =
      "# made by hand\r\nTITLE  \"Warm \"look\"\"  \n"
      "LUT_3D_SIZE 5\nLUT_3D_SIZE +2\n"
      "DOMAIN_MIN 0 0 x 0.1\nDOMAIN_MAX 1 2\nLUT_1D_INPUT_RANGE 0 1\n"
      "\xc2\xa0 \n" +
      lattice2() + "9 9 9 extra # a ninth entry, dropped\n7 7";
  auto lut = CubeLut::parse(text);
  ASSERT_TRUE(lut.ok()) << lut.error().text();
  // Both quotes at the end are stripped along with the one at the start; the inner one stays.
  EXPECT_EQ(lut->title, "Warm \"look");
  EXPECT_EQ(lut->size, 2u);
  EXPECT_EQ(lut->domain_min, (std::array<float, 3>{0, 0, 0.1f}));
  EXPECT_EQ(lut->domain_max, (std::array<float, 3>{1, 1, 1}));  // two values change nothing
  // A size of 2 needs 2 x 2 x 2 = 8 entries, so the ninth is cut and the two-number line is no
  // entry at all.
  ASSERT_EQ(lut->data.size(), 8u);
  EXPECT_FLOAT_EQ(lut->data[5][0], 1.5f);  // r=1, g=0, b=1
  EXPECT_FLOAT_EQ(lut->data[5][2], 1.5f);

  const LutStrip strip = lut->to_strip_rgba32f();
  // The strip lays the N blue slices side by side, which makes it N x N = 4 wide and N = 2 high,
  // with four floats per texel.
  EXPECT_EQ(strip.width, 4u);
  EXPECT_EQ(strip.height, 2u);
  ASSERT_EQ(strip.pixels.size(), 32u);
  // Texel (x = b N + r, y = g) holds entry (r, g, b).
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) {
        // Entry (1, 0, 1) has index 5 in the file order and lands at x = 1 * 2 + 1 = 3, y = 0.
        const float* t = &strip.pixels[4 * (g * 4 + b * 2 + r)];
        const auto& e = lut->data[r + 2 * g + 4 * b];
        EXPECT_EQ(t[0], e[0]);
        EXPECT_EQ(t[1], e[1]);
        EXPECT_EQ(t[2], e[2]);
        EXPECT_EQ(t[3], 1.0f);
      }
}

TEST(CubeLut, MalformedFilesGiveTheirText) {
  // A size that is missing, negative or too large to read is reported as 0. Size 1 is refused even
  // though its one entry would fit. 3000000 cubed is about 2.7e19, more than 64 bits hold, so the
  // entry count has to be checked without trusting a wrapped product. A line with "nan?" or just
  // two numbers is not counted as an entry.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"0 0 0\n1 1 1\n", "invalid .cube LUT (size=0, entries=2)"},
      {"LUT_3D_SIZE -2\n" + lattice2(), "invalid .cube LUT (size=0, entries=8)"},
      {"LUT_3D_SIZE 1\n0 0 0\n", "invalid .cube LUT (size=1, entries=1)"},
      {"LUT_3D_SIZE 2\n0 0 0\n0 0 nan?\n0 0\n", "invalid .cube LUT (size=2, entries=1)"},
      {"LUT_3D_SIZE 3000000\n" + lattice2(), "invalid .cube LUT (size=3000000, entries=8)"},
      {"LUT_3D_SIZE 99999999999999999999\n", "invalid .cube LUT (size=0, entries=0)"},
      {"", "invalid .cube LUT (size=0, entries=0)"},
  };
  for (const Case& c : cases) {
    auto lut = CubeLut::parse(c.text);
    ASSERT_FALSE(lut.ok()) << c.text;
    EXPECT_EQ(lut.error().kind, CodecError::Kind::Unsupported);
    EXPECT_EQ(lut.error().message, c.message);
    EXPECT_EQ(lut.error().text(), "unsupported format: " + c.message);
  }
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next step scans the folder.
  std::ofstream(p) << "x";
}

TEST(BuiltinAssets, ListsMatchingFilesSortedAndPicksTheFirstQualifyingFolder) {
  testing::TempDir dir;
  const fs::path root = dir / "assets";
  touch(root / "luts" / "b.cube");
  touch(root / "luts" / "A.CUBE");
  // A leading dot makes this a name without an extension, so it is not a .cube file. A directory
  // with a matching name and a link to nothing are left out as well.
  touch(root / "luts" / ".cube");
  touch(root / "luts" / "noext");
  touch(root / "luts" / "x.cube.txt");
  fs::create_directories(root / "luts" / "folder.cube");
  fs::create_symlink(root / "luts" / "b.cube", root / "luts" / "c.cube");
  fs::create_symlink(root / "missing", root / "luts" / "d.cube");
  touch(root / "objects" / "o.png");
  touch(root / "skies" / "s.jpeg");

  const auto luts = lut::scan_dir(root / "luts", {"cube"});
  ASSERT_EQ(luts.size(), 3u);
  // The extension matches in any letter case, and the first member of the pair is the name without
  // it.
  EXPECT_EQ(luts[0].first, "A");
  EXPECT_EQ(luts[1].first, "b");
  EXPECT_EQ(luts[2].first, "c");
  // A link is followed to decide whether it counts, but the listed path is that of the link and
  // not of its target.
  EXPECT_EQ(luts[2].second, root / "luts" / "c.cube");
  EXPECT_TRUE(lut::scan_dir(dir / "none", {"cube"}).empty());

  // A folder with neither "luts" nor "skies" does not qualify.
  touch(dir / "empty" / "overlays" / "o.png");
  auto assets = BuiltinAssets::discover(dir / "empty");
  // The search may go on to other places and find a real asset folder on this machine, so the test
  // can only say that this one was not chosen.
  EXPECT_NE(assets.root, std::optional<fs::path>(dir / "empty"));
  assets = BuiltinAssets::discover(root);
  ASSERT_EQ(assets.root, std::optional<fs::path>(root));
  EXPECT_EQ(assets.luts.size(), 3u);
  ASSERT_EQ(assets.skies.size(), 1u);
  EXPECT_EQ(assets.skies[0].first, "s");
  ASSERT_EQ(assets.objects.size(), 1u);
  // A missing subfolder gives an empty list and does not disqualify the root.
  EXPECT_TRUE(assets.overlays.empty());
}

TEST(BuiltinAssets, CandidatesInOrder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // A copy is needed because setenv() may invalidate the pointer that getenv() returned.
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/data", 1);
  const auto c =
      BuiltinAssets::candidates(fs::path("/pref"), fs::path("/opt/q/bin/quenlory-solvane"));
  // The caller's preference comes first, then places near the program, then paths relative to the
  // working directory, then the user's and the system's data folders. The ".." is kept as written,
  // so the comparison is on unresolved paths.
  const std::vector<fs::path> expected = {"/pref",
                                          "/opt/q/bin/../Resources/assets",
                                          "/opt/q/bin/assets",
                                          "src/assets",
                                          "../src/assets",
                                          "assets",
                                          "/data/Quenlory Vesmire Solvane/assets",
                                          "/usr/share/quenlory-solvane"};
  EXPECT_EQ(c, expected);
  // Without a preference or a program path their places are left out, not filled with empty paths.
  EXPECT_EQ(BuiltinAssets::candidates(std::nullopt, std::nullopt).front(), "src/assets");
  // EXPECT carries on after a failure, so the variable is restored for later tests in either case.
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace quenlory
