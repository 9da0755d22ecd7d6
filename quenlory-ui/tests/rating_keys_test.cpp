// The rating keys through real frames: flag, stars and favourite land in
// the catalog for the targets of the screen, flag and stars also in the
// sidecar that exiftool reads.
#include <GLFW/glfw3.h>

#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

class RatingKeys : public AppOnCatalog {
 protected:
  void press(int key, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1440, 900);
    io.KeyShift = shift;
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    io.KeyShift = false;
    frame();
  }
  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app->ui(ctx);
    ImGui::EndFrame();
  }
  std::string marks(const std::string& name) {
    return sql("SELECT rating || ' ' || flag || ' ' || favorite FROM photo WHERE name = '" + name +
               "'");
  }
};

TEST_F(RatingKeys, TargetsByScreenAndSelection) {
  for (const char* n : {"a.png", "b.png", "c.png"}) picture(n, "-size 8x8 xc:gray");
  o.import_folder = (dir / "pics").string();
  build(false);
  const int64_t a = id_of("a.png"), b = id_of("b.png"), c = id_of("c.png");
  app->select_photo(a);
  app->selected_ids = {b, c};

  struct Case {
    uint8_t screen;
    int key;
    bool shift;
    std::string a, b, c;
  };
  const Case cases[] = {
      {kLibrary, GLFW_KEY_3, false, "0 none 0", "3 none 0", "3 none 0"},
      {kLibrary, GLFW_KEY_P, false, "0 none 0", "3 pick 0", "3 pick 0"},
      {kCompare, GLFW_KEY_5, false, "5 none 0", "3 pick 0", "3 pick 0"},
      {kCompare, GLFW_KEY_P, false, "5 none 0", "3 pick 0", "3 pick 0"},  // no P in compare
      {kEdit, GLFW_KEY_X, false, "5 none 0", "3 reject 0", "3 reject 0"},
      {kEdit, GLFW_KEY_U, false, "5 none 0", "3 none 0", "3 none 0"},
      {kEdit, GLFW_KEY_L, false, "5 none 0", "3 none 1",
       "3 none 1"},  // from the active photo's mark
      {kEdit, GLFW_KEY_0, false, "5 none 0", "0 none 1", "0 none 1"},
  };
  for (const Case& k : cases) {
    app->screen = k.screen;
    press(k.key, k.shift);
    EXPECT_EQ(marks("a.png"), k.a) << "key " << k.key << " on screen " << int(k.screen);
    EXPECT_EQ(marks("b.png"), k.b) << "key " << k.key << " on screen " << int(k.screen);
    EXPECT_EQ(marks("c.png"), k.c) << "key " << k.key << " on screen " << int(k.screen);
  }

  // Nothing selected: the active photo alone; its sidecar carries the marks.
  // The compare screen focuses one of its compared photos; a is made active again.
  app->screen = kLibrary;
  app->selected_ids.clear();
  app->open_photo(a);
  press(GLFW_KEY_4);
  press(GLFW_KEY_P);
  EXPECT_EQ(marks("a.png"), "4 pick 0");
  std::string sidecar;
  for (const auto& e : fs::directory_iterator(dir / "pics"))
    if (e.path().extension() == ".xmp" && e.path().string().find("a.") != std::string::npos)
      sidecar = e.path().string();
  ASSERT_FALSE(sidecar.empty());
  const std::string cmd = "exiftool -s3 -XMP:Rating '" + sidecar + "'";
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  EXPECT_EQ(out, "4\n");
}

}  // namespace
}  // namespace quenlory
