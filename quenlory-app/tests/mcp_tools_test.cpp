// The agent tools on a real catalog with one picture made by ImageMagick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/cli_catalog.h"
#include "app/mcp.h"
#include "app/mcp_values.h"
#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "mcp_call.h"
#include "mcp_read.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, a 40x30 grey picture and a fresh catalog with agents allowed.
// The picture is not imported yet: a test does that itself, and as the first photo of a new
// catalog it gets id 1, which the calls below rely on.
class McpTools : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qmcpt-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "photos");
    ASSERT_EQ(
        std::system(("convert -size 40x30 xc:gray50 " + (dir / "photos/a.jpg").string()).c_str()),
        0);
    catalog = dir / "c.sqlite";
    // Opening the catalog here also creates it, so the setting is in place before the first tool
    // call.
    allow_agents("1");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The text of the tool result, with "!" in front when it is an error.
  std::string call(std::string_view tool, std::string_view args) {
    return testing_support::mcp_call(catalog, tool, args);
  }

  // Writes the setting through a connection of its own, which closes on return, as another program
  // changing it would.
  void allow_agents(std::string_view value) {
    auto cat = Catalog::open(catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(sql::exec(cat->conn.get(),
                          "INSERT OR REPLACE INTO meta(key,value) VALUES('mcp',?1)",
                          {std::string(value)}));
  }

  fs::path dir, catalog;
};

// The permission must be looked up on each call. If it were remembered from the first one, the
// import would succeed and the later calls would still be let through.
TEST_F(McpTools, SwitchTurnedOffRefusesLaterCalls) {
  // A result starts with '{' and an error with '!', so the first character tells them apart. A
  // single "folder" is accepted in place of the "paths" list.
  ASSERT_EQ(call("import_photos", R"({"folder":")" + (dir / "photos").string() + R"("})")[0], '{');
  allow_agents("0");
  const std::string refusal =
      "!Agents may not use this catalog yet. Turn on \"Allow agents (MCP)\" in the Settings of "
      "Quenlory Vesmire.";
  // One call that writes and one that only reads are tried, as both must be refused.
  EXPECT_EQ(call("photo_edit", R"({"id":1,"tool":"light","params":{"exposure":1}})"), refusal);
  EXPECT_EQ(call("list_photos", "{}"), refusal);
  allow_agents("1");
  // With access back on, the recipe still has no "light" edit: the refused photo_edit stored
  // nothing.
  EXPECT_EQ(call("get_recipe", R"({"id":1})").find("light"), std::string::npos);
}

TEST_F(McpTools, ImportListAndReadPhotos) {
  const std::string folder = (dir / "photos").string();
  // Leaving the list out is an error, while an empty list is a valid request that adds nothing.
  EXPECT_EQ(call("import_photos", "{}"), "!\"paths\" must be a list of file or folder paths.");
  EXPECT_EQ(call("import_photos", R"({"paths":[]})"), R"({"added":[],"skipped":0})");
  // library_import works like import_photos although the tool list does not announce it;
  // library_list below does the same for list_photos.
  EXPECT_EQ(call("library_import", R"({"folder":")" + folder + R"("})"),
            R"({"added":[1],"skipped":0})");
  // Importing the folder again counts the known file as skipped and gives it no second id.
  EXPECT_EQ(call("import_photos", R"({"paths":[")" + folder + R"("]})"),
            R"({"added":[],"skipped":1})");

  // A limit of 0 does not mean an empty page: the one photo still comes back.
  std::string list = call("list_photos", R"({"limit":0})");
  EXPECT_EQ(list, R"({"photos":[{"camera":"","height":30,"id":1,"name":"a.jpg","path":")" +
                      fs::canonical(folder).string() +
                      R"(/a.jpg","rating":0,"width":40}],"total":1})");
  // The total counts the matching photos, not those on the page, so an offset past the end gives
  // an empty list with total 1. The rating filter below does lower the total, to 0.
  EXPECT_EQ(call("library_list", R"({"offset":1})"), R"({"photos":[],"total":1})");
  EXPECT_EQ(call("list_photos", R"({"rating":9})"), R"({"photos":[],"total":0})");

  // "photo_id" is accepted for "id". The generated picture carries no capture date, so taken_at is
  // null and not left out.
  std::string photo = call("get_photo", R"({"photo_id":1})");
  EXPECT_NE(photo.find(R"("keywords":[])"), std::string::npos) << photo;
  EXPECT_NE(photo.find(R"("taken_at":null)"), std::string::npos) << photo;
  // A well-formed id without a photo gets a different message from a malformed one.
  EXPECT_EQ(call("get_photo", R"({"id":2})"), "!no photo with id 2");
  // Only a positive whole number will do: a numeric string, 1.0, zero, a negative number and
  // arguments that are not an object all get the same answer.
  for (const char* bad : {R"({"id":"1"})", R"({"id":1.0})", R"({"id":0})", R"({"id":-5})", "[]"})
    EXPECT_EQ(call("get_photo", bad), "!\"id\" must be a photo id. Use list_photos.") << bad;
  // Unlike get_photo, this call does not fail for an unknown id; it answers with the default
  // recipe, uncropped and without edits.
  EXPECT_EQ(
      call("get_recipe", R"({"id":77})"),
      R"({"edits":[],"geometry":{"angle":0.0,"aspect":"original","crop":[0.0,0.0,1.0,1.0],"flipX":false,"flipY":false,"horizontal":0.0,"quarter":0,"scaleX":0.0,"vertical":0.0},"layers":[],"profile":"standard","version":2})");
}

