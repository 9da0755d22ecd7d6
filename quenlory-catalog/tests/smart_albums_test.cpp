// Smart-album rules and albums on a catalog imported from ImageMagick
// pictures: every field and operator against expected photos, the three
// refusals, filter reading, and manual, smart and group albums in the album
// scope and the album list.
#include "catalog/smart.h"
#include "library_fixture.h"

namespace quenlory {
namespace {

using test::sh_quote;

// Twelve real pictures go through the import, then get fields, marks, keywords and faces chosen so
// that each rule has both photos that match and near misses.
class SmartTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::vector<std::filesystem::path> files;
    for (int i = 1; i <= 12; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%02d.%s", i, i == 5 ? "png" : i == 10 ? "tif" : "jpg");
      // Photo 2 is taller than wide and photo 3 is square; the orientation rules depend on these
      // two sizes.
      const char* size = i == 2 ? "48x64" : i == 3 ? "50x50" : i == 5 ? "32x16" : "64x48";
      files.push_back(picture(name, size));
    }
    // Must come before the import, which reads the capture time from the file. Only the first
    // picture gets one, so takenAt rules can select photo 1 alone.
    test::run("exiftool -q -overwrite_original -DateTimeOriginal='2024:05:03 10:00:00' " +
              sh_quote(files[0].string()));
    ids = import(files);
    ASSERT_EQ(ids.size(), 12u);
    // The updates and tables below name photos by number, so the import must hand out ids from 1
    // in file order.
    ASSERT_EQ(ids.front(), 1);
    // Photos 2 and 9 probe how closely numbers must agree. An iso of 100.00009 still equals 100
    // but 100.0002 does not; a shutter of 0.0039995 equals 0.004 but 0.0040011 does not. Photo 5
    // is left out of the last update and so has no iso.
    q("UPDATE photo SET camera = 'Canon EOS R5', iso = 100, aperture = 2.8, shutter = 0.004, "
      "focal = 35, favorite = 1 WHERE id = 1;"
      "UPDATE photo SET camera = 'Canon EOS R5', iso = 100.00009, shutter = 0.0039995 WHERE id = 2;"
      "UPDATE photo SET camera = 'NIKON Z6', iso = 800, favorite = 1 WHERE id = 3;"
      "UPDATE photo SET camera = 'NIKON Z6', iso = 1600, edited = 1 WHERE id = 4;"
      "UPDATE photo SET iso = 100.0002, shutter = 0.0040011 WHERE id = 9;"
      "UPDATE photo SET iso = 400 WHERE id NOT IN (1, 2, 3, 4, 5, 9);");
    // Photos not listed stay unrated. Photo 12 is given 9, above the highest star rating, and must
    // still match a rule for at least 5.
    const std::pair<int, int> ratings[] = {{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {7, 3}, {12, 9}};
    for (auto [id, r] : ratings) ASSERT_TRUE(cat->set_rating(id, static_cast<std::uint8_t>(r)));
    ASSERT_TRUE(cat->set_flag(1, PickFlag::Pick));
    ASSERT_TRUE(cat->set_flag(2, PickFlag::Reject));
    ASSERT_TRUE(cat->set_label(1, "red"));
    ASSERT_TRUE(cat->set_label(2, "blue"));
    // The blanks matter: a rule for red or blue must select photos 1 and 2 without this one.
    ASSERT_TRUE(cat->set_label(3, " red "));
    // Places stands alone, first, last and in the middle of a keyword path, and each must match as
    // a whole part. Placeshow only shares its letters. The last two tell a literal percent sign
    // and underscore from wildcards, as 0%_o read as a pattern would match both.
    const std::pair<int, const char*> keywords[] = {
        {1, "Places"},    {2, "Places|France"}, {3, "Europe|Places"}, {4, "Europe|Places|Paris"},
        {5, "Placeshow"}, {6, "100%_off"},      {7, "100xyoff"}};
    for (auto [id, k] : keywords) ASSERT_TRUE(cat->set_keywords({id}, {k}));
    ASSERT_TRUE(cat->set_iptc({8}, {"Sunset", "", "", ""}));
    ASSERT_TRUE(cat->save_faces(1, {NewFace{{0.1f, 0.1f, 0.2f, 0.2f}, {1.0f, 0.0f}}}));
    ASSERT_TRUE(cat->save_faces(3, {NewFace{{0.1f, 0.1f, 0.2f, 0.2f}, {1.0f, 0.0f}}}));
    // Both saved faces go to person 3, then the one on photo 3 is hidden, so a person rule may
    // find only photo 1.
    q("INSERT INTO person(id, name) VALUES (3, 'Ann'); UPDATE face SET person = 3;"
      "UPDATE face SET hidden = 1 WHERE photo = 3;");
  }

