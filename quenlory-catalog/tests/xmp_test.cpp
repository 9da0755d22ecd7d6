// Sidecars: reading values, the in-place rewrite that keeps other programs'
// bytes, refusals that leave the file alone, and the catalog's switches.
#include <sys/stat.h>

#include <regex>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "catalog/xmp.h"
#include "test_util.h"

namespace quenlory {
namespace {

using test::read_file;
using test::sh_quote;
using test::write_file;

// Reads one tag with exiftool, so the files we write are judged by an independent reader. The -s3
// option prints the bare value, and a tag that is absent gives an empty string.
std::string exif(const std::filesystem::path& file, const std::string& tag) {
  auto out = test::run("exiftool -s3 -" + tag + " " + sh_quote(file.string()));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class XmpTest : public test::TempDir {};

// The begin attribute holds the UTF-8 byte order mark, written as escapes so that it stays visible
// in the source.
const std::string kHeader = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";

TEST_F(XmpTest, NewSidecarHasTheFixedLayout) {
  XmpSidecar s;
  s.rating = 3;
  s.label = "red";
  s.flag = "pick";
  s.title = "Dawn";
  s.keywords = {"Places|France", "sea"};
  // No such picture is ever created: only the path matters, and its extension is replaced by .xmp
  // to find the sidecar.
  const auto photo = dir / "IMG_0001.CR3";
  ASSERT_TRUE(xmp::write_sidecar(photo, s));
  // The layout is fixed byte for byte. The label "red" is written as "Red" and the pick flag as 1.
  // A keyword path is written twice: split into its levels in dc:subject, and whole in
  // lr:hierarchicalSubject.
  const std::string expected =
      kHeader +
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "   xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "   xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"\n"
      "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "   xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\"\n"
      "   xmp:Rating=\"3\"\n"
      "   xmp:Label=\"Red\"\n"
      "   xmpDM:pick=\"1\">\n"
      "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">Dawn</rdf:li>\n"
      "    </rdf:Alt>\n   </dc:title>\n"
      "   <dc:subject>\n    <rdf:Bag>\n     <rdf:li>Places</rdf:li>\n     <rdf:li>France</rdf:li>\n"
      "     <rdf:li>sea</rdf:li>\n    </rdf:Bag>\n   </dc:subject>\n"
      "   <lr:hierarchicalSubject>\n    <rdf:Bag>\n     <rdf:li>Places|France</rdf:li>\n"
      "     <rdf:li>sea</rdf:li>\n    </rdf:Bag>\n   </lr:hierarchicalSubject>\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  const auto file = dir / "IMG_0001.xmp";
  EXPECT_EQ(read_file(file), expected);
  EXPECT_EQ(exif(file, "XMP:Rating"), "3");
  EXPECT_EQ(exif(file, "XMP:Label"), "Red");
  EXPECT_EQ(exif(file, "XMP:Title"), "Dawn");
  EXPECT_EQ(exif(file, "XMP:Subject"), "Places, France, sea");
  EXPECT_EQ(exif(file, "XMP:HierarchicalSubject"), "Places|France, sea");
  // The JPEG twin shares the sidecar and reads the same values back; a flat
  // subject that repeats a level gives way to the hierarchical keyword.
  auto back = xmp::read_sidecar(dir / "IMG_0001.JPG");
  ASSERT_TRUE(back);
  // Reading puts the flat subjects first. "Places" and "France" are only levels of "Places|France"
  // and are dropped, while "sea" stands as a keyword of its own and stays, so the order differs
  // from the one written.
  s.keywords = {"sea", "Places|France"};
  EXPECT_EQ(*back, s);
}

// Cuts every managed property written as an element, with the white space before it.
std::string without_managed_elements(std::string s) {
  // The back-reference \1 makes the closing tag match the opening one, and the lazy [\s\S]*? also
  // crosses line ends but stops at the first such closing tag, so two properties are not swallowed
  // as one.
  static const std::regex re(
      "\\s*<(xmp:Rating|xmp:Label|xmpDM:pick|dc:title|dc:description|dc:creator|dc:rights|dc:"
      "subject|lr:hierarchicalSubject)>[\\s\\S]*?</\\1>");
  return std::regex_replace(s, re, "");
}

TEST_F(XmpTest, RewriteOfAnExiftoolSidecarKeepsEverythingItDoesNotOwn) {
  const auto file = dir / "a.xmp";
  test::run(
      "exiftool -q -XMP-xmp:Rating=2 -XMP-dc:Subject=old -XMP-dc:Subject=Places "
      "-XMP-lr:HierarchicalSubject='Places|France' -XMP-dc:Title='Old & <title>' "
      "-XMP-photoshop:City=Paris -XMP-crs:Exposure2012=+0.50 -XMP-xmp:Label=Blue " +
      sh_quote(file.string()));
  const auto before = read_file(file);
  // Makes sure exiftool really stored the foreign setting as an element; otherwise the comparison
  // further down would prove little.
  ASSERT_NE(before.find("<crs:Exposure2012>"), std::string::npos);
  auto read = xmp::read_sidecar(dir / "a.nef");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rating, 2);
  EXPECT_EQ(read->label, "blue");
  EXPECT_EQ(read->title, "Old & <title>");
  // "Places" goes because it repeats a level of "Places|France"; "old" has no counterpart there
  // and stays.
  EXPECT_EQ(read->keywords, (std::vector<std::string>{"old", "Places|France"}));

  // The sidecar values replace the managed set as a whole. Title and label are empty here, so the
  // old ones must disappear from the file, not linger beside the new rating.
  XmpSidecar s;
  s.rating = 4;
  s.flag = "none";
  s.keywords = {"new"};
  ASSERT_TRUE(xmp::write_sidecar(dir / "a.nef", s));
  const auto after = read_file(file);

  // What we add: three namespace lines, the rating and pick, and the new bag.
  static const std::regex ours(
      "\n   (xmlns:(xmpDM|lr)=\"[^\"]*\"|xmp:Rating=\"4\"|xmpDM:pick=\"0\")");
  // Takes our additions out of the new text and the managed elements out of both texts. What is
  // left must be equal byte for byte, white space included, which proves that the foreign parts
  // were not reformatted.
  EXPECT_EQ(std::regex_replace(without_managed_elements(after), ours, ""),
            without_managed_elements(before));
  EXPECT_EQ(exif(file, "XMP:Exposure2012"), "+0.50");
  EXPECT_EQ(exif(file, "XMP:City"), "Paris");
  EXPECT_EQ(exif(file, "XMP:Rating"), "4");
  EXPECT_EQ(exif(file, "XMP:Subject"), "new");
  EXPECT_EQ(exif(file, "XMP:Title"), "");
  EXPECT_EQ(exif(file, "XMP:Label"), "");
  EXPECT_EQ(exif(file, "XMP:HierarchicalSubject"), "");
  // The closing line keeps exiftool's single quotes, where a sidecar of our own would have double
  // quotes.
  EXPECT_TRUE(after.ends_with("<?xpacket end='w'?>"));
}

TEST_F(XmpTest, HandWrittenSidecarWithOddFormatting) {
  const auto file = dir / "b.xmp";
  const std::string head =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<!-- kept comment -->\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "\t<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";
  const std::string tail = " tiff:Make=\"Cam &amp; Co\" xmp:CreatorTool=\"x/y\"";
  const std::string end = "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='r'?>";
  // The old rating sits between head and tail, so the expected text can simply join the two: the
  // attribute must vanish together with the tab before it.
  write_file(file, head + "\txmp:Rating='2'" + tail + "/>" + end);

  XmpSidecar s;
  s.rating = 4;
  s.label = "green";
  s.flag = "reject";
  s.creator = "Ann";
  // Both paths share the level "a", which must appear only once in the flat subject list: a, b, c.
  s.keywords = {"a|b", "a|c"};
  ASSERT_TRUE(xmp::write_sidecar(dir / "b.jpg", s));
  // The tag closed itself with "/>", so it has to be opened and given an end tag before it can
  // hold elements. The xmp namespace is already declared in head, in single quotes, and must not
  // be declared a second time; only xmpDM, dc and lr are added.
  const std::string expected =
      head + tail +
      "\n   xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\""
      "\n   xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      "\n   xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\""
      "\n   xmp:Rating=\"4\"\n   xmp:Label=\"Green\"\n   xmpDM:pick=\"-1\">"
      "\n   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>Ann</rdf:li>\n    </rdf:Seq>\n   "
      "</dc:creator>"
      "\n   <dc:subject>\n    <rdf:Bag>\n     <rdf:li>a</rdf:li>\n     <rdf:li>b</rdf:li>\n"
      "     <rdf:li>c</rdf:li>\n    </rdf:Bag>\n   </dc:subject>"
      "\n   <lr:hierarchicalSubject>\n    <rdf:Bag>\n     <rdf:li>a|b</rdf:li>\n"
      "     <rdf:li>a|c</rdf:li>\n    </rdf:Bag>\n   </lr:hierarchicalSubject>"
      "\n  </rdf:Description>" +
      end;
  EXPECT_EQ(read_file(file), expected);
  // The attribute still holds "&amp;" in the file, and exiftool decodes it once. Had the rewrite
  // escaped it again, this would read "Cam &amp; Co".
  EXPECT_EQ(exif(file, "XMP:Make"), "Cam & Co");
  EXPECT_EQ(exif(file, "XMP:CreatorTool"), "x/y");
  EXPECT_EQ(exif(file, "XMP:Rating"), "4");
  EXPECT_EQ(exif(file, "XMP:Label"), "Green");
  EXPECT_EQ(exif(file, "XMP:Creator"), "Ann");
  EXPECT_EQ(exif(file, "XMP:HierarchicalSubject"), "a|b, a|c");
  auto back = xmp::read_sidecar(dir / "b.jpg");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->keywords, (std::vector<std::string>{"a|b", "a|c"}));
  EXPECT_EQ(back->flag, "reject");
}

TEST_F(XmpTest, SidecarsThatCannotBeEditedAreLeftAsTheyAre) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The first text has no rdf:Description to edit, the second ends inside a quoted value, and the
  // third is not valid UTF-8. A null error means that only the refusal is checked and not its
  // wording.
  const Case cases[] = {
      {"<x:xmpmeta><rdf:RDF></rdf:RDF></x:xmpmeta>",
       "The XMP file has an unknown structure, so it was left as it is."},
      {"<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"",
       "The XMP file is cut off, so it was left as it is."},
      {"<rdf:Description rdf:about=\"\">\xff\xfe</rdf:Description>", nullptr},
  };
  const auto file = dir / "c.xmp";
  for (const auto& c : cases) {
    write_file(file, c.text);
    auto r = xmp::write_sidecar(dir / "c.tif", XmpSidecar{});
    ASSERT_FALSE(r) << c.text;
    if (c.error) {
      EXPECT_EQ(r.error(), c.error);
    }
    // A refused write must leave the bytes alone, since the file may hold another program's work.
    EXPECT_EQ(read_file(file), c.text);
  }
  // The file still holds the last case from the loop, the one with invalid UTF-8, so this check
  // depends on the order of the cases.
  EXPECT_FALSE(xmp::read_sidecar(dir / "c.tif")) << "not UTF-8";
  EXPECT_FALSE(xmp::read_sidecar(dir / "none.tif"));
  // A folder that takes no new files: the temporary file cannot be made.
  auto ro = xmp::write_sidecar("/proc/quenlory-photo.jpg", XmpSidecar{});
  ASSERT_FALSE(ro);
  // The message names the sidecar, not the photo, and ends with the system's reason, which is not
  // compared.
  EXPECT_TRUE(ro.error().starts_with("/proc/quenlory-photo.xmp: ")) << ro.error();
  // Nothing but the sidecar is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(XmpTest, RewriteKeepsThePermissionsAndWrapsBareText) {
  const auto file = dir / "d.xmp";
  write_file(file,
             "\n<rdf:Description rdf:about=\"\"\n xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
             "</rdf:Description>\n");
  // A rewrite goes through a temporary file, which would otherwise bring its own default mode. The
  // unusual 0640 makes a lost mode visible.
  chmod(file.c_str(), 0640);
  XmpSidecar s;
  s.rating = 1;
  ASSERT_TRUE(xmp::write_sidecar(dir / "d.png", s));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask cuts off the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Text without a packet gets the opening and closing xpacket lines, and the blank line at the
  // start is trimmed. The start tag here did not close itself, so the attributes go in before its
  // ">" and the existing end tag is kept.
  EXPECT_EQ(read_file(file),
            kHeader +
                "<rdf:Description rdf:about=\"\"\n xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                "\n   xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\""
                "\n   xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                "\n   xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\""
                "\n   xmp:Rating=\"1\">\n</rdf:Description>\n<?xpacket end=\"w\"?>");
  // One entry in the folder means that the temporary file was moved into place and not left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(XmpParse, ValuesAsOtherProgramsWriteThem) {
  struct Case {
    std::string body;
    int rating;
    std::string flag;
    std::string label;
  };
  // A rating of -1 means reject and gives 0 stars, but an explicit pick value wins over it.
  // Fractions are rounded with halves going up, so 2.5 becomes 3, and 7 is limited to 5. Labels
  // match without regard to case. An unknown label or a rating that is not a number counts as
  // unset.
  const Case cases[] = {
      {"xmp:Rating=\"-1\"", 0, "reject", ""},
      {"xmp:Rating=\"4.6\"", 5, "", ""},
      {"xmp:Rating=\"7\"", 5, "", ""},
      {"xmp:Rating=\"2.5\"", 3, "", ""},
      {"xmp:Rating=\"-1\" xmpDM:pick=\"1\"", 0, "pick", ""},
      {"xmpDM:pick=\"0\" xmp:Label=\"RED\"", 0, "none", "red"},
      {"xmp:Rating=\"x\" xmp:Label=\"Approved\"", 0, "", ""},
  };
  for (const auto& c : cases) {
    // The fragment declares no namespaces, so properties are found by their usual prefixes alone.
    const auto s = xmp::parse_xmp("<rdf:Description " + c.body + "/>");
    EXPECT_EQ(s.rating, c.rating) << c.body;
    EXPECT_EQ(s.flag, c.flag) << c.body;
    EXPECT_EQ(s.label, c.label) << c.body;
  }
  const auto bag = [](std::vector<std::string> items) {
    std::string out = "<rdf:Bag>";
    for (auto& i : items) out += "<rdf:li>" + i + "</rdf:li>";
    return out + "</rdf:Bag>";
  };
  const std::string subjects =
      "<dc:subject>" + bag({"Travel", "Places", "France"}) + "</dc:subject>";
  // "Places" and "France" are levels of the path and are dropped, while "Travel" is kept because
  // no path contains it.
  EXPECT_EQ(xmp::parse_xmp(subjects + "<lr:hierarchicalSubject>" + bag({"Places|France"}) +
                           "</lr:hierarchicalSubject>")
                .keywords,
            (std::vector<std::string>{"Travel", "Places|France"}));
  // Here the hierarchical list also names "places" on its own, so the flat "Places" is a real
  // keyword and stays. The match ignores case, and the flat spelling is the one kept.
  EXPECT_EQ(xmp::parse_xmp(subjects + "<lr:hierarchicalSubject>" +
                           bag({"Places|France", "places"}) + "</lr:hierarchicalSubject>")
                .keywords,
            (std::vector<std::string>{"Travel", "Places", "Places|France"}));
  // Several creators are joined with a comma into one field. Entries are trimmed, and the empty
  // one is skipped, so that no stray separator appears.
  EXPECT_EQ(xmp::parse_xmp("<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li/><rdf:li> B "
                           "</rdf:li></rdf:Seq></dc:creator>")
                .creator,
            "A, B");
}

