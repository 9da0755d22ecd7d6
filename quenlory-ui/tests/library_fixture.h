// A small real library for the library screen's tests: flat-colour and
// gradient JPEGs by ImageMagick in two folders and a subfolder, dated over
// two years with two cameras and lenses by exiftool, and an ffmpeg clip.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell_helpers.h"
#include "ui/app/app.h"

namespace quenlory::test_library {

namespace fs = std::filesystem;

inline const char* kColours[] = {"red", "green", "blue", "orange", "purple"};

// The photo files of a library of `n` pictures under `root`/src; the clip is
// added when ffmpeg runs. Folder a holds the first 40 %, b the next 40 %,
// b/sub the rest.
inline void make_sources(const fs::path& root, int n) {
  const fs::path src = root / "src";
  fs::create_directories(src / "a");
  fs::create_directories(src / "b" / "sub");
  std::ofstream args(root / "exif.args");
  std::string convert;
  for (int i = 1; i <= n; ++i) {
    const char* dir = i <= n * 2 / 5 ? "a" : i <= n * 4 / 5 ? "b" : "b/sub";
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    const fs::path f = src / dir / name;
    const std::string colour = kColours[i % 5];
    const std::string fill = i % 3 == 0 ? "gradient:" + colour + "-white" : "xc:" + colour;
    convert += "convert -size 120x80 " + fill + " " + test_shell::sq(f.string()) + " && ";
    const bool canon = i % 2 == 0;
    args << "-overwrite_original\n-q\n-DateTimeOriginal=" << (2023 + i % 2) << ":" << (1 + i % 12)
         << ":" << (1 + i % 27) << " 10:00:00\n-Make=" << (canon ? "Canon" : "NIKON")
         << "\n-Model=" << (canon ? "EOS R5" : "Z 6")
         << "\n-LensModel=" << (canon ? "RF 24-70mm" : "NIKKOR Z 50mm")
         << "\n-ISO=" << 100 * (1 + i % 8)
         << "\n-FNumber=2.8\n-ExposureTime=1/250\n-FocalLength=" << 24 + i << "\n"
         << f.string() << "\n-execute\n";
  }
  args.close();
  std::system((convert + "true").c_str());
  std::system(
      ("exiftool -@ " + test_shell::sq((root / "exif.args").string()) + " >/dev/null").c_str());
  std::system(("ffmpeg -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 1 "
               "-pix_fmt yuv420p " +
               test_shell::sq((src / "b" / "clip.mp4").string()) + " 2>/dev/null")
                  .c_str());
}

inline fs::path fresh_dir(const std::string& tag) {
  const fs::path d =
      fs::temp_directory_path() / ("quenlory-" + tag + "-" + std::to_string(getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The answer of sqlite3 to one statement on the catalog file.
inline std::string sqlite(const fs::path& db, const std::string& q) {
  return test_shell::run("sqlite3 " + test_shell::sq(db.string()) + " " + test_shell::sq(q) +
                         " 2>&1");
}

// A window-less application on a catalog, as the screen's tests drive it.
struct LiveApp {
  ImGuiContext* ctx = nullptr;
  std::optional<QuenloryApp> app;
  // The error text, or empty when the application stands.
  std::string open(const fs::path& db) {
    ctx = ImGui::CreateContext();
    LaunchOptions o;
    o.catalog = db;
    o.screenshot = (db.parent_path() / "unused.png").string();  // keeps the library screen
    auto built = QuenloryApp::new_with_engine(ctx, std::nullopt, o);
    if (!built) return built.error();
    app.emplace(std::move(*built));
    return {};
  }
  ~LiveApp() {
    app.reset();
    if (ctx) ImGui::DestroyContext(ctx);
  }
};

}  // namespace quenlory::test_library