  // The value is pasted as raw JSON, so a caller writes the quotes of a string itself and can also
  // pass lists, null or true.
  std::string one_rule(const std::string& field, const std::string& op, const std::string& value) {
    return R"({"match":"all","rules":[{"field":")" + field + R"(","op":")" + op + R"(","value":)" +
           value + "}]}";
  }
  std::string album_ids(std::int64_t album) { return ids_in(LibraryScope::album(album)); }

  std::vector<std::int64_t> ids;
};

TEST_F(SmartTest, EveryFieldAndOperatorSelectsItsPhotos) {
  struct Case {
    const char* field;
    const char* op;
    const char* value;
    const char* expected;
  };
  // The ends of a between may come in either order, but a list with fewer than two numbers matches
  // nothing. A missing value counts too: unrated photos are at most 1, a photo without iso is not
  // 100, and no lens equals the empty text. Text ignores letter case. For favorite, a stored text
  // other than 1 or true selects the photos that are not favorites.
  const Case cases[] = {
      {"rating", "between", "[4,2]", "2 3 4 7"},
      {"rating", "between", "[3]", ""},
      {"rating", "between", "[]", ""},
      {"rating", "between", "[1,5,9]", "1 2 3 4 5 7 12"},
      {"rating", "is", "\"3\"", "3 7"},
      {"rating", "not", "[]", ""},
      {"rating", "atMost", "1", "5 6 8 9 10 11"},
      {"iso", "not", "100", "3 4 5 6 7 8 9 10 11 12"},
      {"iso", "atLeast", "800", "3 4"},
      {"iso", "is", "100", "1 2"},
      {"shutter", "is", "0.004", "1 2"},
      {"aperture", "is", "true", ""},
      {"focal", "between", "[30, \" 40 \"]", "1"},
      {"takenAt", "atLeast", "1714694400000", "1"},
      {"addedAt", "atMost", "0", ""},
      {"favorite", "is", "true", "1 3"},
      {"favorite", "is", "1", "1 3"},
      {"favorite", "is", "\"1\"", "1 3"},
      {"favorite", "is", "\"true\"", "1 3"},
      {"favorite", "is", "\"yes\"", "2 4 5 6 7 8 9 10 11 12"},
      {"edited", "not", "false", "4"},
      {"keyword", "is", "\"Places\"", "1 2 3 4"},
      {"keyword", "is", "\"places\"", "1 2 3 4"},
      {"keyword", "has", "\"lace\"", "1 2 3 4 5"},
      {"keyword", "not", "\"Places\"", "5 6 7 8 9 10 11 12"},
      {"keyword", "has", "\"0%_o\"", "6"},
      {"keyword", "is", "\"nothing\"", ""},
      {"orientation", "is", "\"Portrait\"", "2"},
      {"orientation", "is", "\"square\"", "3"},
      {"label", "is", "[\"red\",\"blue\"]", "1 2"},
      {"flag", "is", "\"PICK\"", "1"},
      {"flag", "hasNot", "\"i\"", "2 3 4 5 6 7 8 9 10 11 12"},
      {"ext", "has", "\"TI\"", "10"},
      {"title", "is", "\"sunset\"", "8"},
      {"camera", "has", "\"eos\"", "1 2"},
      {"lens", "is", "\"\"", "1 2 3 4 5 6 7 8 9 10 11 12"},
      {"folder", "has", "\"%\"", ""},
      {"name", "has", "\"p1\"", "10 11 12"},
      {"kind", "not", "\"image\"", ""},
      {"person", "is", "3", "1"},
      {"person", "between", "3", "1"},
      {"person", "not", "\"3\"", "2 3 4 5 6 7 8 9 10 11 12"},
  };
  std::vector<std::pair<std::int64_t, size_t>> counts;
  for (const auto& c : cases) {
    // The same text serves as name and filter, so the last check of the test can compare the two
    // for each album.
    const auto text = one_rule(c.field, c.op, c.value);
    auto f = smart::read_filter(text);
    ASSERT_TRUE(f) << text << ": " << f.error();
    EXPECT_EQ(smart::validate(cat->conn.get(), *f), std::nullopt) << text;
    auto album = cat->create_album(text, text);
    ASSERT_TRUE(album) << album.error().text();
    const std::string got = album_ids(*album);
    EXPECT_EQ(got, c.expected) << text;
    // Ids are separated by single blanks, so the number of photos is the number of blanks plus
    // one, and 0 for an empty result: 1 3 12 has two blanks and three photos.
    counts.emplace_back(*album, got.empty() ? 0 : std::count(got.begin(), got.end(), ' ') + 1);
  }
  // Albums with one and the same filter are counted alike.
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Only the keyword rules are stored a second time, each expecting the count of its first
    // album.
    if (std::string_view(cases[i].field) != "keyword") continue;
    const auto text = one_rule(cases[i].field, cases[i].op, cases[i].value);
    auto album = cat->create_album(text, text);
    ASSERT_TRUE(album) << album.error().text();
    counts.emplace_back(*album, counts[i].second);
  }
  const auto list = cat->albums();
  ASSERT_EQ(list.size(), counts.size());
  for (auto [id, n] : counts) {
    // Looks the album up by id, because the list is ordered by name and not by creation.
    auto it = std::find_if(list.begin(), list.end(), [&](auto& a) { return a.id == id; });
    ASSERT_NE(it, list.end());
    // The list works out its counts apart from the album scope, and the two must agree.
    EXPECT_EQ(it->count, static_cast<std::int64_t>(n)) << it->name;
    EXPECT_EQ(it->filter, it->name);
  }
}