TEST(XmpParse, EscapedTextSurvivesTheRoundTrip) {
  XmpSidecar s;
  s.title = "Tom & Jerry's <b>";
  // With nullopt there is no old text to merge into, so a complete new sidecar is built.
  auto text = xmp::merge_xmp(std::nullopt, s);
  ASSERT_TRUE(text);
  // "&", "<" and ">" are escaped, but the apostrophe stays as it is, because it is harmless inside
  // element text.
  EXPECT_NE(text->find(">Tom &amp; Jerry's &lt;b&gt;<"), std::string::npos);
  EXPECT_EQ(xmp::parse_xmp(*text).title, s.title);
  // Entities are decoded in a single pass: "&amp;" becomes "&", and the "&lt;" this produces is
  // not decoded again to "<".
  EXPECT_EQ(xmp::unescape("&amp;lt;"), "&lt;");
  // A ">" inside a quoted value does not end the start tag.
  auto quoted = xmp::merge_xmp("<rdf:Description a=\"x>y\"/>", XmpSidecar{});
  ASSERT_TRUE(quoted);
  // Had the scan stopped at the ">" in x>y, the namespaces would have been inserted in the middle
  // of the value.
  EXPECT_TRUE(quoted->starts_with("<rdf:Description a=\"x>y\"\n   xmlns:xmp=")) << *quoted;
}