// A change is stored as a whole or not at all. The recipe text is saved in between and compared
// again after the refused calls, which would show a half-applied change.
TEST_F(McpTools, ChangingRecipesStoresOrRefusesWhole) {
  call("import_photos", R"({"paths":[")" + (dir / "photos/a.jpg").string() + R"("]})");
  EXPECT_EQ(call("photo_edit", R"({"id":1,"tool":"light","params":{"exposure":0.5}})"),
            "Applied: light");
  EXPECT_EQ(call("photo_edit", R"({"id":1})"), "!provide either command or tool");
  EXPECT_EQ(call("photo_edit", R"({"id":1,"tool":"nope"})"), "!unknown tool \"nope\"");
  // Only the start is compared, since the rest is the parser's own account of the command.
  EXPECT_EQ(call("photo_edit", R"({"id":1,"command":"brighter"})").rfind("Applied: ", 0), 0u);
  // Nothing understood: the parser's message, and nothing stored.
  std::string before = call("get_recipe", R"({"id":1})");
  EXPECT_EQ(call("photo_edit", R"({"id":1,"command":"zzqx"})").substr(0, 1), "!");
  EXPECT_EQ(call("get_recipe", R"({"id":1})"), before);

  EXPECT_EQ(call("set_recipe", R"({"id":1})"), "!\"recipe\" is missing.");
  EXPECT_EQ(call("set_recipe", R"({"id":1,"recipe":{}})"), "!\"recipe.edits\" is missing.");
  // The first edit is good and the second has no tool; the good one must not be stored alone.
  EXPECT_EQ(call("set_recipe", R"({"id":1,"recipe":{"edits":[{"tool":"light"},{}]}})"),
            "!every edit needs a \"tool\"");
  // Geometry may be left out, as the accepted recipe below does, but once given it must be
  // complete. The message names the first member found missing.
  EXPECT_EQ(call("set_recipe", R"({"id":1,"recipe":{"edits":[],"geometry":{}}})"),
            "!bad recipe: missing field `crop`");
  // Still the text from before the bad command, so none of the four refused recipes left a trace.
  EXPECT_EQ(call("get_recipe", R"({"id":1})"), before);
  // Wrong types in the side members of an edit do not refuse the recipe. As the checks below show,
  // "enabled":"no" is stored as true and the id "x" is not kept.
  EXPECT_EQ(
      call(
          "set_recipe",
          R"({"id":1,"recipe":{"profile":"vivid","edits":[{"tool":"light","id":"x","enabled":"no","mask":5}]}})"),
      R"({"edits":1,"id":1})");
  std::string now = call("get_recipe", R"({"id":1})");
  EXPECT_NE(now.find(R"("profile":"vivid")"), std::string::npos) << now;
  EXPECT_NE(now.find(R"("enabled":true)"), std::string::npos) << now;
  EXPECT_EQ(now.find(R"("id":"x")"), std::string::npos) << now;

  EXPECT_EQ(call("apply_preset", R"({"id":1})"), "!\"preset\" is missing.");
  EXPECT_EQ(call("apply_preset", R"({"id":1,"preset":"none"})"),
            "!No preset \"none\". Use list_presets.");
  // The preset is found whatever the case of its id, and the reply gives its display name. A
  // strength that is not a number does not stop the call.
  EXPECT_EQ(call("apply_preset", R"({"id":1,"preset":"CLEAN-natural","strength":"x"})"),
            R"({"id":1,"preset":"Clean Natural"})");
}

