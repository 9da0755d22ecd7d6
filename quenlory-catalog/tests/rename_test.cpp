// Name templates: every token, truncation, sequence numbers, the three
// messages, separators around empty tokens, and file-name-safe text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "catalog/rename.h"

namespace quenlory {
namespace {

// Sets the machine time zone for one scope.
class ZoneScope {
 public:
  // The zone belongs to the whole process, so scopes may nest but must end in reverse order.
  explicit ZoneScope(const char* tz) {
    // The text is copied because the setenv below may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read the changed variable before any local time is worked out.
    tzset();
  }
  ~ZoneScope() {
    // An unset variable and an empty one mean different zones, so a variable that was absent is
    // removed rather than set to an empty text.
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

constexpr int64_t kMarch7 = 1709818205000;  // 2024-03-07 13:30:05 UTC

// Fills every field that a token reads; each test then blanks or replaces only what it is about.
Photo sample() {
  Photo p;
  p.name = "IMG_0042.CR2";
  p.ext = "CR2";
  p.taken_at = kMarch7;
  p.camera = "Canon EOS R5";
  p.lens = "RF 24-70mm F2.8";
  p.title = "Dawn";
  p.creator = "Ana Lindqvist";
  p.copy_name = "Copy 2";
  p.iso = 100;
  p.aperture = 2.8;
  p.shutter = 0.004;
  p.focal = 35;
  p.width = 6000;
  p.height = 4000;
  p.rating = 4;
  return p;
}

// Folds a result and a refusal into one string, so a table can list names and messages in the same
// column. The prefix keeps a message from passing as a name.
std::string expand(std::string_view pattern, const Photo& photo, uint64_t index = 0) {
  auto r = rename::expand_name(pattern, photo, index);
  return r ? *r : "error: " + r.error();
}

const std::string kEmpty = "error: The name is empty. Add {name} or {seq} to it.";
const std::string kUnmatched = "error: A \"{\" has no matching \"}\".";
std::string not_a_token(const std::string& name) {
  return "error: \"{" + name +
         "}\" is not a name token. Use {name} {date} {seq} {camera} \xE2\x80\xA6";
}

TEST(ExpandName, EveryToken) {
  // The date and time tokens use the local zone, so without this the expected hour would depend on
  // the machine.
  ZoneScope zone("UTC");
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"{name}", "IMG_0042"},
      {"{ext}", "CR2"},
      {"{date}", "2024-03-07"},
      {"{year}", "2024"},
      {"{month}", "03"},
      {"{day}", "07"},
      {"{hour}", "13"},
      {"{minute}", "30"},
      {"{second}", "05"},
      {"{time}", "133005"},
      {"{camera}", "Canon EOS R5"},
      {"{lens}", "RF 24-70mm F2.8"},
      {"{title}", "Dawn"},
      {"{creator}", "Ana Lindqvist"},
      {"{copy}", "Copy 2"},
      {"{rating}", "4"},
      {"{width}x{height}", "6000x4000"},
      {"{iso}", "100"},
      {"{aperture}", "2.8"},
      {"{focal}", "35"},
      {"{shutter}", "1-250"},
      {"{NAME}", "IMG_0042"},
      {"{Name}", "IMG_0042"},
      {"Trip } {name}", "Trip } IMG_0042"},
      {"{date}_{camera}_{seq:3}", "2024-03-07_Canon EOS R5_001"},
  };
  const Photo p = sample();
  // The shutter time 0.004 is written as 1-250, since 1 / 0.004 = 250 and a slash cannot stand in
  // a file name. Token names ignore letter case, and a closing brace without an opening one is
  // plain text.
  for (const auto& c : cases) EXPECT_EQ(expand(c.pattern, p), c.expected) << c.pattern;
}

// The name is cut at its last dot, so archive.tar.gz keeps .tar. A dot at the very start does not
// begin an extension, otherwise .hidden would become empty.
TEST(ExpandName, StemOfTheFileName) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"IMG_0042.CR2", "IMG_0042"},
      {"archive.tar.gz", "archive.tar"},
      {"noext", "noext"},
      {".hidden", ".hidden"},
  };
  Photo p = sample();
  for (const auto& c : cases) {
    p.name = c.name;
    EXPECT_EQ(expand("{name}", p), c.expected) << c.name;
  }
}