class SidecarCatalogTest : public test::TempDir {};

TEST_F(SidecarCatalogTest, SwitchesAndWhoWritesASidecar) {
  const auto file = dir / "catalog.sqlite";
  auto cat = Catalog::open(file);
  ASSERT_TRUE(cat);
  struct Case {
    const char* value;  // nullptr: no row
    bool mcp;
    bool xmp;
  };
  // The two switches default in opposite ways: mcp is on only for exactly "1", and xmp is off only
  // for exactly "0". Values such as "true", "no" or " 1" therefore fall back to the default, just
  // as a missing row does.
  const Case cases[] = {{nullptr, false, true}, {"1", true, true},   {" 1", false, true},
                        {"true", false, true},  {"0", false, false}, {"no", false, true},
                        {"false", false, true}};
  for (const auto& c : cases) {
    // Clears the rows of the previous case, so that the null case really tests an empty table.
    test::sqlite(file, "DELETE FROM meta");
    if (c.value) {
      for (const char* key : {"mcp", "xmp"}) {
        ASSERT_TRUE(sql::exec(cat->conn.get(), "INSERT INTO meta(key, value) VALUES (?1, ?2)",
                              {std::string(key), std::string(c.value)}));
      }
    }
    EXPECT_EQ(cat->mcp_enabled(), c.mcp) << (c.value ? c.value : "no row");
    EXPECT_EQ(cat->xmp_sidecars_enabled(), c.xmp) << (c.value ? c.value : "no row");
  }

  const auto photo = (dir / "p.jpg").string();
  // Photo 2 is a virtual copy with the same path as photo 1, so writing it would overwrite the
  // master's sidecar. Rating 9 is out of range on purpose, and the sidecar switch is set to off.
  test::sqlite(
      file,
      "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, rating, title, "
      "copy_of) VALUES (1, '" +
          photo + "', 'p.jpg', 'p.jpg', 'jpg', '" + dir.string() +
          "', 'image', 0, 9, 'T', NULL), (2, '" + photo + "', 'p.jpg', 'p.jpg', 'jpg', '" +
          dir.string() +
          "', 'image', 0, 1, 'copy', 1); INSERT "
          "INTO keyword(id, name) VALUES (1, 'b'), (2, 'A'); INSERT INTO "
          "photo_keyword VALUES (1, 1), (1, 2); INSERT OR REPLACE INTO meta VALUES ('xmp', '0');");
  const auto sidecar = dir / "p.xmp";
  // With false the call obeys the switch and succeeds without writing a file; with true it writes
  // even though the switch is off.
  ASSERT_TRUE(cat->save_xmp(1, false));
  EXPECT_FALSE(std::filesystem::exists(sidecar)) << "switched off";
  ASSERT_TRUE(cat->save_xmp(2, true));
  EXPECT_FALSE(std::filesystem::exists(sidecar)) << "a virtual copy never writes";
  ASSERT_TRUE(cat->save_xmp(1, true));
  auto back = xmp::read_sidecar(photo);
  ASSERT_TRUE(back);
  // The stored 9 comes back as 5, the highest rating.
  EXPECT_EQ(back->rating, 5);
  EXPECT_EQ(back->title, "T");
  // Keywords come out sorted by name: "A" has the higher id and was added last, yet it is listed
  // first.
  EXPECT_EQ(back->keywords, (std::vector<std::string>{"A", "b"}));
  ASSERT_TRUE(cat->save_xmp(99, true)) << "no such photo: nothing to do";

  // A sidecar that cannot be edited is an io error and stays as it was.
  write_file(sidecar, "<x/>");
  auto r = cat->save_xmp(1, true);
  ASSERT_FALSE(r);
  // The writer's plain message is passed on as a catalog error of the io kind, which adds the "io
  // error: " prefix.
  EXPECT_EQ(r.error().text(),
            "io error: The XMP file has an unknown structure, so it was left as it is.");
  EXPECT_EQ(read_file(sidecar), "<x/>");

  // With the table gone the lookup itself fails, and both switches must then fall back to the same
  // defaults as for a missing row.
  test::sqlite(file, "DROP TABLE meta");
  EXPECT_FALSE(cat->mcp_enabled());
  EXPECT_TRUE(cat->xmp_sidecars_enabled());
}

}  // namespace
}  // namespace quenlory