// Validation is a separate step: an album with a refused rule can still be created, but it selects
// nothing instead of ignoring the rule and showing the whole library.
TEST_F(SmartTest, RefusedRulesGiveTheirMessageAndMatchNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {one_rule("rating", "is", "\"three\""), "A rule of this filter needs a number."},
      {one_rule("iso", "atLeast", "[\"inf\"]"), "A rule of this filter needs a number."},
      {one_rule("rating", "is", "null"), "A rule of this filter needs a number."},
      {one_rule("camera", "atLeast", "\"x\""),
       "This filter compares text with a number. Choose \"is\" or \"contains\"."},
      {one_rule("colour", "is", "\"x\""),
       "This filter has a rule the app does not know. Remove it and try again."},
  };
  for (const auto& [text, message] : cases) {
    auto f = smart::read_filter(text);
    ASSERT_TRUE(f) << text;
    EXPECT_EQ(smart::validate(cat->conn.get(), *f), message) << text;
    auto album = cat->create_album("refused", text);
    ASSERT_TRUE(album);
    EXPECT_EQ(album_ids(*album), "") << text;
  }
  // The first refusal in rule order is the one reported.
  auto two = smart::read_filter(
      R"({"rules":[{"field":"x","op":"is","value":1},{"field":"rating","op":"is","value":"y"}]})");
  ASSERT_TRUE(two);
  // The second rule would be refused as well, for want of a number. The text also leaves out the
  // match mode, which reading accepts.
  EXPECT_EQ(smart::validate(cat->conn.get(), *two),
            "This filter has a rule the app does not know. Remove it and try again.");
}