// Values keep at most two decimals and lose trailing zeros: 24.999 rounds to 25.00 and prints as
// 25. The exact halves 0.125 and 0.625 tell the rounding apart, as rounding to even would give
// 0.12 and 0.62. Large numbers are written out without an exponent.
TEST(ExpandName, NumbersRoundHalfAwayAndKeepTheShortestForm) {
  using Field = std::optional<double> Photo::*;
  struct Case {
    // Points at the member to set, so one table can cover four fields of the same type.
    Field field;
    const char* pattern;
    std::optional<double> value;
    const char* expected;
  } cases[] = {
      {&Photo::iso, "{iso}", 6400, "6400"},
      {&Photo::aperture, "{aperture}", 1.4, "1.4"},
      {&Photo::aperture, "{aperture}", 4.0 / 3, "1.33"},
      {&Photo::aperture, "{aperture}", 0.125, "0.13"},
      {&Photo::aperture, "{aperture}", 0.625, "0.63"},
      {&Photo::focal, "{focal}", 24.999, "25"},
      {&Photo::focal, "{focal}", 50.5, "50.5"},
      {&Photo::focal, "{focal}", 1e20, "100000000000000000000"},
      {&Photo::iso, "x{iso}", std::nullopt, "x"},
      {&Photo::shutter, "{shutter}", 1.0 / 8000, "1-8000"},
      {&Photo::shutter, "{shutter}", 1.0 / 3, "1-3"},
      {&Photo::shutter, "{shutter}", 0.3, "1-3"},
      {&Photo::shutter, "{shutter}", 0.4, "0.4"},
      {&Photo::shutter, "{shutter}", 0.5, "0.5"},
      {&Photo::shutter, "{shutter}", 2, "2"},
      {&Photo::shutter, "{shutter}", 30, "30"},
      {&Photo::shutter, "{shutter}", 0, "0"},
      {&Photo::shutter, "x{shutter}", std::nullopt, "x"},
  };
  // Shutter times up to a third of a second appear as a fraction with a rounded denominator: 1 /
  // 0.3 = 3.33 gives 1-3. From 0.4 on, the table expects the seconds themselves.
  for (const auto& c : cases) {
    Photo p = sample();
    p.*c.field = c.value;
    EXPECT_EQ(expand(c.pattern, p), c.expected) << c.pattern << " " << c.value.value_or(-1);
  }
}

// The offset is the one in force when the photo was taken, not today's: 03:00 UTC is 20:00 in Los
// Angeles in July but 19:00 in January. One millisecond before 1970 must round down to 23:59:59,
// not up to midnight.
TEST(ExpandName, CaptureTimeInTheLocalZoneAtThatInstant) {
  constexpr int64_t kJuly1 = 1719802800000;  // 2024-07-01 03:00:00 UTC
  constexpr int64_t kJan15 = 1705287600000;  // 2024-01-15 03:00:00 UTC
  struct Case {
    const char* tz;
    int64_t taken;
    const char* expected;
  } cases[] = {
      {"UTC", kJuly1, "2024-07-01 030000"},
      {"America/Los_Angeles", kJuly1, "2024-06-30 200000"},
      {"America/Los_Angeles", kJan15, "2024-01-14 190000"},
      {"Asia/Kolkata", kJuly1, "2024-07-01 083000"},
      {"Pacific/Kiritimati", kJuly1, "2024-07-01 170000"},
      {"Pacific/Kiritimati", kMarch7, "2024-03-08 033005"},
      {"UTC", -1, "1969-12-31 235959"},
  };
  Photo p = sample();
  for (const auto& c : cases) {
    // Built anew on each pass, so the old zone is back before the next case sets its own.
    ZoneScope zone(c.tz);
    p.taken_at = c.taken;
    EXPECT_EQ(expand("{date} {time}", p), c.expected) << c.tz << " " << c.taken;
  }
}

