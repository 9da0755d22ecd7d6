// Preset files: hand-written XMP and .lrtemplate samples in tests/data, an
// XMP and a TIFF (also named .dng) written by exiftool, and the scanner's
// pieces on small texts.
#include <gmock/gmock.h>

#include "catalog/lightroom/presets.h"
#include "recipe_probe.h"
#include "test_util.h"

namespace quenlory::test {
namespace {

namespace lp = lightroom::presets;
namespace fs = std::filesystem;

// Runs the importer end to end on whole files, then its text helpers on short literals. The file
// tests go through import_preset_file and look at the three things it returns: a recipe, a name
// and notes, or else an error text. Samples come from kData, and files made during a test go into
// its temporary folder. The last test needs no files.
const fs::path kData = fs::path(QUENLORY_SOURCE_DIR) / "quenlory-catalog/tests/data/presets";

// Flattens a setting into one string whose prefix shows its stored type: T: for text, L: for a
// list of numbers. Numbers are cut to int and each is followed by a space, so 0, 0, 255, 255 gives
// "L:0 0 255 255 " with a trailing space.
std::string text_of(const lightroom::crs::CrsSettings& s, const std::string& name) {
  const auto it = s.find(name);
  if (it == s.end()) return "<absent>";
  if (const auto* t = std::get_if<std::string>(&it->second)) return "T:" + *t;
  std::string out = "L:";
  for (double d : std::get<std::vector<double>>(it->second)) out += std::to_string(int(d)) + " ";
  return out;
}

class Presets : public TempDir {};

TEST_F(Presets, HandWrittenSamples) {
  auto cool = lp::import_preset_file(kData / "attributes.xmp");
  ASSERT_TRUE(cool) << cool.error();
  EXPECT_EQ(cool->name, "Cool");
  EXPECT_EQ(param(cool->recipe, "light", "exposure"), 0.5);
  EXPECT_EQ(param(cool->recipe, "light", "contrast"), 12);
  EXPECT_EQ(param(cool->recipe, "color", "vibrance"), 10);  // the attribute came first
  ASSERT_NE(find_edit(cool->recipe, "curves"), nullptr);
  EXPECT_EQ(cool->recipe.geometry, Geometry::make_default());  // presets bring no crop
  EXPECT_EQ(cool->notes, std::vector<std::string>{"look profile"});

  // The upper-case extension must be accepted too, and the name must still be Cool, which shows it
  // is taken from the content and not from the file name.
  fs::copy_file(kData / "attributes.xmp", dir / "PRESET.XMP");
  auto upper = lp::import_preset_file(dir / "PRESET.XMP");
  ASSERT_TRUE(upper) << upper.error();
  EXPECT_EQ(upper->name, "Cool");

  auto vintage = lp::import_preset_file(kData / "Vintage.xmp");
  ASSERT_TRUE(vintage) << vintage.error();
  EXPECT_EQ(vintage->name, "Vintage");
  EXPECT_EQ(param(vintage->recipe, "color", "saturation"), -30);
  EXPECT_EQ(param(vintage->recipe, "grain", "amount"), 25);

  auto warm = lp::import_preset_file(kData / "warm.lrtemplate");
  ASSERT_TRUE(warm) << warm.error();
  EXPECT_EQ(warm->name, "Warm Light");
  EXPECT_EQ(param(warm->recipe, "light", "exposure"), 0.3);
  // 1e6 / 6500 is about 153.85, so the expected value is (181.82 - 153.85) * 0.5, about 13.99. The
  // conversion is approximate, which the note checked below tells the user.
  EXPECT_NEAR(param(warm->recipe, "balance", "temp"), (181.8181818181818 - 1e6 / 6500) * 0.5, 0.01);
  EXPECT_EQ(find_edit(warm->recipe, "curves"), nullptr);
  EXPECT_EQ(warm->recipe.geometry, Geometry::make_default());
  EXPECT_EQ(warm->notes, std::vector<std::string>{"white balance is approximate"});
}

TEST_F(Presets, ErrorTexts) {
  struct Case {
    fs::path file;
    std::string error;
  };
  write_file(dir / "plain.dng", "no packet in here");
  // The escaped bytes in the first text are the UTF-8 curly quotes around the preset's name. The
  // last two texts end in the system's own wording for a missing file and for a folder.
  const Case cases[] = {
      {kData / "neutral.xmp",
       "\xE2\x80\x9Cneutral\xE2\x80\x9D has no adjustments Quenlory can use."},
      {kData / "empty.lrtemplate", std::string(lp::kNoSettings)},
      {dir / "plain.dng", std::string(lp::kNoSettings)},
      {dir / "none.xmp",
       "Could not read " + (dir / "none.xmp").string() + ": No such file or directory"},
      {dir, "Could not read " + dir.string() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    auto r = lp::import_preset_file(c.file);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(Presets, WrittenByExiftoolAndEmbeddedInATiff) {
  // Starts with a space because it is pasted straight after other arguments. Repeating the curve
  // option adds one list item each time, giving three points.
  const std::string tags =
      " -XMP-crs:Exposure2012=+1.5 -XMP-crs:Clarity2012=20 -XMP-crs:ToneCurvePV2012='0, 0' "
      "-XMP-crs:ToneCurvePV2012='128, 160' -XMP-crs:ToneCurvePV2012='255, 255'";
  int status = 0;
  const fs::path xmp = dir / "made.xmp";
  const fs::path tif = dir / "made.tif";
  // With -o and no source file, exiftool builds a new XMP file from the tags alone.
  run("exiftool -q -o " + sh_quote(xmp.string()) + tags, &status);
  ASSERT_EQ(status, 0);
  // The && makes status cover both programs, and -overwrite_original keeps exiftool from leaving a
  // backup copy beside the picture.
  run("convert -size 16x16 xc:gray " + sh_quote(tif.string()) + " && exiftool -q " +
          "-overwrite_original" + tags + " " + sh_quote(tif.string()),
      &status);
  ASSERT_EQ(status, 0);
  fs::copy_file(tif, dir / "made.dng");
  for (const fs::path& p : {xmp, tif, dir / "made.dng"}) {
    auto r = lp::import_preset_file(p);
    ASSERT_TRUE(r) << p << ": " << r.error();
    // No name is among the written tags, so the file's stem is used.
    EXPECT_EQ(r->name, "made");
    EXPECT_EQ(param(r->recipe, "light", "exposure"), 1.5) << p;
    EXPECT_EQ(param(r->recipe, "structure", "clarity"), 20) << p;
    ASSERT_NE(find_edit(r->recipe, "curves"), nullptr) << p;
  }
}

TEST(PresetScanner, ValuesNamesAndItems) {
  using lp::crs_from_xmp;
  const auto s = crs_from_xmp(
      "<d crs:A=\"1\" crs:B = 'two &amp; more' crs:C=\n"
      "<crs:A>9</crs:A><crs:D><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255,255</rdf:li></rdf:Seq>"
      "</crs:D><crs:E><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></crs:E>"
      "<crs:F><rdf:Alt><rdf:li>first</rdf:li><rdf:li>second</rdf:li></rdf:Alt></crs:F>"
      "<crs:G> &lt;x&gt; <crs:H>1</crs:H></crs:G><crs:I/></crs:I><x:crs:J=\"3\" crs:K=\"4");
  // The attribute wins over the later element, which holds 9.
  EXPECT_EQ(text_of(s, "A"), "T:1");
  EXPECT_EQ(text_of(s, "B"), "T:two & more");
  EXPECT_EQ(text_of(s, "C"), "<absent>");
  EXPECT_EQ(text_of(s, "D"), "L:0 0 255 255 ");
  // Only Seq becomes a number list and Alt gives its first item; a Bag stays as raw text.
  EXPECT_EQ(text_of(s, "E"), "T:<rdf:Bag><rdf:li>a</rdf:li></rdf:Bag>");
  EXPECT_EQ(text_of(s, "F"), "T:first");
  // The outer spaces go and entities are decoded, but the nested element is kept as text. H is
  // therefore part of G and gets no entry of its own.
  EXPECT_EQ(text_of(s, "G"), "T:<x> <crs:H>1</crs:H>");
  EXPECT_EQ(text_of(s, "H"), "<absent>");
  EXPECT_EQ(text_of(s, "I"), "<absent>");
  EXPECT_EQ(text_of(s, "J"), "<absent>");
  EXPECT_EQ(text_of(s, "K"), "<absent>");
  EXPECT_TRUE(crs_from_xmp("crs:Exposure2012=   ").empty());
  EXPECT_TRUE(crs_from_xmp("").empty());

  // Attributes on the tag are allowed, an empty item still counts, and the unfinished last tag is
  // dropped.
  EXPECT_EQ(lp::list_items("<rdf:li a='1'> x &lt; </rdf:li><rdf:li></rdf:li><rdf:li"),
            (std::vector<std::string>{"x <", ""}));
  // An opening tag that runs into a closing one gives no item, and the scan goes on to the next.
  EXPECT_EQ(lp::list_items("<rdf:li</rdf:li><rdf:li>b</rdf:li>"), std::vector<std::string>{"b"});
  // The text up to the equals sign is cut only when the name starts with $$$ and has such a sign;
  // the next two lines each lack one of these.
  EXPECT_EQ(lp::clean_name("$$$/Develop/Presets/Warm=Warm"), "Warm");
  EXPECT_EQ(lp::clean_name("$$$/NoEquals"), "$$$/NoEquals");
  EXPECT_EQ(lp::clean_name("Plain=Name"), "Plain=Name");
  // The byte 0xFF is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD. What surrounds
  // the packet is left out.
  EXPECT_EQ(lp::embedded_xmp("ab<x:xmpmeta q>\xff</x:xmpmeta>cd"),
            "<x:xmpmeta q>\xEF\xBF\xBD</x:xmpmeta>");
  EXPECT_EQ(lp::embedded_xmp("<x:xmpmeta> no end <x:xmpmeta>"), std::nullopt);
  EXPECT_EQ(lp::embedded_xmp("</x:xmpmeta><x:xmpmeta>"), std::nullopt);
}

}  // namespace
}  // namespace quenlory::test