TEST_F(SmartTest, UserTextIsBoundNeverPasted) {
  // The inner quotes belong to the JSON. The value would close a quoted SQL string and add a
  // condition that is true for every row if it were pasted into the statement.
  const std::string hostile = R"("x') OR 1=1 --")";
  for (const char* field : {"camera", "keyword", "name"}) {
    for (const char* op : {"is", "has"}) {
      auto f = smart::read_filter(one_rule(field, op, hostile));
      ASSERT_TRUE(f);
      auto c = smart::rule_sql(cat->conn.get(), f->rules[0]);
      ASSERT_TRUE(c);
      // The value must travel as a bound parameter, so no part of it may show up in the SQL text.
      EXPECT_EQ(c->sql.find("1=1"), std::string::npos) << c->sql;
    }
  }
  auto album = cat->create_album("hostile", one_rule("camera", "has", hostile));
  ASSERT_TRUE(album);
  // No camera contains this text. Had it been run as SQL, all twelve photos would appear.
  EXPECT_EQ(album_ids(*album), "");
}

TEST_F(SmartTest, MatchModesAndUnreadableFilters) {
  const std::string a = R"({"field":"rating","op":"atLeast","value":5})";
  const std::string b = R"({"field":"favorite","op":"is","value":true})";
  auto any = cat->create_album("any", R"({"match":"any","rules":[)" + a + "," + b + "]}");
  auto all = cat->create_album("all", R"({"match":"all","rules":[)" + a + "," + b + "]}");
  auto caps = cat->create_album("caps", R"({"match":"ANY","rules":[)" + a + "," + b + "]}");
  ASSERT_TRUE(any && all && caps);
  // Rating 5 or more holds for photos 1 and 12, favorite for 1 and 3. Any joins the two sets, and
  // all keeps only photo 1.
  EXPECT_EQ(album_ids(*any), "1 3 12");
  EXPECT_EQ(album_ids(*all), "1");
  // The mode is matched by exact letter case, so ANY is unknown and works as all.
  EXPECT_EQ(album_ids(*caps), "1");
  // Pins the generated text: values stay as placeholders, and each condition keeps its own
  // parentheses so that OR cannot mix with what surrounds it.
  EXPECT_EQ(smart::album_scope_sql(cat->conn.get(), *any, 0).sql,
            "(p.rating >= ?) OR ((p.favorite = ?))");

  // With photo 12 in the trash, the cases below also show that a filter without limits still
  // leaves trashed photos out.
  ASSERT_TRUE(cat->set_trashed({12}, true));
  const std::string everything = "1 2 3 4 5 6 7 8 9 10 11";
  // Text that cannot be read and a filter without rules both set no limit and show every photo,
  // the opposite of a rule that is refused.
  for (const char* text : {"{not json", "{\"rules\":[]}", "[\"any\"]", "{\"match\":1}"}) {
    auto album = cat->create_album("broken", std::string(text));
    ASSERT_TRUE(album);
    EXPECT_EQ(album_ids(*album), everything) << text;
  }
  // Written with SQL to get a smart album that has no filter text at all.
  q("INSERT INTO album(name, kind, filter) VALUES ('null', 'smart', NULL)");
  auto list = cat->albums();
  auto null_album =
      std::find_if(list.begin(), list.end(), [](auto& x) { return x.name == "null"; });
  ASSERT_NE(null_album, list.end());
  EXPECT_EQ(null_album->filter, std::nullopt);
  EXPECT_EQ(null_album->count, 0) << "without a filter text the list keeps the member count";
  EXPECT_EQ(album_ids(null_album->id), everything);
}

