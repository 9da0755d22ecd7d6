// Opening, caching and running model sessions; the only place that asks for
// the GPU.
#include "ai/sessions.h"

#include <dlfcn.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <map>
#include <set>

#include "big_allocator.h"
#include "ort.h"

namespace quenlory::ai::sessions {

namespace fs = std::filesystem;

namespace {

// Opens ONNX Runtime sessions and runs them along two routes. cached_session keeps one processor
// session per model path, and the run_named_input functions hold a shared session's mutex while
// its model runs. run_gpu_first opens a session for one call, tries WebGPU, checks the numbers and
// falls back to the processor, remembering paths that failed. The two process-wide tables have a
// mutex each, held for lookups and inserts but not while a model opens. Failures travel back as
// AiResult errors.
std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}
// Touched only under cache_mutex(). Nothing erases an entry, so a cached session stays open until
// the process exits.
std::map<std::string, SharedSession>& cache() {
  static std::map<std::string, SharedSession> c;
  return c;
}
std::mutex& gpu_failed_mutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& gpu_failed_models() {
  static std::set<std::string> s;
  return s;
}

void warn(const std::string& text) {
  auto logger = spdlog::default_logger()->clone("quenlory_ai::sessions");
  // The fixed "{}" format keeps braces in the text, such as those in a path, from being read as
  // placeholders.
  logger->warn("{}", text);
}

// The CPU provider with its memory arena off; a failure is ignored.
void append_cpu(OrtSessionOptions* options) {
  const OrtApi* api = ort::api();
  if (OrtStatus* st = api->DisableCpuMemArena(options)) api->ReleaseStatus(st);
}

AiResult<ModelOutput> first_output(OrtSession* session, const std::optional<std::string>& input,
                                   const OrtValue* tensor) {
  auto t = ort::run_first(session, input, tensor);
  if (!t) return err(std::move(t.error()));
  return ModelOutput{std::move(t->shape), std::move(t->values)};
}

}  // namespace

AiResult<Session> open_session(const fs::path& model, int intra_threads, bool gpu) {
  const OrtApi* api = ort::api();
  if (!api || !ort::env()) return err(AiError::onnx("ONNX Runtime library not initialized"));
  OrtSessionOptions* raw = nullptr;
  if (OrtStatus* st = api->CreateSessionOptions(&raw)) return err(ort::error_of(st));
  // Owns the raw options from here on, so the early returns below release them.
  ort::OptionsPtr options(raw);
  if (gpu) {
    if (OrtStatus* st =
            api->SessionOptionsAppendExecutionProvider(raw, "WebGPU", nullptr, nullptr, 0))
      return err(ort::error_of(st));
  }
  append_cpu(raw);
  if (OrtStatus* st = api->DisableMemPattern(raw)) return err(ort::error_of(st));
  if (OrtStatus* st = api->SetSessionExecutionMode(raw, ORT_SEQUENTIAL))
    return err(ort::error_of(st));
  if (OrtStatus* st = api->SetIntraOpNumThreads(raw, intra_threads)) return err(ort::error_of(st));
  // A processor-only session takes its tensors from the environment's
  // allocator, which maps large blocks on huge pages.
  if (!gpu && ort::big_allocator_registered())
    if (OrtStatus* st = api->AddSessionConfigEntry(raw, "session.use_env_allocators", "1"))
      return err(ort::error_of(st));
  OrtSession* session = nullptr;
  if (OrtStatus* st = api->CreateSession(ort::env(), model.c_str(), raw, &session))
    return err(ort::error_of(st));
  return Session{
      std::shared_ptr<OrtSession>(session, [](OrtSession* s) { ort::api()->ReleaseSession(s); })};
}

// The key is the path alone: intra_threads counts only for the call that opens the model, and
// later callers get that session whatever number they pass. A failed open is not stored, so the
// next call tries again.
AiResult<SharedSession> cached_session(const fs::path& model, int intra_threads) {
  const std::string key = model.string();
  {
    std::lock_guard lock(cache_mutex());
    auto it = cache().find(key);
    if (it != cache().end()) return it->second;
  }
  auto opened = open_session(model, intra_threads, false);
  if (!opened) return err(std::move(opened.error()));
  auto fresh = std::make_shared<Guarded>();
  fresh->session = std::move(opened.value());
  std::lock_guard lock(cache_mutex());
  // Two threads can miss the same path and both open it. emplace keeps the entry that came first,
  // so both return one session and the other is dropped.
  auto [it, inserted] = cache().emplace(key, fresh);
  return it->second;
}