// The refusals come first and must leave nothing in the output folder: the first export that
// succeeds still gets the plain name a.jpg.
TEST_F(McpTools, ExportNeverReplacesAFile) {
  call("import_photos", R"({"paths":[")" + (dir / "photos/a.jpg").string() + R"("]})");
  const std::string out = (dir / "out").string();
  fs::create_directory(out);
  EXPECT_EQ(call("export_photo", R"({"id":1})"), "!\"folder\" is missing.");
  EXPECT_EQ(
      call("export_photo", R"({"id":1,"folder":")" + (dir / "photos/a.jpg").string() + R"("})"),
      "!" + (dir / "photos/a.jpg").string() + " is not a folder.");
  EXPECT_EQ(call("export_photo", R"({"id":1,"folder":")" + out + R"(","format":"gif"})"),
            "!Format \"gif\" is not supported.");
  EXPECT_EQ(call("export_photo", R"({"id":1,"folder":")" + out + R"(","space":"cmyk"})"),
            "!Color space \"cmyk\" is not supported.");
  EXPECT_EQ(call("export_photo", R"({"id":2,"folder":")" + out + R"("})"), "!no photo with id 2");

  EXPECT_EQ(call("export_photo", R"({"id":1,"folder":")" + out + R"("})"),
            R"({"path":")" + out + R"(/a.jpg"})");
  // The name "a" is now taken by the export before, so the new file gets "-2" and the old one
  // stays.
  EXPECT_EQ(call("export_photo", R"({"id":1,"folder":")" + out + R"(","name":"a"})"),
            R"({"path":")" + out + R"(/a-2.jpg"})");
  // Of "x/y.final" only "y" is used: the folder part and the ending are dropped, so a name cannot
  // lead out of the chosen folder. The format is matched in any case, and its files end in .tif.
  EXPECT_EQ(
      call("export_photo", R"({"id":1,"folder":")" + out +
                               R"(","name":"x/y.final","format":"TIFF","bits":8,"long_edge":5})"),
      R"({"path":")" + out + R"(/y.tif"})");
  // Asks ImageMagick for width, height and bit depth, so the checks do not depend on the app's own
  // image reader.
  auto info = [&](const std::string& file) {
    std::string cmd = "identify -format '%w %h %z' " + out + "/" + file;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return std::string(buf, n);
  };
  EXPECT_EQ(info("a.jpg"), "40 30 8");
  // A long edge of 5 was asked for, but 16 is the result, and the short side follows as 30 * 16 /
  // 40 = 12. The depth is 16 although the call said 8.
  EXPECT_EQ(info("y.tif"), "16 12 16");
}

