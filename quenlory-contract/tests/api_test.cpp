// Photo camera summary and export option defaults.
#include "contract/api.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenlory {
namespace {

// An empty optional stands for an exposure value the photo lacks; `want` is the full summary line.
struct SummaryCase {
  std::optional<double> focal, aperture, shutter, iso;
  const char* want;
};

TEST(PhotoTest, ExifSummary) {
  // Shutter times below half a second appear as fractions: 1 / 0.004 gives 1/250, and 1 / 0.3 =
  // 3.33 rounds to 1/3, while 0.5 stays decimal. Zero, negative and NaN values leave their part
  // out, and an ISO of 1e12 is held at the largest 32-bit integer.
  const SummaryCase cases[] = {
      {35, 2.8, 0.004, 400, "35 mm \u00b7 f/2.8 \u00b7 1/250 s \u00b7 ISO 400"},
      {23.5, {}, {}, {}, "24 mm"},
      {{}, {}, 0.3, {}, "1/3 s"},
      {{}, {}, 0.5, {}, "0.5 s"},
      {{}, {}, 1.0, {}, "1.0 s"},
      {{}, 11, {}, {}, "f/11.0"},
      {{}, {}, {}, 100, "ISO 100"},
      {{}, {}, {}, {}, ""},
      {0, 0, 0, 0, ""},
      {-5, std::nan(""), {}, 1e12, "ISO 2147483647"},
  };
  for (const auto& c : cases) {
    Photo p;
    p.focal = c.focal;
    p.aperture = c.aperture;
    p.shutter = c.shutter;
    p.iso = c.iso;
    EXPECT_EQ(p.exif_summary(), c.want);
  }
}

TEST(PhotoTest, JsonIsKeyOrderedWithNullsAndFloatExposures) {
  Photo p;
  p.id = 7;
  p.kind = PhotoKind::Raw;
  p.flag = PickFlag::Reject;
  p.iso = 400;
  p.keywords = {"sea", "dusk"};
  JsonValue j = photo_to_json(p);
  // Refers into `j`, which must stay alive for the checks below.
  const JsonObject& o = *j.as_object();
  EXPECT_EQ(o.size(), 37u);
  EXPECT_EQ(o.begin()->first, "added_at");
  EXPECT_EQ(std::prev(o.end())->first, "width");
  EXPECT_EQ(*o.find("kind"), JsonValue("raw"));
  EXPECT_EQ(*o.find("flag"), JsonValue("reject"));
  // The field is an optional double, so 400 is written as a float although it was set from an
  // integer.
  EXPECT_TRUE(o.find("iso")->is_float());
  // Unset fields are written as null rather than left out, which keeps the member count fixed.
  EXPECT_TRUE(o.find("taken_at")->is_null());
  EXPECT_TRUE(o.find("id")->is_integer());
  EXPECT_EQ(*o.find("keywords"), JsonValue(JsonValue::Array{"sea", "dusk"}));
}

TEST(ExportOptionsTest, DefaultJsonInFieldOrder) {
  EXPECT_EQ(export_options_to_json_string(ExportOptions::defaults()),
            R"({"format":"Jpeg","bits":8,"quality":90,"space":"Srgb","max_edge":null,)"
            R"("watermark":false,"keep_metadata":true,"copyright_only":false,)"
            R"("sharpen_for_screen":false,"name_template":"{name}","watermark_text":"",)"
            R"("watermark_pos":8,"watermark_size":24,"watermark_opacity":60,"border":null,)"
            R"("ai_enlarge":null,"hdr_gain_map":false})");
}

TEST(ExportOptionsTest, ReadsBackWhatItWrites) {
  ExportOptions o;
  o.format = ExportFormat::Avif;
  o.bits = 16;
  o.max_edge = 2048;
  o.border = ExportBorder{2.5f, {255, 250, 240}, std::pair<uint32_t, uint32_t>(4, 5)};
  o.ai_enlarge = 4;
  o.hdr_gain_map = true;
  o.watermark_text = "\u00a9 Ann";
  o.exif = {1, 2, 3};
  auto back = export_options_from_json_str(export_options_to_json_string(o));
  ASSERT_TRUE(back.ok()) << back.error();
  // The exif bytes are not carried through the JSON, so they are cleared before comparing with
  // what was read back.
  o.exif.clear();
  EXPECT_EQ(*back, o);
}

TEST(ExportOptionsTest, ReadingForms) {
  auto read = [](const char* text) { return export_options_from_json_str(text); };
  EXPECT_EQ(*read("{}"), ExportOptions::defaults());
  // Both "exif" and the unknown key "x" are ignored without an error, leaving just the two named
  // changes against the defaults.
  ExportOptions two = *read(R"({"quality": 70, "space": "DisplayP3", "exif": [1], "x": 1})");
  ExportOptions want;
  want.quality = 70;
  want.space = ExportSpace::DisplayP3;
  EXPECT_EQ(two, want);
  // An enum may also be given as an object with the variant's name as key and null as value.
  EXPECT_EQ(read(R"({"format": {"Png": null}})")->format, ExportFormat::Png);
  // An array is read by position in field order, and fields past its end keep their defaults, here
  // a quality of 90.
  ExportOptions arr = *read(R"(["Tiff", 16])");
  EXPECT_EQ(arr.format, ExportFormat::Tiff);
  EXPECT_EQ(arr.bits, 16);
  EXPECT_EQ(arr.quality, 90);
  // A repeated key is an error here, although parse_json by itself keeps the last one. Null is
  // refused for "bits", which is not optional.
  for (const char* bad :
       {R"({"quality": 300})", R"({"quality": 1, "quality": 2})", R"({"format": "Gif"})",
        R"({"watermark": 1})", R"({"bits": null})", R"({"border": {"color": [1, 2]}})", "{",
        "[1,2,3,4,5,6,7,8,9,10,11,"
        "12,13,14,15,16,17,18]"})
    EXPECT_FALSE(read(bad).ok()) << bad;
}

}  // namespace
}  // namespace quenlory
