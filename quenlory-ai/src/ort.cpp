// Tensors, names, runs and output extraction over the ONNX Runtime C API.
#include "ort.h"

#include <algorithm>

namespace quenlory::ai::ort {

// Wraps the ONNX Runtime C API so that statuses become AiError values and raw handles become
// owning pointers. Input tensors are laid over the caller's memory, passed to a run by name, and
// the outputs come back as values that can be viewed in place or copied out. The single-output
// helpers look up the model's names first and then share the same run path, except the one that
// writes into a tensor the caller made. The API table must be loaded before sessions are used
// here.
AiError error_of(OrtStatus* status) { return AiError::from(status); }

}  // namespace quenlory::ai::ort

namespace quenlory::ai {

// Takes over the status and releases it. The message belongs to the status, so it is read before
// the release. A null status, or a missing API table, gives "unknown error".
AiError AiError::from(OrtStatus* status) {
  if (!status || !ort::api()) return AiError::onnx("unknown error");
  AiError e = AiError::onnx(ort::api()->GetErrorMessage(status));
  ort::api()->ReleaseStatus(status);
  return e;
}

}  // namespace quenlory::ai

namespace quenlory::ai::ort {

namespace {

// Wraps the values without copying them; the const_cast is there because the C API takes a mutable
// pointer.
template <typename T>
AiResult<ValuePtr> make_tensor(std::span<const int64_t> shape, std::span<const T> values,
                               ONNXTensorElementDataType type) {
  if (!api()) return err(AiError::onnx("ONNX Runtime library not initialized"));
  // Starting at 1 makes an empty shape a scalar that needs one value; {2, 3} needs 6, and a zero
  // dimension needs none.
  int64_t count = 1;
  for (int64_t d : shape) {
    if (d < 0) return err(AiError::onnx("negative tensor dimension"));
    count *= d;
  }
  if (count != static_cast<int64_t>(values.size()))
    return err(AiError::onnx("tensor shape holds " + std::to_string(count) + " values, given " +
                             std::to_string(values.size())));
  OrtMemoryInfo* info = nullptr;
  if (OrtStatus* st = api()->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &info))
    return err(error_of(st));
  OrtValue* value = nullptr;
  OrtStatus* st = api()->CreateTensorWithDataAsOrtValue(info, const_cast<T*>(values.data()),
                                                        values.size() * sizeof(T), shape.data(),
                                                        shape.size(), type, &value);
  // Released before the status is looked at, so success and failure both free it.
  api()->ReleaseMemoryInfo(info);
  if (st) return err(error_of(st));
  return ValuePtr(value);
}

using NameFn = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtAllocator*, char**);
using CountFn = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t*);

// One loop for inputs and outputs, told apart by the two API functions passed in. Errors are
// dropped: a failed count gives an empty list and a failed name is skipped, so a position in the
// list can then differ from the session's index.
std::vector<std::string> names(OrtSession* session, CountFn count_fn, NameFn name_fn) {
  std::vector<std::string> out;
  OrtAllocator* alloc = nullptr;
  size_t count = 0;
  if (OrtStatus* st = api()->GetAllocatorWithDefaultOptions(&alloc)) {
    api()->ReleaseStatus(st);
    return out;
  }
  if (OrtStatus* st = count_fn(session, &count)) {
    api()->ReleaseStatus(st);
    return out;
  }
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (OrtStatus* st = name_fn(session, i, alloc, &name)) {
      api()->ReleaseStatus(st);
      continue;
    }
    out.emplace_back(name);
    // The string was allocated by the runtime through this allocator and must go back to it; the
    // vector already holds its own copy.
    if (OrtStatus* st = api()->AllocatorFree(alloc, name)) api()->ReleaseStatus(st);
  }
  return out;
}

}  // namespace

