// The export's source decode on the worker pool: the band road into a
// half-float buffer handed over row by row, or the whole-picture decode.
#include "export/export_one_source.h"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "codecs/decode.h"
#include "codecs/raw.h"
#include "codecs/still.h"
#include "engine/half_float.h"
#include "engine/limits.h"
#include "export/one_shot_heap.h"

namespace quenlory::export_queue {

struct SourceDecode::State {
  std::filesystem::path path;
  std::mutex mutex;
  std::condition_variable changed;
  // The band road: size and buffer from the start, then the bands converted.
  bool banding = false;
  uint32_t width = 0, height = 0;
  std::unique_ptr<uint16_t[]> half;  // left uninitialised: the pool faults it in as it converts
  std::vector<std::pair<uint32_t, uint32_t>> ready;  // converted rows not yet taken: first, count
  std::atomic<bool> stop{false};  // asked for the whole picture after all, or going away
  std::array<one_shot_heap::Present, 2> held;  // for the band road's two textures
  // The outcome: the band road done, its error, or the whole picture.
  bool finished = false;
  std::optional<CodecError> band_error;
  std::optional<CodecResult<LinearImage>> whole;
  tbb::task_group tasks;

  void run(bool bands);
  bool start(uint32_t w, uint32_t h);
  bool band(uint32_t y0, uint32_t count, std::span<const float> rgba);
  void finish(std::unique_lock<std::mutex>& lock) {
    finished = true;
    lock.unlock();
    changed.notify_all();
  }
};

bool SourceDecode::State::start(uint32_t w, uint32_t h) {
  std::unique_ptr<uint16_t[]> buffer(new uint16_t[size_t(w) * h * 4]);
  {
    std::lock_guard lock(mutex);
    width = w;
    height = h;
    half = std::move(buffer);
    banding = true;
  }
  changed.notify_all();
  return true;
}

bool SourceDecode::State::band(uint32_t y0, uint32_t count, std::span<const float> rgba) {
  half_float::convert(rgba, {half.get() + size_t(y0) * width * 4, size_t(count) * width * 4});
  {
    std::lock_guard lock(mutex);
    ready.emplace_back(y0, count);
  }
  changed.notify_all();
  return !stop.load();
}

void SourceDecode::State::run(bool bands) {
  if (bands) {
    const still::BandSink sink{
        [this](uint32_t w, uint32_t h) { return start(w, h); },
        [this](uint32_t y0, uint32_t n, std::span<const float> rgba) { return band(y0, n, rgba); }};
    auto done = still::decode_plain(path, sink);
    std::unique_lock lock(mutex);
    if (!done) band_error = done.error();
    if (!done || (*done == still::BandDecode::Done && !stop.load())) return finish(lock);
    banding = false;
    half.reset();
  }
  auto picture = is_raw_path(path) ? raw::decode_raw(path) : still::decode_still(path);
  std::unique_lock lock(mutex);
  whole = std::move(picture);
  finish(lock);
}

SourceDecode::SourceDecode(std::filesystem::path source, bool bands)
    : state_(std::make_unique<State>()) {
  state_->path = std::move(source);
  // Without a worker thread nothing would run the task while take() waits.
  if (tbb::this_task_arena::max_concurrency() < 2)
    state_->run(bands);
  else
    state_->tasks.run([s = state_.get(), bands] { s->run(bands); });
}

SourceDecode::~SourceDecode() {
  state_->stop = true;
  state_->tasks.wait();
}

std::optional<std::pair<uint32_t, uint32_t>> SourceDecode::band_size() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return s.banding || s.finished; });
  if (!s.banding) return std::nullopt;
  return std::pair{s.width, s.height};
}

void SourceDecode::hold_until_textures(std::array<one_shot_heap::Present, 2> blocks) {
  state_->held = std::move(blocks);
}

Result<DecodedSource, std::string> SourceDecode::take(
    Engine& engine, const std::function<void(uint32_t, uint32_t)>& meanwhile) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return s.banding || s.finished; });
  if (s.banding) {
    const uint32_t w = s.width, h = s.height;
    if (limits::fit_to_limit(w, h, engine.max_texture_dimension()) == std::pair{w, h}) {
      lock.unlock();
      s.held[0].reset();
      GpuTex texture = engine.source_texture(w, h);
      s.held[1].reset();
      if (meanwhile) meanwhile(w, h);
      lock.lock();
      for (;;) {
        s.changed.wait(lock, [&] { return !s.ready.empty() || s.finished; });
        const std::vector<std::pair<uint32_t, uint32_t>> ready = std::exchange(s.ready, {});
        const bool finished = s.finished;
        lock.unlock();
        for (auto [y0, rows] : ready)
          engine.write_half_rows(texture, y0, rows,
                                 {s.half.get() + size_t(y0) * w * 4, size_t(rows) * w * 4});
        lock.lock();
        if (finished && s.ready.empty()) break;
      }
      if (s.band_error) return err(s.band_error->text());
      // Giving the buffer back to the system takes tens of milliseconds: a
      // worker does it while this thread goes on to the render. A heap that
      // keeps it has it back at once, for the render's result.
      if (one_shot_heap::keeps_freed_memory())
        s.half.reset();
      else
        tbb::this_task_arena::enqueue([half = s.half.release()] { delete[] half; });
      DecodedSource out;
      out.picture.width = out.picture.full_width = w;
      out.picture.height = out.picture.full_height = h;
      out.uploaded = std::move(texture);
      return out;
    }
    s.stop = true;  // too large for the device: the whole picture is shrunk on upload
    s.changed.wait(lock, [&] { return s.finished; });
    if (!s.whole && !s.band_error) {  // the bands were all done before the stop was seen
      s.half.reset();
      s.whole = still::decode_still(s.path);
    }
  }
  if (s.band_error) return err(s.band_error->text());
  CodecResult<LinearImage>& whole = *s.whole;
  if (!whole) return err(whole.error().text());
  DecodedSource out;
  out.picture = std::move(whole.value());
  return out;
}

}  // namespace quenlory::export_queue
