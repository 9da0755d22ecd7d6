// An application on a real catalog file and a headless engine, with
// pictures made by ImageMagick, and a way to wait for its workers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "ui/app/app.h"

namespace quenlory::test_ui {

namespace fs = std::filesystem;

// A bare application with a headless engine and its worker channel, for
// tests that hand results to the drain themselves; `engine_error` says why
// the engine is missing.
struct DrainingApp {
  ImGuiContext* ctx = ImGui::CreateContext();
  QuenloryApp app;
  std::string engine_error;
  DrainingApp() {
    if (auto engine = Engine::new_headless())
      app.engine = std::move(*engine);
    else
      engine_error = engine.error().text();
    WorkerChannel ch = WorkerChannel::make();
    app.worker_tx = ch.tx;
    app.worker_rx = std::move(ch.rx);
  }
  ~DrainingApp() {
    app = QuenloryApp{};
    ImGui::DestroyContext(ctx);
  }
};

class AppOnCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    dir = fs::temp_directory_path() /
          ("quenlory-ui-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pics");
    o.catalog = dir / "catalog.sqlite";
    o.models_dir = dir / "models";
  }
  void TearDown() override {
    // The app's workers may still be writing into the folder.
    app.reset();
    ImGui::DestroyContext(ctx);
    fs::remove_all(dir);
  }
  // ImageMagick arguments after "convert", written to pics/<name>.
  fs::path picture(const std::string& name, const std::string& args) {
    const fs::path p = dir / "pics" / name;
    EXPECT_EQ(std::system(("convert " + args + " '" + p.string() + "'").c_str()), 0);
    return p;
  }
  void build(bool with_engine = true) {
    std::optional<Engine> engine;
    if (with_engine) {
      auto made = Engine::new_headless();
      ASSERT_TRUE(made) << made.error().text();
      engine.emplace(std::move(*made));
    }
    auto r = QuenloryApp::new_with_engine(ctx, std::move(engine), o);
    ASSERT_TRUE(r) << (r ? "" : r.error());
    app.emplace(std::move(*r));
  }
  // Writes pics/<name> from ImageMagick arguments, imports the folder into
  // the develop screen and waits for the photo's source texture.
  void open_in_develop(const std::string& name, const std::string& args) {
    picture(name, args);
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    build();
    ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  }
  // Drains until `done` holds or ten seconds pass.
  bool drain_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      app->drain_workers(ctx);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int64_t id_of(const std::string& name) const {
    for (const Photo& p : app->photos)
      if (p.name == name) return p.id;
    return 0;
  }
  std::string sql(const std::string& query) const {
    const std::string cmd = "sqlite3 '" + o.catalog.string() + "' \"" + query + "\"";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[512];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
      ::pclose(f);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  ImGuiContext* ctx = nullptr;
  fs::path dir;
  LaunchOptions o;
  std::optional<QuenloryApp> app;
};

}  // namespace quenlory::test_ui
