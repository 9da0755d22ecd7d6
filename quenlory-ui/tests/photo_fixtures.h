// Catalogs of ImageMagick pictures for the search, cull and people tests,
// tiny models, and waiting for a worker's reply.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell_helpers.h"
#include "ui/app/app.h"

namespace quenlory::test_photos {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir;
  explicit Folder(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("quenlory-" + tag + "-XXXXXX")).string();
    dir = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

inline bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// `convert` with the given arguments writing `name` in `dir`.
inline fs::path magick(const fs::path& dir, const std::string& name, const std::string& args) {
  const fs::path out = dir / name;
  EXPECT_TRUE(sh("convert " + args + " " + test_shell::sq(out.string()))) << args;
  return out;
}

inline bool make_model(const std::string& kind, const fs::path& out) {
  return sh("/usr/bin/python3 " +
            test_shell::sq(std::string(QUENLORY_SOURCE_DIR) + "/quenlory-ai/tests/tiny_models.py") +
            " " + kind + " " + test_shell::sq(out.string()));
}

// Four red, three green and one blue photo: three people to the tiny face models.
inline std::vector<fs::path> people_photos(const fs::path& dir) {
  std::vector<fs::path> files;
  const std::pair<const char*, int> colours[] = {{"#ff0000", 4}, {"#00ff00", 3}, {"#0000ff", 1}};
  int n = 0;
  for (const auto& [c, count] : colours)
    for (int i = 0; i < count; ++i)
      files.push_back(magick(dir, "f" + std::to_string(n++) + ".jpg",
                             "-size 320x240 xc:'" + std::string(c) + "'"));
  return files;
}

// An application on the catalog in `dir` holding `files`, without a window.
inline QuenloryApp app_on(const fs::path& dir, const std::vector<fs::path>& files) {
  QuenloryApp app;
  auto opened = Catalog::open(dir / "catalog.sqlite");
  EXPECT_TRUE(opened) << opened.error().text();
  app.catalog.emplace(std::move(*opened));
  if (!files.empty()) {
    auto imported = app.catalog->import_files(files);
    EXPECT_TRUE(imported) << imported.error().text();
  }
  app.models_dir = dir / "models";
  fs::create_directories(app.models_dir);
  app.refresh_query();
  return app;
}

// Calls `step` until it says done, for at most 60 s.
inline bool wait_for(const std::function<bool()>& step) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (step()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline std::string sqlite(const fs::path& db, const std::string& query) {
  return test_shell::run("sqlite3 " + test_shell::sq(db.string()) + " " + test_shell::sq(query));
}

}  // namespace quenlory::test_photos
