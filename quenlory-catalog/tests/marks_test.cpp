// Marks, descriptive texts, keywords and the search text on imported
// pictures: rev, the rebuilt text index, sidecars read back by exiftool, and
// all-or-nothing keyword changes.
#include "catalog/marks.h"
#include "library_fixture.h"

namespace quenlory {
namespace {

using test::sh_quote;

TEST(Keywords, CleanAndParse) {
  const std::pair<const char*, const char*> clean[] = {
      {"  Places | Europe||  Paris   Nord ", "Places|Europe|Paris Nord"},
      {" | ", ""},
      {"a\u00a0\tb", "a b"},
      {"x|", "x"},
  };
  for (auto [in, out] : clean) EXPECT_EQ(iptc::clean_keyword(in), out) << in;
  EXPECT_EQ(iptc::parse_keywords("sky, Sky ,, sea|  coast,SKY"),
            (std::vector<std::string>{"sky", "sea|coast"}));
  EXPECT_TRUE(iptc::parse_keywords(" , ,").empty());
}

class MarksTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    a = picture("IMG_1.jpg");
    b = picture("IMG_2.jpg");
    ids = import({a, b});
    ASSERT_EQ(ids.size(), 2u);
  }
  std::string tag(const std::filesystem::path& file, const std::string& name) {
    auto out = test::run("exiftool -s3 -" + name + " " + sh_quote(file.string()));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::filesystem::path sidecar(std::filesystem::path p) { return p.replace_extension("xmp"); }

  std::filesystem::path a, b;
  std::vector<std::int64_t> ids;
};

TEST_F(MarksTest, SettersRaiseRevAndWriteTheSidecar) {
  ASSERT_TRUE(cat->set_rating(1, 9));
  ASSERT_TRUE(cat->set_flag(1, PickFlag::Reject));
  ASSERT_TRUE(cat->set_label(1, "red"));
  ASSERT_TRUE(cat->set_label(2, " red "));
  ASSERT_TRUE(cat->set_iptc({1, 2}, {"  Sunset  ", " caption", "me ", "\u2003(c)"}));
  ASSERT_TRUE(cat->set_keywords({1}, {"Places | France", "  ", "travel"}));
  EXPECT_EQ(q("SELECT rating, flag, label, title, caption, creator, copyright, rev FROM photo "
              "WHERE id = 1"),
            "5|reject|red|Sunset|caption|me|(c)|6");
  EXPECT_EQ(q("SELECT rev, label FROM photo WHERE id = 2"), "3| red ");
  EXPECT_EQ(q("SELECT text FROM photo_text WHERE id = 1"),
            "img_1.jpg  sunset caption   places france travel");
  EXPECT_EQ(tag(sidecar(a), "XMP:Rating"), "5");
  EXPECT_EQ(tag(sidecar(a), "XMP:Label"), "Red");
  EXPECT_EQ(tag(sidecar(a), "XMP:Subject"), "Places, France, travel");
  EXPECT_EQ(tag(sidecar(b), "XMP:Title"), "Sunset");

  // Unknown photos change nothing and are no error for the single setters.
  EXPECT_TRUE(cat->set_rating(99, 1));
  EXPECT_TRUE(cat->set_label(99, "x"));
}

TEST_F(MarksTest, KeywordsFollowTheTextSearch) {
  ASSERT_TRUE(cat->set_keywords({1, 2}, {"Harbour"}));
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "harbour"), "1 2");
  ASSERT_TRUE(cat->set_keywords({1}, {"Lighthouse"}));
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "harbour"), "2");
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "lighthouse"), "1");

  // A keyword in another letter case links the stored row; orphans go.
  ASSERT_TRUE(cat->set_keywords({2}, {"HARBOUR", "lighthouse"}));
  EXPECT_EQ(q("SELECT name FROM keyword ORDER BY id"), "Harbour\nLighthouse");
  ASSERT_TRUE(cat->set_keywords({1, 2}, {}));
  EXPECT_EQ(q("SELECT COUNT(*) FROM keyword"), "0");
  EXPECT_EQ(q("SELECT COUNT(*) FROM photo_keyword"), "0");

  // The same text again does not touch the index row, but rev still rises.
  ASSERT_TRUE(cat->set_keywords({1}, {"sea"}));
  q("CREATE TABLE touched(n); CREATE TRIGGER count_touch AFTER UPDATE ON photo_text BEGIN INSERT "
    "INTO touched VALUES (1); END;");
  const auto rev = q("SELECT rev FROM photo WHERE id = 1");
  ASSERT_TRUE(cat->set_keywords({1}, {"sea"}));
  EXPECT_EQ(q("SELECT COUNT(*) FROM touched"), "0");
  EXPECT_EQ(q("SELECT rev FROM photo WHERE id = 1"), std::to_string(std::stoi(rev) + 1));
}

TEST_F(MarksTest, FailuresKeepTheCatalogWhole) {
  ASSERT_TRUE(cat->set_keywords({1}, {"keep"}));
  const auto before = q("SELECT id, rev FROM photo ORDER BY id") + q("SELECT * FROM photo_keyword");
  auto r = cat->set_keywords({1, 99}, {"new"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CatalogError::Kind::Sql);
  EXPECT_EQ(q("SELECT id, rev FROM photo ORDER BY id") + q("SELECT * FROM photo_keyword"), before);
  EXPECT_EQ(q("SELECT name FROM keyword"), "keep");

  // A missing photo among the texts: the rows commit, the search text fails.
  EXPECT_FALSE(cat->set_iptc({2, 99}, {"t", "", "", ""}));
  EXPECT_EQ(q("SELECT title FROM photo WHERE id = 2"), "t");

  // Sidecars off: nothing written, the change stands.
  q("INSERT INTO meta(key, value) VALUES ('xmp', '0')");
  ASSERT_TRUE(cat->set_rating(2, 3));
  EXPECT_FALSE(std::filesystem::exists(sidecar(b)));
  q("UPDATE meta SET value = '1' WHERE key = 'xmp'");

  // A sidecar that cannot be written (a folder holds its name) leaves the
  // change standing.
  std::filesystem::create_directory(sidecar(b));
  EXPECT_TRUE(cat->set_rating(2, 4));
  EXPECT_TRUE(cat->set_keywords({2}, {"dry"}));
  EXPECT_EQ(q("SELECT rating FROM photo WHERE id = 2"), "4");
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "dry"), "2");
  EXPECT_TRUE(std::filesystem::is_directory(sidecar(b)));
}

}  // namespace
}  // namespace quenlory