TEST(McpValues, RecipeReadingErrorsNameTheProblem) {
  // Turns the outcome into one string, "ok" or the error. The JSON must be well formed, because
  // the parsed value is used without a check.
  auto text_of = [](std::string_view json) {
    auto v = mcp::parse_json_text(json);
    auto r = mcp_values::recipe_from_value(*v);
    return r ? std::string("ok") : r.error();
  };
  const std::string geo =
      R"("geometry":{"angle":0,"aspect":"original","crop":[0,0,1,1],"flipX":false,"flipY":false,"horizontal":0,"quarter":0,"scaleX":0,"vertical":0})";
  const std::string base = R"("edits":[],"layers":[],"profile":"standard",)" + geo;
  // Whole numbers are fine where geometry holds fractions. The reverse is not: a version of 2.0 is
  // refused below.
  EXPECT_EQ(text_of("{" + base + R"(,"version":2})"), "ok");
  EXPECT_EQ(text_of("{" + base + R"(,"version":2.0})"),
            "invalid type: floating point `2.0`, expected u32");
  EXPECT_EQ(text_of("{" + base + R"(,"version":-1})"), "invalid value: integer `-1`, expected u32");
  // An array is read as the members in order. Two values are given but the message says 4, so the
  // reported length is not simply the size of the array.
  EXPECT_EQ(text_of(R"([2,"standard"])"),
            "invalid length 4, expected struct Recipe with 7 elements");
  EXPECT_EQ(text_of("5"), "invalid type: integer `5`, expected struct Recipe");
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// Sends the value to the mask or the shape reader and returns "ok" or the error text, so one table
// can hold cases for both.
std::string read_text(std::string_view json, bool as_mask) {
  auto v = mcp::parse_json_text(json);
  EXPECT_TRUE(v) << json;
  if (as_mask) {
    auto m = mcp_read::mask(*v);
    return m ? "ok" : m.error();
  }
  auto s = mcp_read::shape(*v);
  return s ? "ok" : s.error();
}

TEST(McpRead, MaskAndShapeTexts) {
  // Stops right before the value of "shape", so a case can put its own "op" in front and its own
  // shape behind.
  const std::string node_tail = R"("id":"a","invert":false,"name":"n","opacity":1,"shape":)";
  // Structs may come as objects or as arrays in member order. Extra keys in an object are ignored
  // ("note"), but extra array elements are refused. A variant may be a string or a map with one
  // key and null, so {"subtract":null} passes where {"subtract":1} fails. The first problem
  // decides: with "xor" and a null shape, only the operation is reported. A stroke needs four
  // values and may have a fifth. The label of an object point must fit in 8 bits, so 256, -1 and
  // 1.0 are refused.
  struct Case {
    bool mask;
    std::string json;
    std::string text;
  } cases[] = {
      {true, R"({"nodes":[],"invert":false,"feather":0,"shift":0,"density":1,"note":1})", "ok"},
      {true, R"([[],false,0,0,1])", "ok"},
      {true, R"([[],false,0,0])", "invalid length 4, expected struct Mask with 5 elements"},
      {true, R"([[],false,0,0,1,2])", "invalid length 6, expected fewer elements in array"},
      {true, R"({"nodes":[],"invert":false,"feather":0,"shift":0})", "missing field `density`"},
      {true, R"({"nodes":[],"invert":1,"feather":0,"shift":0,"density":1})",
       "invalid type: integer `1`, expected a boolean"},
      {true, R"({"nodes":[],"invert":false,"feather":"x","shift":0,"density":1})",
       "invalid type: string \"x\", expected f32"},
      {true, R"({"nodes":{},"invert":false,"feather":0,"shift":0,"density":1})",
       "invalid type: map, expected a sequence"},
      {true, "3", "invalid type: integer `3`, expected struct Mask"},
      {true,
       R"({"nodes":[{"enabled":1,"op":"add",)" + node_tail +
           R"(["linear",[0,0],[1,1]]}],"invert":false,"feather":0,"shift":0,"density":1})",
       "invalid type: integer `1`, expected a boolean"},
      {true,
       R"({"nodes":[{"enabled":true,"op":"xor",)" + node_tail +
           R"(null}],"invert":false,"feather":0,"shift":0,"density":1})",
       "unknown variant `xor`, expected one of `add`, `subtract`, `intersect`"},
      {true,
       R"({"nodes":[{"enabled":true,"op":{"subtract":1},)" + node_tail +
           R"(null}],"invert":false,"feather":0,"shift":0,"density":1})",
       "invalid type: integer `1`, expected unit"},
      {true,
       R"({"nodes":[{"enabled":true,"op":{},)" + node_tail +
           R"(null}],"invert":false,"feather":0,"shift":0,"density":1})",
       "invalid value: map, expected map with a single key"},
      {true,
       R"({"nodes":[{"enabled":true,"op":2,)" + node_tail +
           R"(null}],"invert":false,"feather":0,"shift":0,"density":1})",
       "invalid type: integer `2`, expected string or map"},
      {true,
       R"({"nodes":[{"enabled":true,"op":{"subtract":null},)" + node_tail +
           R"(null}],"invert":false,"feather":0,"shift":0,"density":1})",
       "invalid type: null, expected internally tagged enum MaskShape"},
      {false, R"({"from":[0,0]})", "missing field `type`"},
      {false, R"({"type":"blob"})",
       "unknown variant `blob`, expected one of `brush`, `linear`, `radial`, `color`, `luma`, "
       "`depth`, `ai`, `object`"},
      {false, R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {false, "1", "invalid type: integer `1`, expected internally tagged enum MaskShape"},
      {false, R"(["linear",[0,0],[1,1]])", "ok"},
      {false, R"(["linear",[0,0],[1,1],5])", "invalid length 3, expected 2 elements in sequence"},
      {false, R"(["brush"])",
       "invalid length 0, expected struct variant MaskShape::Brush with 1 element"},
      {false, "[]", "missing field `type`"},
      {false, R"({"type":"linear","from":[0],"to":[1,1]})",
       "invalid length 1, expected an array of length 2"},
      {false, R"({"type":"linear","from":[0,0,0],"to":[1,1]})",
       "invalid length 3, expected 2 elements in sequence"},
      {false, R"({"type":"radial","center":[0,0],"radius":5,"angle":0,"feather":0})",
       "invalid type: integer `5`, expected an array of length 2"},
      {false, R"({"type":"radial","center":[0,0],"radius":[1,1],"feather":0})",
       "missing field `angle`"},
      {false, R"({"type":"luma","low":0,"high":1,"softness":0,"center":3})", "ok"},
      {false, R"({"type":"object","points":[[0.5,0.5,1]],"asset":""})", "ok"},
      {false, R"({"type":"object","points":[[0.5,0.5,256]],"asset":""})",
       "invalid value: integer `256`, expected u8"},
      {false, R"({"type":"object","points":[[0.5,0.5,-1]],"asset":""})",
       "invalid value: integer `-1`, expected u8"},
      {false, R"({"type":"object","points":[[0.5,0.5,1.0]],"asset":""})",
       "invalid type: floating point `1.0`, expected u8"},
      {false, R"({"type":"object","points":[[0.5,0.5]],"asset":""})",
       "invalid length 2, expected a tuple of size 3"},
      {false, R"({"type":"brush","strokes":[[[[0,0]],1,0,1]]})", "ok"},
      {false, R"({"type":"brush","strokes":[[[],1,0]]})",
       "invalid length 3, expected struct Stroke with 5 elements"},
      {false, R"({"type":"brush","strokes":[[[],1,0,1,true,2]]})",
       "invalid length 6, expected 5 elements in sequence"},
      {false, R"({"type":"ai","target":{"sky":null}})", "ok"},
      {false, R"({"type":"ai","target":"cat"})",
       "unknown variant `cat`, expected one of `depth`, `subject`, `sky`, `person`, `skin`, "
       "`water`, `plants`, `building`, `vehicle`, `mountain`, `ground`, `landmarks`, `hair`, "
       "`eyes`, `lips`"},
  };
  // The texts are compared whole, so a change in wording fails here; the JSON is printed to show
  // which case it was.
  for (const Case& c : cases) EXPECT_EQ(read_text(c.json, c.mask), c.text) << c.json;
}

TEST(McpRead, RecipeTexts) {
  const std::string geo =
      R"({"angle":0,"aspect":"original","crop":[0,0,1,1],"flipX":false,"flipY":false,"horizontal":0,"quarter":0,"scaleX":0,"vertical":0})";
  // Adds members after a complete recipe, so the extra text must start with a comma. It may repeat
  // a key already there: the later one counts, which is how a case replaces the good version or
  // layers. An empty geometry means the valid one above.
  auto with = [&](std::string_view extra, std::string_view geometry = {}) {
    std::string g = geometry.empty() ? geo : std::string(geometry);
    return R"({"edits":[],"layers":[],"profile":"standard","version":2,"geometry":)" + g +
           std::string(extra) + "}";
  };
  auto text = [](const std::string& json) {
    auto v = mcp::parse_json_text(json);
    auto r = mcp_read::recipe(*v);
    return r ? std::string("ok") : r.error();
  };
  // One value short: a layer given as an array needs a fourteenth, its list of edits, which the
  // cases below add as [].
  const std::string layer13 = R"(["l","n","photo",null,true,1,"normal",0.5,0.5,1,0,false,null])";
  // A version of 7 is accepted as well as 2. Blend names match by exact case, so "Multiply" is
  // unknown, while {"screen":null} passes and the case fails later, on its edit without an id.
  // That is stricter than set_recipe, which takes edits without one. For the range, the largest
  // 32-bit float is about 3.4028e38, so 3.4e38 still fits and 1e39 does not.
  struct Case {
    std::string json;
    std::string text;
  } cases[] = {
      {with(""), "ok"},
      {with(R"(,"version":7)"), "ok"},
      {with(R"(,"version":2.0)"), "invalid type: floating point `2.0`, expected u32"},
      {with(R"(,"version":-1)"), "invalid value: integer `-1`, expected u32"},
      {R"([2,"standard"])", "invalid length 4, expected struct Recipe with 7 elements"},
      {"5", "invalid type: integer `5`, expected struct Recipe"},
      {with(R"(,"profileAsset":null)"), "ok"},
      {with(
           "",
           R"({"angle":0,"aspect":"original","crop":[0,0,1,1],"flipX":false,"flipY":false,"horizontal":0,"quarter":0,"vertical":0})"),
       "missing field `scaleX`"},
      {with(
           "",
           R"({"angle":0,"aspect":"original","crop":[0,0,1],"flipX":false,"flipY":false,"horizontal":0,"quarter":0,"scaleX":0,"vertical":0})"),
       "invalid length 3, expected an array of length 4"},
      {with(
           "",
           R"({"angle":0,"aspect":"original","crop":[0,0,1,1,1],"flipX":false,"flipY":false,"horizontal":0,"quarter":0,"scaleX":0,"vertical":0})"),
       "invalid length 5, expected fewer elements in array"},
      {with(
           "",
           R"({"angle":0,"aspect":"original","crop":[0,0,1,1],"flipX":false,"flipY":false,"horizontal":0,"quarter":256,"scaleX":0,"vertical":0})"),
       "invalid value: integer `256`, expected u8"},
      {with(R"(,"layers":[)" + layer13 + "]"),
       "invalid length 13, expected struct Layer with 14 elements"},
      {with(R"(,"layers":[["l","n","video",null,true,1,"normal",0.5,0.5,1,0,false,null,[]]])"),
       "unknown variant `video`, expected `photo` or `image`"},
      {with(R"(,"layers":[["l","n","photo",null,true,"50","normal",0.5,0.5,1,0,false,null,[]]])"),
       "invalid type: string \"50\", expected f32"},
      {with(R"(,"layers":[["l","n","photo",null,true,1,"Multiply",0.5,0.5,1,0,false,null,[]]])"),
       "unknown variant `Multiply`, expected one of `normal`, `multiply`, `screen`, `overlay`, "
       "`soft light`, `hard light`, `darken`, `lighten`, `difference`, `color`, `luminosity`"},
      {with(
           R"(,"layers":[["l","n","photo",null,true,1,{"screen":null},0.5,0.5,1,0,false,null,[{"tool":"light","params":{}}]]])"),
       "missing field `id`"},
      // Both wrong: geometry comes first by key.
      {with(R"(,"layers":5)", "{}"), "missing field `crop`"},
      // Beyond the 32-bit range: refused, naming the member.
      {with(R"(,"layers":[["l","n","photo",null,true,1,"normal",1e39,0.5,1,0,false,null,[]]])"),
       "invalid value: floating point `1e39`, expected f32 in range for `x`"},
      {with(
           R"(,"layers":[["l","n","photo",null,true,1,"normal",0,0,1,0,false,{"nodes":[{"enabled":true,"id":"a","invert":false,"name":"","op":"add","opacity":1,"shape":{"type":"luma","low":-1e300,"high":1,"softness":0}}],"invert":false,"feather":0,"shift":0,"density":1},[]]])"),
       "invalid value: floating point `-1e300`, expected f32 in range for `low`"},
      {with(
           "",
           R"({"angle":0,"aspect":"original","crop":[0,0,1e39,1],"flipX":false,"flipY":false,"horizontal":0,"quarter":0,"scaleX":0,"vertical":0})"),
       "invalid value: floating point `1e39`, expected f32 in range for `crop`"},
      {with(R"(,"layers":[["l","n","photo",null,true,1,"normal",3.4e38,0,1,0,false,null,[]]])"),
       "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.json), c.text) << c.json;
}

}  // namespace
}  // namespace quenlory