// Manual albums hold listed photos, smart ones a filter, and groups show what their child albums
// hold.
TEST_F(SmartTest, ManualAndGroupAlbums) {
  auto manual = cat->create_album("  Trip  ", std::nullopt);
  ASSERT_TRUE(manual);
  // The name is stored without its outer blanks, and the missing filter makes the kind album.
  EXPECT_EQ(q("SELECT name, kind, filter IS NULL, parent IS NULL FROM album WHERE id = " +
              std::to_string(*manual)),
            "Trip|album|1|1");
  auto added = cat->add_to_album(*manual, {3, 1, 2});
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, (std::vector<std::int64_t>{3, 1, 2}));
  auto again = cat->add_to_album(*manual, {1, 4});
  ASSERT_TRUE(again);
  // Photo 1 is already a member, so it is skipped, and only the ids that were really added come
  // back.
  EXPECT_EQ(*again, std::vector<std::int64_t>{4});
  // Positions follow the order of the request, not the ids, and a later addition continues after
  // the last one.
  EXPECT_EQ(q("SELECT photo, pos FROM album_photo ORDER BY pos"), "3|1\n1|2\n2|3\n4|4");
  EXPECT_FALSE(cat->add_to_album(*manual, {999})) << "an unknown photo fails its foreign key";
  EXPECT_FALSE(cat->add_to_album(999, {1}));

  // The call succeeds but stores nothing, since a manual album takes no filter.
  ASSERT_TRUE(cat->set_album_filter(*manual, "{}"));
  EXPECT_EQ(q("SELECT filter IS NULL FROM album WHERE id = " + std::to_string(*manual)), "1");

  auto other = cat->create_album("other", std::nullopt);
  ASSERT_TRUE(other && cat->add_to_album(*other, {5}));
  // Album 102 is its own parent; collecting the children of a group must still come to an end
  // there.
  q("INSERT INTO album(id, name, kind) VALUES (100, 'group', 'group'), (101, 'empty', 'group'), "
    "(102, 'loop', 'group');"
    "UPDATE album SET parent = 100 WHERE id IN (" +
    std::to_string(*manual) + ", " + std::to_string(*other) +
    ");"
    "UPDATE album SET parent = 102 WHERE id = 102;");
  // The group has no members of its own: 1 to 4 come from the first album and 5 from the other.
  EXPECT_EQ(album_ids(100), "1 2 3 4 5");
  EXPECT_EQ(album_ids(101), "");
  EXPECT_EQ(album_ids(102), "");
  EXPECT_EQ(album_ids(12345), "");

  ASSERT_TRUE(cat->set_trashed({1}, true));
  auto smart_album = cat->create_album("smart", one_rule("favorite", "is", "true"));
  ASSERT_TRUE(smart_album);
  for (const char* name : {"cherry", "Banana", "apple", "apple"}) {
    ASSERT_TRUE(cat->create_album(name, std::nullopt));
  }
  std::string names;
  // Starting at -1 makes the test fail if either album is missing from the list, since no real
  // count is negative.
  std::int64_t manual_count = -1, smart_count = -1;
  for (const auto& a : cat->albums()) {
    names += a.name + ",";
    if (a.id == *manual) manual_count = a.count;
    if (a.id == *smart_album) smart_count = a.count;
  }
  // Names sort without regard to letter case, may repeat, and include the groups.
  EXPECT_EQ(names, "apple,apple,Banana,cherry,empty,group,loop,other,smart,Trip,");
  EXPECT_EQ(manual_count, 4) << "a manual album counts its trashed photos";
  // Photos 1 and 3 are favorites, and 1 is now in the trash.
  EXPECT_EQ(smart_count, 1) << "a smart album leaves the trash out";
}

