// Model sessions: the process-wide cache of sessions that are run again and
// again, one-off sessions, and the GPU-first run of the subject model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/runtime.h"

struct OrtSession;

namespace quenlory::ai::sessions {

// A session owned by its caller; freed when the last handle goes.
struct Session {
  std::shared_ptr<OrtSession> handle;
  OrtSession* get() const { return handle.get(); }
};

// A cached session with the mutex that lets one inference run at a time.
struct Guarded {
  Session session;
  std::mutex mutex;
};
using SharedSession = std::shared_ptr<Guarded>;

// The first output of a run.
struct ModelOutput {
  std::vector<int64_t> shape;
  std::vector<float> values;
};

AiResult<SharedSession> cached_session(const std::filesystem::path& model, int intra_threads);
AiResult<Session> open_session(const std::filesystem::path& model, int intra_threads, bool gpu);

// Binds the tensor to `input` (the model's first input when none) and copies
// the first output out while holding the session's mutex.
AiResult<ModelOutput> run_named_input(const SharedSession& session,
                                      const std::optional<std::string>& input,
                                      std::span<const int64_t> shape,
                                      std::span<const float> values);
// The first output read where the runtime left it, kept alive by `owner`.
struct ModelOutputView {
  std::vector<int64_t> shape;
  std::span<const float> values;
  std::shared_ptr<const void> owner;
};
// run_named_input without copying the output.
AiResult<ModelOutputView> run_named_input_view(const SharedSession& session,
                                               const std::optional<std::string>& input,
                                               std::span<const int64_t> shape,
                                               std::span<const float> values);
// run_named_input_view with the first output written into `into` when the
// model gives a float tensor of `into_shape`; otherwise as that gives it.
AiResult<ModelOutputView> run_named_input_into(const SharedSession& session,
                                               const std::optional<std::string>& input,
                                               std::span<const int64_t> shape,
                                               std::span<const float> values,
                                               std::span<const int64_t> into_shape,
                                               std::span<float> into);
// Runs once with the input named "input_image"; the session is consumed.
AiResult<ModelOutput> run_input_image(Session session, std::span<const int64_t> shape,
                                      std::span<const float> values);
// The WebGPU provider first, the processor after a failure or wrong numbers.
AiResult<ModelOutput> run_gpu_first(const std::filesystem::path& model,
                                    std::span<const int64_t> shape, std::span<const float> values);

// False when the sampled values (every k-th, k = max(n / 4000, 1)) hold a
// NaN or an infinity, or when there are none.
bool numbers_look_right(std::span<const float> values);

}  // namespace quenlory::ai::sessions