AiResult<ValuePtr> tensor_f32(std::span<const int64_t> shape, std::span<const float> values) {
  return make_tensor(shape, values, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

AiResult<ValuePtr> tensor_i64(std::span<const int64_t> shape, std::span<const int64_t> values) {
  return make_tensor(shape, values, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

std::vector<std::string> input_names(OrtSession* session) {
  return names(session, api()->SessionGetInputCount, api()->SessionGetInputName);
}

std::vector<std::string> output_names(OrtSession* session) {
  return names(session, api()->SessionGetOutputCount, api()->SessionGetOutputName);
}

AiResult<FloatView> view_f32(const OrtValue* value) {
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (OrtStatus* st = api()->GetTensorTypeAndShape(value, &info)) return err(error_of(st));
  FloatView out;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  size_t dims = 0, count = 0;
  // The first failure skips the remaining queries, so the info is released in one place and the
  // error is reported after that.
  OrtStatus* st = api()->GetTensorElementType(info, &type);
  if (!st) st = api()->GetDimensionsCount(info, &dims);
  if (!st) {
    out.shape.resize(dims);
    st = api()->GetDimensions(info, out.shape.data(), dims);
  }
  if (!st) st = api()->GetTensorShapeElementCount(info, &count);
  api()->ReleaseTensorTypeAndShapeInfo(info);
  if (st) return err(error_of(st));
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    return err(AiError::onnx("the output is not a 32-bit float tensor"));
  void* data = nullptr;
  // An empty tensor keeps an empty span, and its data pointer is not asked for.
  if (count > 0) {
    if (OrtStatus* s = api()->GetTensorMutableData(const_cast<OrtValue*>(value), &data))
      return err(error_of(s));
    out.values = {static_cast<const float*>(data), count};
  }
  return out;
}

// Copies the values, so the result may outlive the tensor; run_first and run_wanted rely on this,
// as their tensors are freed on return.
AiResult<FloatTensor> extract_f32(const OrtValue* value) {
  auto view = view_f32(value);
  if (!view) return err(std::move(view.error()));
  return FloatTensor{std::move(view->shape), {view->values.begin(), view->values.end()}};
}

// Names and values pair up by position, and the input count is taken from values, so both lists
// must have the same length.
AiResult<std::vector<ValuePtr>> run(OrtSession* session, const std::vector<std::string>& inputs,
                                    const std::vector<const OrtValue*>& values,
                                    const std::vector<std::string>& outputs) {
  std::vector<const char*> in_names, out_names;
  for (const std::string& s : inputs) in_names.push_back(s.c_str());
  for (const std::string& s : outputs) out_names.push_back(s.c_str());
  // Null entries ask the runtime to allocate the outputs itself.
  std::vector<OrtValue*> raw(outputs.size(), nullptr);
  OrtStatus* st = api()->Run(session, nullptr, in_names.data(), values.data(), values.size(),
                             out_names.data(), out_names.size(), raw.data());
  std::vector<ValuePtr> out;
  // Ownership is taken before the status check, so outputs present after a failed run are released
  // too.
  for (OrtValue* v : raw) out.emplace_back(v);
  if (st) return err(error_of(st));
  return out;
}

namespace {

// The input's name (the first input's when none) and the first output's.
AiResult<std::pair<std::string, std::string>> first_names(OrtSession* session,
                                                          const std::optional<std::string>& input) {
  std::string name;
  if (input) {
    name = *input;
  } else {
    // A name given by the caller is not checked here; a wrong one shows up as an error from the
    // run.
    std::vector<std::string> ins = input_names(session);
    if (ins.empty()) return err(AiError::onnx("the model has no inputs"));
    name = ins[0];
  }
  std::vector<std::string> outs = output_names(session);
  if (outs.empty()) return err(AiError::onnx("the model has no outputs"));
  return std::pair{std::move(name), std::move(outs[0])};
}

}  // namespace

AiResult<ValuePtr> run_first_value(OrtSession* session, const std::optional<std::string>& input,
                                   const OrtValue* tensor) {
  auto names = first_names(session, input);
  if (!names) return err(std::move(names.error()));
  auto ran = run(session, {names->first}, {tensor}, {names->second});
  if (!ran) return err(std::move(ran.error()));
  return std::move(ran.value()[0]);
}

AiResult<void> run_first_into(OrtSession* session, const std::optional<std::string>& input,
                              const OrtValue* tensor, OrtValue* into) {
  auto names = first_names(session, input);
  if (!names) return err(std::move(names.error()));
  const char* in_name = names->first.c_str();
  const char* out_name = names->second.c_str();
  // A non-null entry in the output array makes the runtime write into that tensor instead of
  // allocating one. The caller keeps ownership of it.
  if (OrtStatus* st = api()->Run(session, nullptr, &in_name, &tensor, 1, &out_name, 1, &into))
    return err(error_of(st));
  return {};
}

AiResult<FloatTensor> run_first(OrtSession* session, const std::optional<std::string>& input,
                                const OrtValue* tensor) {
  auto value = run_first_value(session, input, tensor);
  if (!value) return err(std::move(value.error()));
  return extract_f32(value->get());
}

// Results line up with wanted, not with what was run: for wanted a, b, c and a model with a and c,
// the run returns two tensors, the second goes to slot 2 and slot 1 stays empty.
AiResult<std::vector<std::optional<FloatTensor>>> run_wanted(
    OrtSession* session, const std::vector<std::string>& inputs,
    const std::vector<const OrtValue*>& values, const std::vector<std::string>& wanted) {
  std::vector<std::string> have = output_names(session);
  std::vector<std::string> asked;
  for (const std::string& w : wanted)
    if (std::find(have.begin(), have.end(), w) != have.end()) asked.push_back(w);
  if (asked.empty() && !have.empty()) asked.push_back(have[0]);  // a run needs one output
  auto ran = run(session, inputs, values, asked);
  if (!ran) return err(std::move(ran.error()));
  std::vector<std::optional<FloatTensor>> out(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    auto it = std::find(asked.begin(), asked.end(), wanted[i]);
    if (it == asked.end()) continue;
    auto t = extract_f32(ran.value()[size_t(it - asked.begin())].get());
    if (!t) return err(std::move(t.error()));
    out[i] = std::move(t.value());
  }
  return out;
}

}  // namespace quenlory::ai::ort
