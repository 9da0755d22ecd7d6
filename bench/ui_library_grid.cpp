// The library grid on a large catalog: 10,000 photos (hard links to 500
// ImageMagick JPEGs of 1200 x 800, imported once and kept under the build
// folder), the screen at 1440 x 900 with cards of 215, scrolled top to
// bottom by wheel input at 3,000 points a second on llvmpipe. Reports the
// UI-thread time a frame (median, 99th percentile), layout alone against the
// same scrolling screen on 100 photos, the most live thumbnail textures, peak
// memory, the time until every visible card has its picture after the scroll
// stops, and the pool's decode of 1,000 thumbnails against vipsthumbnail in
// four processes.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <backends/imgui_impl_opengl3.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "codecs/decode.h"
#include "process_bench.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/library/library_layout.h"

namespace {

using namespace quenlory;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench_process::ms_since;

// The kept fixture: 500 pictures, `n` links to them, a catalog of the links.
fs::path library(size_t n) {
  const fs::path root = fs::path(QUENLORY_BENCH_BINARY_DIR) / "bench-data" / "library-grid";
  const fs::path pics = root / "pictures";
  const fs::path db = root / ("catalog-" + std::to_string(n) + ".db");
  if (fs::exists(db)) return db;
  fs::create_directories(pics);
  const char* colours[] = {"red", "teal", "orange", "navy", "olive"};
  for (int i = 0; i < 500; ++i) {
    const fs::path f = pics / ("P" + std::to_string(i) + ".jpg");
    if (fs::exists(f)) continue;
    const std::string cmd = "convert -size 1200x800 gradient:" + std::string(colours[i % 5]) +
                            "-white -quality 85 '" + f.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  const fs::path links = root / ("links-" + std::to_string(n));
  fs::create_directories(links);
  std::vector<fs::path> files;
  for (size_t i = 0; i < n; ++i) {
    const fs::path l = links / ("IMG_" + std::to_string(i) + ".jpg");
    std::error_code ec;
    if (!fs::exists(l))
      fs::create_hard_link(pics / ("P" + std::to_string(i % 500) + ".jpg"), l, ec);
    files.push_back(l);
  }
  auto cat = Catalog::open(db);
  if (!cat || !cat->import_files(files)) return {};
  return db;
}

// CPU time of every thread of the process, in ms.
double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
          double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

struct Session {
  ImGuiContext* ctx = nullptr;
  std::optional<QuenloryApp> app;
  std::optional<gpu::Texture> target;
  GLuint fbo = 0;
  bool gl = false;
  // Parts of each frame: the drain, the draw's submission and the wait for
  // the software renderer.
  std::vector<double> drains, submits, finishes;

  bool open(const fs::path& db, bool with_gl) {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440, 900);
    std::optional<Engine> engine;
    if (with_gl) {
      auto made = Engine::new_headless();
      if (!made) return false;
      engine.emplace(std::move(*made));
      if (!ImGui_ImplOpenGL3_Init("#version 430")) return false;
      gl = true;
      gpu::TextureDescriptor d;
      d.label = "bench-library";
      d.width = 1440;
      d.height = 900;
      d.format = gpu::TextureFormat::Rgba8Unorm;
      d.usage = gpu::texture_usage::kRenderAttachment;
      target = engine->device.create_texture(d);
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->gl_name(),
                             0);
    }
    LaunchOptions o;
    o.catalog = db;
    o.view = kLibrary;
    o.screenshot = "unused";
    auto built = QuenloryApp::new_with_engine(ctx, std::move(engine), o);
    if (!built) return false;
    app.emplace(std::move(*built));
    app->screenshot.path.reset();
    app->thumb_size = 215.0f;
    return true;
  }
  // One frame; the layout part alone in `layout_ms` when asked.
  void frame(float wheel, double* layout_ms = nullptr) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(700, 450);  // over the grid
    io.MouseWheel = wheel;
    const auto t_drain = Clock::now();
    app->drain_workers(ctx);
    drains.push_back(ms_since(t_drain));
    const auto t = Clock::now();
    if (gl) ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app->draw_ui(ctx);
    ImGui::Render();
    if (layout_ms) *layout_ms = ms_since(t);
    if (gl) {
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glViewport(0, 0, 1440, 900);
      glClear(GL_COLOR_BUFFER_BIT);
      const auto t_submit = Clock::now();
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      submits.push_back(ms_since(t_submit));
      const auto t_finish = Clock::now();
      glFinish();
      finishes.push_back(ms_since(t_finish));
    }
  }
  ~Session() {
    if (!ctx) return;
    ImGui::SetCurrentContext(ctx);
    app.reset();
    if (fbo) glDeleteFramebuffers(1, &fbo);
    target.reset();
    if (gl) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(ctx);
  }
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// Whether every card in view shows its picture.
bool visible_ready(const QuenloryApp& app, float scroll, float width) {
  const auto g = library_grid::geometry(width, ImGui::GetStyle().ScrollbarSize, app.thumb_size,
                                        app.photos.size());
  const auto r =
      library_grid::visible_rows(scroll, scroll + 900 - 38 - 30 - 36 - 24, g.pitch, g.rows);
  for (size_t row = r.first; row < r.last; ++row)
    for (int c = 0; c < g.columns; ++c) {
      const size_t i = row * size_t(g.columns) + size_t(c);
      if (i < app.photos.size() && !app.thumb_textures.count(app.photos[i].id)) return false;
    }
  return true;
}

