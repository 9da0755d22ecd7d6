/*
 * Runs the command-line readers over tables of words and compares what they return. One half
 * covers the options of a window launch, where option values must not be mistaken for photos; the
 * other covers the command words and photo ids of the cli.
 */
#include "app/launch_options.h"

#include <gtest/gtest.h>

#include "app/cli.h"

namespace quenlory {
namespace {

// Puts "/abs" in front, so a test can tell the path returned by this callback from the raw word.
std::optional<std::filesystem::path> accept_jpg(const std::string& w) {
  if (w.ends_with(".jpg")) return std::filesystem::path("/abs") / w;
  return std::nullopt;
}

TEST(LaunchOptions, OptionValuesAndFlags) {
  // With "merge" the view depends on the files: 4 without any, 2 once a.jpg is given. Values match
  // by exact case, so "Edit" and "Light" leave the defaults. An option takes the next word even if
  // it looks like a flag: "--crop" becomes the photo and still turns cropping on.
  struct Case {
    std::vector<std::string> args;
    uint8_t view;
    bool dark;
    std::optional<std::string> photo;
    bool crop;
  } cases[] = {
      {{"prog", "--view", "merge"}, 4, true, std::nullopt, false},
      {{"prog", "--view", "merge", "a.jpg"}, 2, true, std::nullopt, false},
      {{"prog", "--view", "Edit"}, 1, true, std::nullopt, false},
      {{"prog", "--theme", "Light"}, 1, true, std::nullopt, false},
      {{"prog", "--theme", "light"}, 1, false, std::nullopt, false},
      {{"prog", "--photo", "--crop"}, 1, true, "--crop", true},
      {{"prog", "--view"}, 1, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    LaunchOptions o = parse_launch_options(c.args, accept_jpg);
    EXPECT_EQ(o.view, c.view) << c.args.back();
    EXPECT_EQ(o.dark_theme, c.dark) << c.args.back();
    EXPECT_EQ(o.start_photo, c.photo) << c.args.back();
    EXPECT_EQ(o.crop, c.crop) << c.args.back();
  }
}

TEST(LaunchOptions, FilesSkipOptionValues) {
  // x.jpg would pass accept_jpg but belongs to --import, so it is not a file; c.png is refused by
  // accept_jpg.
  LaunchOptions o = parse_launch_options(
      {"prog", "--import", "x.jpg", "b.jpg", "-v", "c.png", "d.jpg", "--catalog"}, accept_jpg);
  ASSERT_EQ(o.files.size(), 2u);
  EXPECT_EQ(o.files[0], "/abs/b.jpg");
  EXPECT_EQ(o.files[1], "/abs/d.jpg");
  EXPECT_EQ(o.import_folder, "x.jpg");
  EXPECT_EQ(option_value({"prog", "--catalog"}, "--catalog"), std::nullopt);
}

TEST(Cli, CommandWordsDropOptions) {
  // "300" goes away with "--long" as its value, while "-20" and "-" below stay as words.
  EXPECT_EQ(command_words({"--long", "300", "list"}), std::vector<std::string>{"list"});
  EXPECT_EQ(command_words({"edit", "5", "light", "--x=1"}),
            (std::vector<std::string>{"edit", "5", "light"}));
  EXPECT_EQ(command_words({"preset", "1", "film", "-20", "-"}),
            (std::vector<std::string>{"preset", "1", "film", "-20", "-"}));
}

TEST(Cli, PhotoIds) {
  const std::string usage = "usage: x";
  struct Case {
    std::vector<std::string> words;
    std::optional<int64_t> id;
    std::string error;
  } cases[] = {
      {{"edit"}, std::nullopt, "usage: x"},
      {{"edit", "42"}, 42, ""},
      {{"edit", "+7"}, 7, ""},
      {{"edit", "-3"}, -3, ""},
      {{"edit", "-"}, std::nullopt, "bad id"},
      {{"edit", ""}, std::nullopt, "bad id"},
      {{"edit", "1x"}, std::nullopt, "bad id"},
      {{"edit", "+-1"}, std::nullopt, "bad id"},
      {{"edit", "99999999999999999999"}, std::nullopt, "bad id"},
  };
  for (const Case& c : cases) {
    // One sign is allowed, so "+7" is 7 but "+-1" fails; a number too large for 64 bits is an
    // error and does not wrap.
    auto r = parse_photo_id(c.words, usage);
    if (c.id) {
      ASSERT_TRUE(r.ok()) << c.words.back();
      EXPECT_EQ(*r, *c.id);
    } else {
      ASSERT_FALSE(r.ok()) << c.words.back();
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace quenlory