TEST(SmartValues, ParseAndShowValues) {
  // Typed text becomes JSON by field and operator. Numbers and the is operator on text split at
  // commas, and has keeps one trimmed text. A word in a number field stays text, so that
  // validation can refuse it later, while infinity becomes null because JSON has no form for it.
  EXPECT_EQ(write_json(smart::parse_value("rating", "between", "2, 4")), "[2.0,4.0]");
  EXPECT_EQ(write_json(smart::parse_value("rating", "is", "x")), "\"x\"");
  EXPECT_EQ(write_json(smart::parse_value("rating", "is", "3")), "3.0");
  EXPECT_EQ(write_json(smart::parse_value("rating", "is", "1, 2")), "[1.0,2.0]");
  EXPECT_EQ(write_json(smart::parse_value("iso", "is", "inf")), "null");
  EXPECT_EQ(write_json(smart::parse_value("person", "between", "3")), "[3.0]");
  EXPECT_EQ(write_json(smart::parse_value("camera", "is", "a, , b")), "[\"a\",\"b\"]");
  EXPECT_EQ(write_json(smart::parse_value("camera", "is", " , ")), "[]");
  EXPECT_EQ(write_json(smart::parse_value("camera", "has", " Canon ")), "\"Canon\"");
  // An empty entry counts as yes. Words are settled here while parsing, since a rule that stores
  // the text yes is not read as true.
  for (const char* yes : {"yes", "", "1", "TRUE"})
    EXPECT_EQ(smart::parse_value("favorite", "is", yes), JsonValue(true)) << yes;
  for (const char* no : {"0", " No ", "false"})
    EXPECT_EQ(smart::parse_value("edited", "is", no), JsonValue(false)) << no;

  EXPECT_EQ(smart::value_text(JsonValue(JsonValue::Array{"a", 1.0})), "a, 1.0");
  EXPECT_EQ(smart::value_text(JsonValue("beach")), "beach");
  EXPECT_EQ(smart::value_text(JsonValue(4)), "4");
  EXPECT_EQ(smart::value_text(JsonValue(true)), "true");

  // The backslash is doubled too, otherwise one typed by the user would escape the character after
  // it.
  EXPECT_EQ(smart::like_escape("a\\b%c_d"), "a\\\\b\\%c\\_d");
  EXPECT_EQ(smart::op_label("hasNot"), "does not contain");
  EXPECT_EQ(smart::op_label("between"), "is between");
  // Operator names are matched by exact letter case, and an unknown one shows as a question mark.
  EXPECT_EQ(smart::op_label("IS"), "?");
  EXPECT_EQ(smart::ops_for("rating").size(), 5u);
  EXPECT_EQ(smart::ops_for("person").size(), 2u);
  // An unknown field still gets a set of operators instead of an empty list.
  EXPECT_EQ(smart::ops_for("nope").size(), 4u);
  EXPECT_EQ(smart::FIELDS.size(), 21u);
  EXPECT_EQ(smart::FIELDS[2].label, "Color label");
  EXPECT_EQ(smart::all(), "all");
}

TEST(SmartValues, FilterTextForms) {
  // Keys the reader does not know are skipped together with their nested values, and a rule may be
  // a list of field, operator and value in that order.
  auto object =
      smart::read_filter(R"( {"x":[1,{"y":2}],"rules":[["rating","atLeast",4]],"match":"any"} )");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->match, "any");
  ASSERT_EQ(object->rules.size(), 1u);
  EXPECT_EQ(object->rules[0].field, "rating");
  EXPECT_EQ(object->rules[0].value, JsonValue(4));
  // The whole filter may be a list as well. Keys come in any order, and a null value is accepted
  // here, though validation refuses it for a number field.
  auto array = smart::read_filter(R"(["any",[{"value":null,"op":"is","field":"flag","z":{}}]])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->match, "any");
  EXPECT_TRUE(array->rules[0].value.is_null());
  auto empty = smart::read_filter("{}");
  ASSERT_TRUE(empty);
  // Both parts are optional, and a missing mode means all.
  EXPECT_EQ(empty->match, "all");
  EXPECT_TRUE(empty->rules.empty());
  // Reading is strict about shape: repeated keys, rules without a value, extra list items, wrong
  // types and trailing text are all refused.
  for (const char* bad :
       {R"({"match":"all","match":"any"})", R"({"rules":[{"field":"a","op":"is"}]})",
        R"({"rules":[["a","is"]]})", R"({"rules":[{"field":"a","op":"is","value":1,"op":"not"}]})",
        R"(["all",[],1])", R"({"rules":{}})", R"({} x)", "3",
        R"({"rules":[{"field":1,"op":"is","value":1}]})"}) {
    EXPECT_FALSE(smart::read_filter(bad)) << bad;
  }
  smart::Filter f{"all",
                  {{"keyword", "is", JsonValue("beach")}, {"rating", "atLeast", JsonValue(3.0)}}};
  // The keys are written in a fixed order and 3.0 keeps its decimal, so the stored text is the
  // same for the same filter.
  EXPECT_EQ(smart::write_filter(f),
            R"({"match":"all","rules":[{"field":"keyword","op":"is","value":"beach"},)"
            R"({"field":"rating","op":"atLeast","value":3.0}]})");
}

}  // namespace
}  // namespace quenlory