void BM_LibraryGridScroll(benchmark::State& state) {
  const fs::path db = library(10000);
  const fs::path small = library(100);
  if (db.empty() || small.empty()) {
    state.SkipWithError("could not make the library");
    return;
  }
  for (auto _ : state) {
    std::vector<double> frames, layouts, small_layouts, drains, submits, finishes;
    size_t most_textures = 0;
    double settle_ms = 0, cpu_per_frame = 0;
    float wheel = 0;
    {
      Session s;
      if (!s.open(db, true)) {
        state.SkipWithError("no session");
        return;
      }
      // Wheel units that move 3,000 points a second at 60 frames a second.
      const float step = std::min(5.0f * ImGui::GetFontSize(), (900 - 128) * 0.67f);
      wheel = -(3000.0f / 60.0f) / std::max(step, 1.0f);
      const auto g = library_grid::geometry(1440 - 236 - 288 - 24, ImGui::GetStyle().ScrollbarSize,
                                            215, s.app->photos.size());
      const double height = double(g.rows) * g.pitch;
      const int n = int(height / 50.0) + 10;
      const double cpu0 = process_cpu_ms();
      for (int i = 0; i < n; ++i) {
        double layout = 0;
        const auto t = Clock::now();
        s.frame(wheel, &layout);
        frames.push_back(ms_since(t));
        layouts.push_back(layout);
        most_textures = std::max(most_textures, s.app->thumb_textures.size());
      }
      cpu_per_frame = (process_cpu_ms() - cpu0) / n;
      drains = s.drains;
      submits = s.submits;
      finishes = s.finishes;
      const auto stop = Clock::now();
      while (ms_since(stop) < 5000) {
        s.frame(0);
        most_textures = std::max(most_textures, s.app->thumb_textures.size());
        if (s.app->thumb_pending.empty() &&
            visible_ready(*s.app, float(height), 1440 - 236 - 288 - 24))
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      settle_ms = ms_since(stop);
    }
    {
      // The same screen on 100 photos: pictures loaded, then scrolled down
      // and back up at the same speed, so both layouts draw moving cards
      // with their pictures.
      Session s;
      if (s.open(small, true)) {
        const auto t = Clock::now();
        while (ms_since(t) < 10000 && s.app->thumb_textures.size() < s.app->photos.size()) {
          s.frame(0);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 200; ++i) {
          double layout = 0;
          s.frame(i < 100 ? wheel : -wheel, &layout);
          small_layouts.push_back(layout);
        }
      }
    }
    state.counters["drain_median_ms"] = percentile(drains, 0.5);
    state.counters["submit_median_ms"] = percentile(submits, 0.5);
    state.counters["finish_median_ms"] = percentile(finishes, 0.5);
    // Every thread's CPU time a scrolling frame (renderer and decoders): it
    // varies less with the machine's load than the wall times.
    state.counters["process_cpu_ms_per_frame"] = cpu_per_frame;
    state.counters["frame_median_ms"] = percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["layout_median_ms"] = percentile(layouts, 0.5);
    state.counters["layout_100_median_ms"] = percentile(small_layouts, 0.5);
    state.counters["most_textures"] = double(most_textures);
    state.counters["peak_MiB"] = peak_mib();
    state.counters["settle_ms"] = settle_ms;
  }
}
BENCHMARK(BM_LibraryGridScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1,000 thumbnails through the pool's four threads against vipsthumbnail -s
// 480 over the same files split across four processes.
void BM_PoolDecodeAgainstVips(benchmark::State& state) {
  const fs::path db = library(10000);
  if (db.empty()) {
    state.SkipWithError("could not make the library");
    return;
  }
  const fs::path links = db.parent_path() / "links-10000";
  for (auto _ : state) {
    ImGuiContext* ctx = ImGui::CreateContext();
    auto engine = Engine::new_headless();
    QuenloryApp app;
    if (engine) app.engine.emplace(std::move(*engine));
    WorkerChannel ch = WorkerChannel::make();
    app.worker_tx = ch.tx;
    app.worker_rx = std::move(ch.rx);
    const auto t = Clock::now();
    for (int64_t i = 0; i < 1000; ++i) {
      app.request_thumb(i + 1, (links / ("IMG_" + std::to_string(i) + ".jpg")).string());
      // The stack keeps 256; the cards ask again, as a scrolling grid does.
      if (i % 200 == 199) app.drain_workers(ctx);
    }
    while (app.thumb_textures.size() < 1000 && ms_since(t) < 120000) {
      app.drain_workers(ctx);
      for (int64_t i = 0; i < 1000; ++i)
        if (!app.thumb_textures.count(i + 1))
          app.request_thumb(i + 1, (links / ("IMG_" + std::to_string(i) + ".jpg")).string());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double pool_ms = ms_since(t);
    std::vector<std::string> files;
    for (int i = 0; i < 1000; ++i)
      files.push_back((links / ("IMG_" + std::to_string(i) + ".jpg")).string());
    const double vips_ms = bench_process::vips_thumbnails_ms(files, 4);
    state.counters["pool_ms"] = pool_ms;
    state.counters["vips_ms"] = vips_ms;
    state.counters["pool_over_vips"] = vips_ms > 0 ? pool_ms / vips_ms : -1;
    app = QuenloryApp{};
    ImGui::DestroyContext(ctx);
  }
}
BENCHMARK(BM_PoolDecodeAgainstVips)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
