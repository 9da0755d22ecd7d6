// Clone, heal and colour-match edits sent by an agent: the stored recipe is
// what was sent, the exported patches are the shifted or recoloured source,
// malformed spots and parameters are skipped and never fail an export.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/mcp.h"
#include "app/mcp_values.h"
#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "contract/json.h"
#include "mcp_call.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

class McpSpecial : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qmcps-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "photos");
    fs::create_directories(dir / "out");
    // Left half flat, right half fine light stripes.
    ASSERT_EQ(run("convert -size 96x64 xc:'#404040' \\( -size 48x64 xc: -fx "
                  "'(i+j)%4<2 ? 0.8 : 0.6' \\) -geometry +48+0 -composite " +
                  (dir / "photos/a.png").string()),
              0);
    // The asset folders, with the reference picture of the match.
    const fs::path assets = dir / "data/Quenlory Vesmire Solvane/assets";
    fs::create_directories(assets / "luts");
    fs::create_directories(assets / "overlays");
    ASSERT_EQ(
        run("convert -size 16x16 xc:'#c06030' '" + (assets / "overlays/warm.png").string() + "'"),
        0);
    old_data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    catalog = dir / "c.sqlite";
    auto cat = Catalog::open(catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(
        sql::exec(cat->conn.get(), "INSERT OR REPLACE INTO meta(key,value) VALUES('mcp','1')", {}));
    call("import_photos", R"({"paths":[")" + (dir / "photos/a.png").string() + R"("]})");
  }
  void TearDown() override {
    if (old_data.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", old_data.c_str(), 1);
    fs::remove_all(dir);
  }

  static int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

  std::string call(std::string_view tool, std::string_view args) {
    return testing_support::mcp_call(catalog, tool, args);
  }

  // Sets the edits, exports as 8-bit PNG and reads the pixels back with ImageMagick.
  std::vector<uint8_t> export_with(const std::string& edits, const std::string& name) {
    EXPECT_EQ(call("set_recipe", R"({"id":1,"recipe":{"edits":[)" + edits + "]}}").substr(0, 1),
              "{");
    const std::string got =
        call("export_photo", R"({"id":1,"folder":")" + (dir / "out").string() + R"(","name":")" +
                                 name + R"(","format":"png","bits":8})");
    EXPECT_EQ(got, R"({"path":")" + (dir / "out" / (name + ".png")).string() + R"("})");
    FILE* p = popen(
        ("convert '" + (dir / "out" / (name + ".png")).string() + "' -depth 8 rgb:-").c_str(), "r");
    std::vector<uint8_t> px(96 * 64 * 3);
    EXPECT_EQ(std::fread(px.data(), 1, px.size(), p), px.size());
    pclose(p);
    return px;
  }

  fs::path dir, catalog;
  std::string old_data;
};

constexpr int W = 96;
int at(int x, int y) { return (y * W + x) * 3; }

TEST_F(McpSpecial, CloneHealAndMatchFromAnAgent) {
  const std::string match = R"({"tool":"match","params":{"asset":"warm","amount":80}})";
  const std::string spots =
      R"([{"from":[0.75,0.3],"to":[0.25,0.3],"size":0.15,"mode":"clone","opacity":300},)"
      R"({"from":[0.75,0.75],"to":[0.25,0.75],"size":0.15},)"
      R"({"from":[0.5,0],"to":[0,0],"size":0.05,"mode":"clone","points":[[0.06,0.5],[0.1,0.5]]},)"
      R"(5,"spot",{"from":[0.7],"to":[0.1,0.1],"size":0.2},)"
      R"({"from":[0.7,0.1],"to":[0.4,0.1],"size":0},{"from":[0.7,0.1],"to":[0.4,0.2],"size":0.2,"opacity":0}])";
  const auto matched = export_with(match, "matched");
  const auto both =
      export_with(match + R"(,{"tool":"clone","params":{"spots":)" + spots + "}}", "both");
  // The stored spots are exactly those sent, malformed ones included.
  auto sent = parse_json(spots);
  ASSERT_TRUE(sent.ok());
  EXPECT_NE(call("get_recipe", R"({"id":1})").find(R"("spots":)" + mcp::write_json_text(*sent)),
            std::string::npos)
      << call("get_recipe", R"({"id":1})");

  // The clone disc (centre 24, 19.2; radius 7.2) is the source 48 pixels right.
  for (int y = 14; y <= 24; ++y)
    for (int x = 19; x <= 29; ++x) {
      if (std::hypot(x + 0.5 - 24, y + 0.5 - 19.2) > 6.5) continue;
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(both[at(x, y) + c], matched[at(x + 48, y) + c]) << x << "," << y;
    }
  // The stroke's two stamps clone too, at their points.
  EXPECT_EQ(both[at(6, 32)], matched[at(54, 32)]);
  EXPECT_EQ(both[at(10, 32)], matched[at(58, 32)]);
  // The heal disc (centre 24, 48) takes the flat rim's colour, not the checker's.
  double mean = 0, checker = 0;
  int n = 0;
  for (int y = 44; y <= 52; ++y)
    for (int x = 20; x <= 28; ++x) {
      mean += both[at(x, y) + 1];
      checker += matched[at(x + 48, y) + 1];
      ++n;
    }
  const double rim = matched[at(4, 48) + 1];
  EXPECT_LT(std::fabs(mean / n - rim), 0.3 * std::fabs(checker / n - rim))
      << rim << " " << checker / n;
  // Everywhere else, malformed spots included, the picture is the matched one.
  int changed = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 48; ++x) {
      const bool spot = std::hypot(x + 0.5 - 24, y + 0.5 - 19.2) < 8 ||
                        std::hypot(x + 0.5 - 24, y + 0.5 - 48) < 8 ||
                        (y >= 28 && y <= 36 && x < 14);
      if (!spot && both[at(x, y)] != matched[at(x, y)]) ++changed;
    }
  EXPECT_EQ(changed, 0);
  // The match moved the colours: warmer than the photo.
  const auto plain = export_with("", "plain");
  EXPECT_GT(int(matched[at(4, 4)]) - int(matched[at(4, 4) + 2]),
            int(plain[at(4, 4)]) - int(plain[at(4, 4) + 2]) + 4);
}

TEST_F(McpSpecial, BadParametersNeverFailAnExport) {
  const std::string edits =
      R"({"tool":"blur","params":{"type":5,"amount":"x","center":[0.3],"protect":"no"}},)"
      R"({"tool":"bokeh","params":{"amount":60,"shape":7,"edge":[1]}},)"
      R"({"tool":"background","params":{"mode":3,"feather":"soft"}},)"
      R"({"tool":"glow","params":{"amount":50,"type":"sparkle","radius":null}},)"
      R"({"tool":"clone","params":{"spots":{"from":[0,0]}}},)"
      R"({"tool":"studio","params":{"setup":"Soft","gobo":1,"amount":40}},)"
      R"({"tool":"match","params":{"asset":7}},)"
      R"({"tool":"face","params":{"light":true}})";
  const std::string before = call("get_recipe", R"({"id":1})");
  const auto px = export_with(edits, "bad");
  EXPECT_EQ(px.size(), size_t(96 * 64 * 3));
  const std::string stored = call("get_recipe", R"({"id":1})");
  EXPECT_NE(stored, before);  // the recipe sent, and nothing else, changed
  EXPECT_NE(stored.find(R"("center":[0.3])"), std::string::npos) << stored;
}

}  // namespace
}  // namespace quenlory