TEST(ExpandName, UndatedPhoto) {
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"{date}", "undated"},
      {"{year}", "undated"},
      {"{date}-{hour}h", "undated-h"},
      {"{time}{name}", "IMG_0042"},
      {"{name}_{month}-{day}", "IMG_0042"},
  };
  Photo p = sample();
  p.taken_at.reset();
  for (const auto& c : cases) EXPECT_EQ(expand(c.pattern, p), c.expected) << c.pattern;
  // A month alone leaves nothing, so it is refused, while a date alone still gives a usable name.
  EXPECT_EQ(expand("{month}", p), kEmpty);
}

// The limit counts characters, not bytes: four characters of the Spanish name take six bytes, and
// a cut by bytes could split a letter. Zero, a negative number or a word means no limit, and
// tokens other than the sequence ignore a second argument.
TEST(ExpandName, FirstArgumentKeepsThatManyCharacters) {
  ZoneScope zone("UTC");
  struct Case {
    const char* pattern;
    const char* camera;
    const char* expected;
  } cases[] = {
      {"{camera:5}", "Canon EOS R5", "Canon"},
      {"{camera:+3}", "Canon EOS R5", "Can"},
      {"{camera:0}", "Canon EOS R5", "Canon EOS R5"},
      {"{camera:x}", "Canon EOS R5", "Canon EOS R5"},
      {"{camera:-2}", "Canon EOS R5", "Canon EOS R5"},
      {"{camera:99}", "Canon EOS R5", "Canon EOS R5"},
      {"{camera:4}", "\xC3\x91o\xC3\xB1o Zoom", "\xC3\x91o\xC3\xB1o"},  // Ñoño
      {"{camera:2}", "\xE5\xAF\x8C\xE5\xA3\xAB\xE3\x83\x95", "\xE5\xAF\x8C\xE5\xA3\xAB"},
      {"{name:3}", "", "IMG"},
      {"{date:4}", "", "2024"},
      {"{rating:1:9}", "", "4"},
  };
  Photo p = sample();
  for (const auto& c : cases) {
    p.camera = c.camera;
    EXPECT_EQ(expand(c.pattern, p), c.expected) << c.pattern;
  }
}

// The number is start plus index, padded to at least the width: start 100 and index 2 at width 5
// give 00102. Width defaults to 3 and start to 1 when missing or unreadable. Width 0 also means 3,
// but start 0 is kept. Padding stops at 10 digits, and longer numbers are never cut.
TEST(ExpandName, SequenceWidthAndStart) {
  struct Case {
    const char* pattern;
    uint64_t index;
    const char* expected;
  } cases[] = {
      {"{seq}", 0, "001"},           {"{seq}", 41, "042"},
      {"{seq}", 1233, "1234"},       {"{seq:5:100}", 2, "00102"},
      {"{seq:1}", 0, "1"},           {"{seq:+4}", 0, "0001"},
      {"{SEQ:4}", 0, "0001"},        {"{seq:10}", 0, "0000000001"},
      {"{seq:20}", 0, "0000000001"}, {"{seq:0}", 0, "001"},
      {"{seq:x}", 0, "001"},         {"{seq:-4}", 0, "001"},
      {"{seq:3:0}", 0, "000"},       {"{seq:3:x}", 0, "001"},
      {"{seq::7}", 0, "007"},        {"{seq:2:18446744073709551615}", 1, "18446744073709551616"},
  };
  const Photo p = sample();
  // The last case adds 1 to the largest 64-bit number; the sum must gain its full value instead of
  // wrapping to 0.
  for (const auto& c : cases) {
    EXPECT_EQ(expand(c.pattern, p, c.index), c.expected) << c.pattern << " " << c.index;
  }
}

