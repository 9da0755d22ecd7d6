// Thumbnails and the texture cache: the pool filling 500 thumbnails of
// 6000 x 4000 JPEGs (ten ImageMagick pictures under 500 names, page cache
// warm) against vipsthumbnail --size 480 in four processes; the memory of
// 3000 thumbnails of 480 x 320 through the cache; and the memory of opening
// 50 photos in a row on the edit screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "process_bench.h"
#include "ui/app/app.h"

namespace {

using namespace quenlory;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench_process::ms_since;

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// Lets VmHWM start again from the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

fs::path root() { return fs::path(QUENLORY_BENCH_BINARY_DIR) / "bench-data" / "ui-thumbs"; }

fs::path link_path(size_t i) { return root() / "links" / ("IMG_" + std::to_string(i) + ".jpg"); }

// The kept fixture: ten pictures and 500 names for them, read once so the
// page cache is warm; empty when ImageMagick fails.
bool pictures() {
  const fs::path pics = root() / "pictures";
  fs::create_directories(pics);
  fs::create_directories(root() / "links");
  const char* pairs[] = {"red-navy",       "teal-white", "orange-black", "olive-pink",
                         "gray20-gold",    "blue-khaki", "purple-lime",  "brown-cyan",
                         "maroon-skyblue", "green-tan"};
  for (int i = 0; i < 10; ++i) {
    const fs::path f = pics / ("P" + std::to_string(i) + ".jpg");
    if (fs::exists(f)) continue;
    const std::string cmd = "convert -size 6000x4000 gradient:" + std::string(pairs[i]) +
                            " -attenuate 0.3 +noise Uniform -quality 90 '" + f.string() + "'";
    if (std::system(cmd.c_str()) != 0) return false;
  }
  for (size_t i = 0; i < 500; ++i) {
    std::error_code ec;
    if (!fs::exists(link_path(i)))
      fs::create_hard_link(pics / ("P" + std::to_string(i % 10) + ".jpg"), link_path(i), ec);
    if (ec) return false;
  }
  return std::system(("cat '" + pics.string() + "'/*.jpg > /dev/null").c_str()) == 0;
}

struct App {
  ImGuiContext* ctx = ImGui::CreateContext();
  QuenloryApp app;
  App() {
    if (auto engine = Engine::new_headless()) app.engine.emplace(std::move(*engine));
    WorkerChannel ch = WorkerChannel::make();
    app.worker_tx = ch.tx;
    app.worker_rx = std::move(ch.rx);
  }
  ~App() {
    app = QuenloryApp{};
    ImGui::DestroyContext(ctx);
  }
};

// From 500 request_thumb calls to 500 textures drained, against
// vipsthumbnail --size 480 over the same files in four processes.
void BM_PoolFillAgainstVips(benchmark::State& state) {
  if (!pictures()) return state.SkipWithError("could not make the pictures");
  for (auto _ : state) {
    App a;
    QuenloryApp& app = a.app;
    if (!app.engine) return state.SkipWithError("no GPU");
    const auto t = Clock::now();
    for (size_t i = 0; i < 500; ++i) app.request_thumb(int64_t(i) + 1, link_path(i).string());
    // The stack keeps the newest 256; what it pushed out is asked again, as
    // the grid's cards do in the next frames.
    while (app.thumb_textures.size() < 500 && ms_since(t) < 600000) {
      app.drain_workers(a.ctx);
      for (size_t i = 0; i < 500; ++i)
        if (!app.thumb_textures.count(int64_t(i) + 1))
          app.request_thumb(int64_t(i) + 1, link_path(i).string());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double pool_ms = ms_since(t);
    std::vector<std::string> files;
    for (size_t i = 0; i < 500; ++i) files.push_back(link_path(i).string());
    const double vips_ms = bench_process::vips_thumbnails_ms(files, 4);
    state.counters["textures"] = double(app.thumb_textures.size());
    state.counters["pool_ms"] = pool_ms;
    state.counters["vips_ms"] = vips_ms;
    state.counters["pool_over_vips"] = vips_ms > 0 ? pool_ms / vips_ms : -1;
  }
}

// 3000 thumbnails of 480 x 320 arriving through the drain: peak growth and
// resident growth after 1000 and after 3000. With the argument 0 the cache
// keeps no spare textures, as before they were written again: run it in a
// process of its own (--benchmark_filter) to compare.
void BM_TextureCache3000(benchmark::State& state) {
  for (auto _ : state) {
    App a;
    QuenloryApp& app = a.app;
    if (!app.engine) return state.SkipWithError("no GPU");
    if (state.range(0) == 0) app.thumb_spares.cap = 0;
    std::vector<uint8_t> pixels(size_t(480) * 320 * 4, 128);
    const auto arrive = [&](int64_t from, int64_t to) {
      for (int64_t id = from; id < to; ++id) {
        pixels[size_t(id) % pixels.size()] = uint8_t(id);
        app.worker_tx.send(ThumbMsg{pixels, id, 480, 320});
        if (id % 50 == 49) app.drain_workers(a.ctx);
      }
      app.drain_workers(a.ctx);
      app.engine->device.poll(true);
    };
    const double start = status_mib("VmRSS");
    reset_peak();
    arrive(1, 1001);
    const double after_1000 = status_mib("VmRSS") - start;
    const auto t = Clock::now();
    arrive(1001, 3001);
    state.counters["ms_each_after_1000"] = ms_since(t) / 2000;
    const double after_3000 = status_mib("VmRSS") - start;
    const double pixels_1000 = 1000.0 * 480 * 320 * 4 / (1024.0 * 1024.0);
    state.counters["textures"] = double(app.thumb_textures.size());
    state.counters["peak_growth_mib"] = status_mib("VmHWM") - start;
    state.counters["peak_over_pixels"] = (status_mib("VmHWM") - start) / pixels_1000;
    state.counters["after_1000_mib"] = after_1000;
    state.counters["after_3000_mib"] = after_3000;
    state.counters["3000_over_1000"] = after_1000 > 0 ? after_3000 / after_1000 : -1;
  }
}

// 50 photos opened one after another on the edit screen, each decoded at
// the working size and rendered: resident memory after the first and after
// the fiftieth.
void BM_Open50Photos(benchmark::State& state) {
  if (!pictures()) return state.SkipWithError("could not make the pictures");
  for (auto _ : state) {
    const fs::path dir =
        fs::temp_directory_path() / ("quenlory-open50-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<fs::path> files;
    for (size_t i = 0; i < 50; ++i) files.push_back(link_path(i));
    {
      auto cat = Catalog::open(dir / "catalog.sqlite");
      if (!cat || !cat->import_files(files)) return state.SkipWithError("could not import");
    }
    ImGuiContext* ctx = ImGui::CreateContext();
    LaunchOptions o;
    o.catalog = dir / "catalog.sqlite";
    o.models_dir = dir / "models";
    auto engine = Engine::new_headless();
    if (!engine) return state.SkipWithError("no GPU");
    auto made = QuenloryApp::new_with_engine(ctx, std::move(*engine), o);
    if (!made) return state.SkipWithError(made.error().c_str());
    QuenloryApp app = std::move(*made);
    app.screen = kEdit;
    const auto open = [&](int64_t id) {
      app.select_photo(id);
      app.ensure_active_loaded();
      const auto t = Clock::now();
      while (app.src_photo != id && ms_since(t) < 60000) {
        app.drain_workers(ctx);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      app.render_gpu_with();
      app.engine->device.poll(true);
    };
    std::vector<int64_t> ids;
    for (const Photo& p : app.photos) ids.push_back(p.id);
    if (ids.size() != 50) return state.SkipWithError("the catalog lists fewer than 50 photos");
    const auto t = Clock::now();
    open(ids.front());
    const double first = status_mib("VmRSS");
    for (size_t i = 1; i < ids.size(); ++i) open(ids[i]);
    state.counters["open_ms_each"] = ms_since(t) / 50;
    state.counters["first_mib"] = first;
    state.counters["after_50_growth_mib"] = status_mib("VmRSS") - first;
    app = QuenloryApp{};
    ImGui::DestroyContext(ctx);
    fs::remove_all(dir);
  }
}

BENCHMARK(BM_TextureCache3000)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TextureCache3000)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PoolFillAgainstVips)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Open50Photos)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
