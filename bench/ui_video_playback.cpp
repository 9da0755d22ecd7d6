// Video playback at 1280 x 720: ffmpeg decode with the conversion to linear
// floats against ffmpeg decoding to nothing, the upload and render of a white
// balance and curves recipe per frame, and the frames the play worker drops
// over 10 s of a 30 fps clip. "work_ms" and "ffmpeg_ms" count the CPU time
// a frame takes in this process and in ffmpeg, steadier than wall time on a
// busy machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "codecs/frame_pool.h"
#include "codecs/video.h"
#include "contract/json.h"
#include "engine_bench.h"
#include "ui/screens/develop/video_ui.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// A 10 s 1280 x 720 30 fps testsrc2 clip, made once.
const fs::path& clip() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "quenlory-bench-playback.mp4";
    if (!fs::exists(p))
      (void)std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:"
                         "duration=10 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
                         p.string() + "'")
                            .c_str());
    return p;
  }();
  return path;
}

// CPU time of the finished child processes (ffmpeg, and the shell that ran it).
double children_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  const auto ms = [](const timeval& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3;
  };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// CPU per frame, here and in ffmpeg, from the starting points on.
void cpu_counters(benchmark::State& state, double own, double children, size_t frames) {
  const double n = double(std::max<size_t>(frames, 1));
  state.counters["work_ms"] = (bench::process_cpu_ms() - own) / n;
  state.counters["ffmpeg_ms"] = (children_cpu_ms() - children) / n;
}

// 4:2:0 planes from ffmpeg, converted by us, as the play worker does.
void BM_DecodeConvert720(benchmark::State& state) {
  auto info = video::probe_video(clip());
  if (!info) return state.SkipWithError("no probe");
  const video::YuvLayout layout = video::frame_layout(*info, 1280, 720);
  const auto pool = video::FramePool::make();
  size_t frames = 0;
  const double own = bench::process_cpu_ms(), children = children_cpu_ms();
  for (auto _ : state) {
    auto reader = video::FrameReader::open(clip(), 1280, 720, std::nullopt, 0,
                                           video::FramePixels::Yuv420, layout.full_range);
    if (!reader) return state.SkipWithError("ffmpeg did not start");
    std::vector<uint8_t> bytes;
    while (reader->next_frame(bytes)) {
      // A picture of the pool a frame, sent away and let go, as the play
      // worker and the window do.
      SharedImage sent = pool->convert_yuv420(1280, 720, bytes, layout);
      benchmark::DoNotOptimize(sent->pixels.data());
      ++frames;
    }
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  cpu_counters(state, own, children, frames);
}

// The planes alone, unconverted: what ffmpeg and the pipe take.
void BM_DecodeOnly720(benchmark::State& state) {
  size_t frames = 0;
  const double own = bench::process_cpu_ms(), children = children_cpu_ms();
  for (auto _ : state) {
    auto reader = video::FrameReader::open(clip(), 1280, 720, std::nullopt, 0,
                                           video::FramePixels::Yuv420, false);
    if (!reader) return state.SkipWithError("ffmpeg did not start");
    std::vector<uint8_t> bytes;
    while (reader->next_frame(bytes)) ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  cpu_counters(state, own, children, frames);
}

// The earlier road for comparison: RGBA from ffmpeg, 2.7 times the bytes through the pipe.
void BM_DecodeConvertRgba720(benchmark::State& state) {
  size_t frames = 0;
  for (auto _ : state) {
    auto reader = video::FrameReader::open(clip(), 1280, 720, std::nullopt, 0);
    if (!reader) return state.SkipWithError("ffmpeg did not start");
    std::vector<uint8_t> bytes;
    while (reader->next_rgba8(bytes)) {
      LinearImage img = video::linear_from_rgba8(1280, 720, bytes);
      benchmark::DoNotOptimize(img.pixels.data());
      ++frames;
    }
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The conversions alone, of one frame of the clip, into a new picture each time.
void BM_ConvertOnly720(benchmark::State& state) {
  const bool planes = state.range(0) == 1;
  auto reader = video::FrameReader::open(
      clip(), 1280, 720, 1, 0, planes ? video::FramePixels::Yuv420 : video::FramePixels::Rgba8);
  std::vector<uint8_t> bytes;
  if (!reader || !reader->next_frame(bytes)) return state.SkipWithError("no frame");
  LinearImage kept;
  for (auto _ : state) {
    LinearImage fresh;
    LinearImage& img = state.range(1) ? kept : fresh;
    if (planes)
      video::linear_from_yuv420(1280, 720, bytes, {}, img);
    else
      video::linear_from_rgba8(1280, 720, bytes, img);
    benchmark::DoNotOptimize(img.pixels.data());
  }
}

void BM_FfmpegNull720(benchmark::State& state) {
  const std::string cmd =
      "ffmpeg -v error -i '" + clip().string() + "' -pix_fmt rgba -f null - 2>/dev/null";
  size_t frames = 0;
  const double own = bench::process_cpu_ms(), children = children_cpu_ms();
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    frames += 300;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  cpu_counters(state, own, children, frames);
}

Edit edit(std::string_view tool, std::string_view json) {
  Edit e;
  e.tool = std::string(tool);
  e.params = *parse_json(json)->as_object();
  return e;
}

void BM_UploadRender720(benchmark::State& state) {
  Engine& e = bench::bench_engine();
  const LinearImage frame = bench::picture(1280, 720);
  Recipe recipe;
  recipe.edits = {edit("balance", R"({"temp": 20.0, "tint": -5.0})"),
                  edit("curves", R"({"rgb": [[0, 0], [0.3, 0.25], [0.7, 0.78], [1, 1]]})")};
  RenderOptions o;
  o.width = 1280;
  o.height = 720;
  RenderInputs inputs;
  {
    GpuTex src = e.upload_linear(frame);
    e.render(src, false, recipe, inputs, o, gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
  }
  for (auto _ : state) {
    GpuTex src = e.upload_linear(frame);
    GpuTex out = e.render(src, false, recipe, inputs, o, gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
    benchmark::DoNotOptimize(out.width);
  }
}

// The play worker over the whole clip; the share of its 300 frames it dropped.
void BM_PlayDropped(benchmark::State& state) {
  for (auto _ : state) {
    WorkerChannel ch = WorkerChannel::make();
    video_ui::VideoPlayer v = video_ui::make_player(1, clip().string());
    if (!v.facts()) return state.SkipWithError("no probe");
    v.position = 0;
    video_ui::start_play(ch.tx, v);
    size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(11);
    while (std::chrono::steady_clock::now() < end) {
      while (auto m = ch.rx.try_recv()) got += std::holds_alternative<VideoFrameMsg>(*m);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    video_ui::stop_playing(v);
    state.counters["dropped_pct"] = 100.0 * (300.0 - double(got)) / 300.0;
  }
}

BENCHMARK(BM_DecodeConvert720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DecodeOnly720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DecodeConvertRgba720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ConvertOnly720)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FfmpegNull720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UploadRender720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlayDropped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quenlory