// The pattern is read from left to right, so an unknown token is reported before an unmatched
// brace that follows it. The message shows the token in lower case without its argument, but keeps
// blanks inside the braces. A camera of three dots counts as empty, because trimming removes them
// all.
TEST(ExpandName, Messages) {
  struct Case {
    const char* pattern;
    const char* camera;
    std::string expected;
  } cases[] = {
      {"Trip {", "", kUnmatched},
      {"{name}_{seq", "", kUnmatched},
      {"{caption}", "", not_a_token("caption")},
      {"{Caption:3}", "", not_a_token("caption")},
      {"{copyright}", "", not_a_token("copyright")},
      {"{label}", "", not_a_token("label")},
      {"{folder}", "", not_a_token("folder")},
      {"{ name }", "", not_a_token(" name ")},
      {"{}", "", not_a_token("")},
      {"{name}{nope}{", "", not_a_token("nope")},
      {"{camera}", "", kEmpty},
      {"{camera}", "...", kEmpty},
      {"", "", kEmpty},
  };
  Photo p = sample();
  for (const auto& c : cases) {
    p.camera = c.camera;
    EXPECT_EQ(expand(c.pattern, p), c.expected) << c.pattern;
  }
}

// Separators on both sides of an empty token shrink to one character, and those left at either end
// of the name go. A doubled underscore between two filled tokens is the user's own and stays.
TEST(ExpandName, SeparatorsAroundEmptyTokensCollapse) {
  ZoneScope zone("UTC");
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"{date}_{camera}_{seq}", "2024-03-07_001"},
      {"{camera}_{seq}", "001"},
      {"{seq}_{camera}", "001"},
      {"{seq} - {camera} - {name}", "001 IMG_0042"},
      {"{seq}_{camera}{lens}-x", "001_x"},
      {"{seq}{camera}_x", "001x"},
      {"{seq}._{camera}", "001"},
      {"{seq}__{name}", "001__IMG_0042"},
      {"{seq} {title}", "001 Dawn"},
  };
  Photo p = sample();
  p.camera.clear();
  p.lens.clear();
  for (const auto& c : cases) EXPECT_EQ(expand(c.pattern, p), c.expected) << c.pattern;
}

TEST(ExpandName, ValuesAreMadeSafe) {
  Photo p = sample();
  p.camera = "Cam/1:2";
  EXPECT_EQ(expand("{camera}", p), "Cam-1-2");
  p.title = "  Sea \t view?  ";
  // Cleaning also covers the joined name: tab and question mark become dashes, then the final
  // blanks and the dot from the pattern are trimmed.
  EXPECT_EQ(expand("{title}.", p), "Sea - view-");
}

// Forbidden and control characters are replaced one for one, so nine of them give nine dashes,
// while runs of blanks shrink to one. Dots and blanks are trimmed from the end in any mix, but a
// leading dot stays. The last literal is split because the letter e would otherwise be read as
// part of the hex escape.
TEST(SafeName, ReplacesCollapsesAndTrims) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  a  b. . ", "a b"},
      {"Cam/1:2", "Cam-1-2"},
      {"<>:\"/\\|?*", "---------"},
      {"a\tb\nc\x01", "a-b-c-"},
      {"a\xC2\xA0\xE3\x80\x80 b", "a b"},  // no-break and ideographic spaces
      {".hidden", ".hidden"},
      {"..name..", "..name"},
      {"x. .", "x"},
      {"...", ""},
      {"", ""},
      {"Stra\xC3\x9F"
       "e",
       "Stra\xC3\x9F"
       "e"},
  };
  for (const auto& c : cases) EXPECT_EQ(rename::safe_name(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quenlory
