// Private glue to the loaded ONNX Runtime C API: the API table and the
// environment, owning handles, tensors and runs with errors as AiError.
#pragma once

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/runtime.h"

namespace quenlory::ai::ort {

// The lowest API version whose functions the code calls (1.17).
inline constexpr uint32_t kApiVersion = 17;

// Null until ensure_runtime has loaded a library.
const OrtApi* api();
// Null when no environment could be created.
OrtEnv* env();

// Turns a status into an error and releases it; null status means success.
AiError error_of(OrtStatus* status);

struct ReleaseSession {
  void operator()(OrtSession* s) const { api()->ReleaseSession(s); }
};
struct ReleaseValue {
  void operator()(OrtValue* v) const { api()->ReleaseValue(v); }
};
struct ReleaseOptions {
  void operator()(OrtSessionOptions* o) const { api()->ReleaseSessionOptions(o); }
};
using SessionPtr = std::unique_ptr<OrtSession, ReleaseSession>;
using ValuePtr = std::unique_ptr<OrtValue, ReleaseValue>;
using OptionsPtr = std::unique_ptr<OrtSessionOptions, ReleaseOptions>;

// A tensor over caller-owned data, which must outlive it. Fails when the
// shape does not match the number of values.
AiResult<ValuePtr> tensor_f32(std::span<const int64_t> shape, std::span<const float> values);
AiResult<ValuePtr> tensor_i64(std::span<const int64_t> shape, std::span<const int64_t> values);

std::vector<std::string> input_names(OrtSession* session);
std::vector<std::string> output_names(OrtSession* session);

// One output tensor copied out as 32-bit floats.
struct FloatTensor {
  std::vector<int64_t> shape;
  std::vector<float> values;
};
AiResult<FloatTensor> extract_f32(const OrtValue* value);
// The same, read in place: the values live as long as the tensor.
struct FloatView {
  std::vector<int64_t> shape;
  std::span<const float> values;
};
AiResult<FloatView> view_f32(const OrtValue* value);

// Runs with the named inputs and returns the named outputs in order.
AiResult<std::vector<ValuePtr>> run(OrtSession* session, const std::vector<std::string>& inputs,
                                    const std::vector<const OrtValue*>& values,
                                    const std::vector<std::string>& outputs);

// Binds the tensor to `input` (the first input when none) and returns the
// first output; run_first copies it out.
AiResult<ValuePtr> run_first_value(OrtSession* session, const std::optional<std::string>& input,
                                   const OrtValue* tensor);
// run_first_value writing the output into `into`, a float tensor the caller
// made; fails when the model's output has another shape or type.
AiResult<void> run_first_into(OrtSession* session, const std::optional<std::string>& input,
                              const OrtValue* tensor, OrtValue* into);
AiResult<FloatTensor> run_first(OrtSession* session, const std::optional<std::string>& input,
                                const OrtValue* tensor);

// Runs and copies out the wanted outputs that the model has; a wanted name
// it lacks stays empty.
AiResult<std::vector<std::optional<FloatTensor>>> run_wanted(
    OrtSession* session, const std::vector<std::string>& inputs,
    const std::vector<const OrtValue*>& values, const std::vector<std::string>& wanted);

}  // namespace quenlory::ai::ort