// Returns a view into the runtime's own output instead of a copy. The mutex covers the run alone;
// the output value belongs to this call and is read after the lock is gone.
AiResult<ModelOutputView> run_named_input_view(const SharedSession& session,
                                               const std::optional<std::string>& input,
                                               std::span<const int64_t> shape,
                                               std::span<const float> values) {
  auto tensor = ort::tensor_f32(shape, values);
  if (!tensor) return err(std::move(tensor.error()));
  ort::ValuePtr value;
  {
    std::lock_guard lock(session->mutex);
    auto ran = ort::run_first_value(session->session.get(), input, tensor->get());
    if (!ran) return err(std::move(ran.error()));
    value = std::move(ran.value());
  }
  auto view = ort::view_f32(value.get());
  if (!view) return err(std::move(view.error()));
  // The last member owns the output value: the numbers point into its memory and dangle once the
  // last copy of that owner is gone.
  return ModelOutputView{std::move(view->shape), view->values,
                         std::shared_ptr<const void>(value.release(), [](const void* v) {
                           ort::api()->ReleaseValue(static_cast<OrtValue*>(const_cast<void*>(v)));
                         })};
}

// Has the model write straight into the caller's buffer, and then returns a view with a null
// owner, so the buffer must outlive it. If that fails, the model runs through run_named_input_view
// and the numbers lie elsewhere, so callers must read the returned view. The lock ends with the if
// block, before the fallback takes the same mutex.
AiResult<ModelOutputView> run_named_input_into(const SharedSession& session,
                                               const std::optional<std::string>& input,
                                               std::span<const int64_t> shape,
                                               std::span<const float> values,
                                               std::span<const int64_t> into_shape,
                                               std::span<float> into) {
  auto tensor = ort::tensor_f32(shape, values);
  if (!tensor) return err(std::move(tensor.error()));
  if (auto target = ort::tensor_f32(into_shape, into)) {
    std::lock_guard lock(session->mutex);
    if (ort::run_first_into(session->session.get(), input, tensor->get(), target->get()))
      return ModelOutputView{{into_shape.begin(), into_shape.end()}, into, nullptr};
  }
  return run_named_input_view(session, input, shape, values);
}

AiResult<ModelOutput> run_named_input(const SharedSession& session,
                                      const std::optional<std::string>& input,
                                      std::span<const int64_t> shape,
                                      std::span<const float> values) {
  auto view = run_named_input_view(session, input, shape, values);
  if (!view) return err(std::move(view.error()));
  return ModelOutput{std::move(view->shape), {view->values.begin(), view->values.end()}};
}

// Takes the session by value, so one moved in, as run_gpu_first does, is closed once the run is
// over.
AiResult<ModelOutput> run_input_image(Session session, std::span<const int64_t> shape,
                                      std::span<const float> values) {
  auto tensor = ort::tensor_f32(shape, values);
  if (!tensor) return err(std::move(tensor.error()));
  return first_output(session.get(), std::string("input_image"), tensor->get());
}

bool numbers_look_right(std::span<const float> values) {
  size_t n = values.size();
  if (n == 0) return false;
  // 1,000,000 values give k = 250 and 4,000 checks; below 8,000 values k is 1 and every value is
  // checked.
  size_t k = std::max<size_t>(n / 4000, 1);
  for (size_t i = 0; i < n; i += k)
    if (!std::isfinite(values[i])) return false;
  return true;
}

AiResult<ModelOutput> run_gpu_first(const fs::path& model, std::span<const int64_t> shape,
                                    std::span<const float> values) {
  const std::string key = model.string();
  bool failed_before;
  {
    std::lock_guard lock(gpu_failed_mutex());
    failed_before = gpu_failed_models().count(key) > 0;
  }
  if (!failed_before) {
    auto gpu = open_session(model, 4, true);
    if (!gpu) {
      warn(key + " on WebGPU: " + gpu.error().fmt() + "; using the processor");
    } else {
      auto out = run_input_image(std::move(gpu.value()), shape, values);
      if (!out) {
        warn(key + " on WebGPU: " + out.error().fmt() + "; using the processor");
      } else if (!numbers_look_right(out->values)) {
        warn(key + " on WebGPU: wrong numbers; using the processor");
      } else {
        return out;
      }
    }
    // A failed open, a failed run and wrong numbers all end up here, so later calls for this path
    // skip the GPU.
    std::lock_guard lock(gpu_failed_mutex());
    gpu_failed_models().insert(key);
  }
  auto cpu = open_session(model, 4, false);
  if (!cpu) return err(std::move(cpu.error()));
  return run_input_image(std::move(cpu.value()), shape, values);
}

}  // namespace quenlory::ai::sessions
