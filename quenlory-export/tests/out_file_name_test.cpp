// Planned export file names: the template, its blank fallback, the job index
// and the caller's extension.
#include <gtest/gtest.h>

#include "export/export_photo_options.h"

namespace quenlory {
namespace {

// No lens is set, so {lens} expands to nothing in the cases below.
Photo sample() {
  Photo p;
  p.name = "IMG_0042.CR2";
  p.ext = "CR2";
  p.camera = "Canon EOS R5";
  return p;
}

// Folds a failure into the same string as a name, so one comparison covers both.
std::string planned(const std::string& pattern, uint64_t index, std::string_view extension) {
  ExportOptions o;
  o.name_template = pattern;
  auto r = export_opts_ui::out_file_name(o, sample(), index, extension);
  return r ? *r : "error: " + r.error();
}

// The index counts from 0 and {seq} from 1, padded to three digits without being asked: index 9
// gives 010. An empty {lens} takes the underscore after it along, and a blank pattern falls back
// to the photo's name.
TEST(OutFileName, TemplateIndexAndExtension) {
  struct Case {
    const char* pattern;
    uint64_t index;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"{name}", 0, "jpg", "IMG_0042.jpg"},
      {"{name}", 5, "mp4", "IMG_0042.mp4"},
      {"", 0, "jpg", "IMG_0042.jpg"},
      {"   ", 0, "tif", "IMG_0042.tif"},
      {"\t \xE3\x80\x80", 0, "png", "IMG_0042.png"},  // ideographic space
      {"{seq:3}", 0, "jpg", "001.jpg"},
      {"{seq:3}", 1, "jpg", "002.jpg"},
      {"{seq:3}", 2, "jpg", "003.jpg"},
      {"{camera}_{seq}", 9, "webp", "Canon EOS R5_010.webp"},
      {"{lens}_{name}", 0, "jxl", "IMG_0042.jxl"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planned(c.pattern, c.index, c.extension), c.expected) << c.pattern;
  }
}

TEST(OutFileName, TemplateMessagesPassThrough) {
  EXPECT_EQ(planned("{caption}", 0, "jpg"),
            "error: \"{caption}\" is not a name token. Use {name} {date} {seq} {camera} "
            "\xE2\x80\xA6");
  EXPECT_EQ(planned("Trip {", 0, "jpg"), "error: A \"{\" has no matching \"}\".");
  // The pattern itself is not blank, so there is no fallback; it only becomes empty once the token
  // is filled in, and that is an error.
  EXPECT_EQ(planned(" {lens} ", 0, "jpg"), "error: The name is empty. Add {name} or {seq} to it.");
}

TEST(OutFileName, DefaultOptionsNameAfterThePhoto) {
  // Index 3 leaves no trace in the name.
  auto r = export_opts_ui::out_file_name(ExportOptions{}, sample(), 3, "jpg");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "IMG_0042.jpg");
}

}  // namespace
}  // namespace quenlory
