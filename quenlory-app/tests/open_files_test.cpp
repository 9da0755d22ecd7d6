// Which paths are opened when they arrive from a launch or a second launch,
// and the program menu's action queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_menu.h"
#include "app/open_files.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// Covers two separate pieces: resolve_open_path, which turns a path text into a canonical path or
// nothing, and the menu queue, which menu_action fills and take_actions drains. The first test
// builds a folder of acceptable, misleading and missing entries and asks for each.
TEST(OpenFiles, OnlyExistingPhotoFilesInCanonicalForm) {
  const fs::path dir = fs::temp_directory_path() / ("quenlory-open-" + std::to_string(getpid()));
  // Leftovers from a run with the same process id would make create_symlink throw.
  fs::remove_all(dir);
  fs::create_directories(dir / "sub" / "album.jpg");  // a folder with a photo's name
  ASSERT_EQ(std::system(("convert -size 4x4 xc:red '" + (dir / "a.JPG").string() + "'").c_str()),
            0);
  std::ofstream(dir / "notes.txt") << "text";
  // std::filesystem gives a name like this no extension, so its ending cannot qualify it.
  std::ofstream(dir / ".jpg") << "hidden";
  std::ofstream(dir / "clip.mov") << "video";
  fs::create_symlink(dir / "a.JPG", dir / "link.nef");

  const std::string roundabout = (dir / "sub" / ".." / "a.JPG").string();
  EXPECT_EQ(resolve_open_path(roundabout), fs::canonical(dir / "a.JPG"));
  EXPECT_EQ(resolve_open_path((dir / "clip.mov").string()), fs::canonical(dir / "clip.mov"));
  // The link's target is returned, not the link's own name.
  EXPECT_EQ(resolve_open_path((dir / "link.nef").string()), fs::canonical(dir / "a.JPG"));
  EXPECT_FALSE(resolve_open_path((dir / "sub" / "album.jpg").string()));
  EXPECT_FALSE(resolve_open_path((dir / "notes.txt").string()));
  EXPECT_FALSE(resolve_open_path((dir / ".jpg").string()));
  EXPECT_FALSE(resolve_open_path((dir / "missing.png").string()));
  EXPECT_FALSE(resolve_open_path(""));
  fs::remove_all(dir);
}

TEST(AppMenu, SettingsEntryQueuesItsActionAndRepaints) {
  int repaints = 0;
  app_menu::set_repaint_hook([&] { ++repaints; });
  app_menu::menu_action(1);
  app_menu::menu_action(7);  // no such entry
  // Entry 1 queues action 0; 7 queues nothing yet still repaints, hence two repaints.
  EXPECT_EQ(app_menu::take_actions(), std::vector<uint8_t>{0});
  EXPECT_TRUE(app_menu::take_actions().empty());
  EXPECT_EQ(repaints, 2);
  EXPECT_STREQ(app_menu::kMenu[0].title, "Settings\xE2\x80\xA6");
  // The hook holds a reference to the local counter, so it must not outlive this test.
  app_menu::set_repaint_hook(nullptr);
}

}  // namespace
}  // namespace quenlory
