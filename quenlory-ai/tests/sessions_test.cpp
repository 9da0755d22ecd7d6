// Session cache, named and first-input runs, and the GPU-first fallback on a
// tiny model through the real runtime.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "ai/sessions.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(Sessions, CacheKeepsOneSessionPerPath) {
  TempDir tmp;
  fs::path model = tmp.path / "depth-small.onnx";
  ensure_runtime();
  auto missing = sessions::cached_session(model, 4);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, AiError::Kind::Onnx);

  // The failed open is not remembered.
  ASSERT_TRUE(test::make_model("scale", model, {"pixel_values", "2"}));
  auto a = sessions::cached_session(model, 4);
  ASSERT_TRUE(a) << a.error().fmt();
  auto b = sessions::cached_session(model, 1);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->get(), b->get());
}

TEST(Sessions, RunNamedAndFirstInput) {
  TempDir tmp;
  fs::path model = tmp.path / "face-embed.onnx";
  ASSERT_TRUE(test::make_model("scale", model, {"data", "3"}));
  ensure_runtime();
  auto s = sessions::cached_session(model, 2);
  ASSERT_TRUE(s);
  std::vector<int64_t> shape = {1, 2, 2};
  std::vector<float> values = {1, 2, -1, 0.5f};
  for (std::optional<std::string> name :
       {std::optional<std::string>("data"), std::optional<std::string>()}) {
    auto out = sessions::run_named_input(*s, name, shape, values);
    ASSERT_TRUE(out) << out.error().fmt();
    EXPECT_EQ(out->shape, shape);
    EXPECT_EQ(out->values, (std::vector<float>{3, 6, -3, 1.5f}));
  }
  // A shape that does not match the values, and a wrong input name.
  std::vector<int64_t> bad = {1, 3};
  EXPECT_FALSE(sessions::run_named_input(*s, "data", bad, values));
  auto wrong = sessions::run_named_input(*s, std::string("pixels"), shape, values);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, AiError::Kind::Onnx);
  // The session stays usable after a failure.
  EXPECT_TRUE(sessions::run_named_input(*s, "data", shape, values));
}

TEST(Sessions, GpuFirstFallsBackToTheProcessorOnce) {
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  auto logger = std::make_shared<spdlog::logger>("test", sink);
  logger->set_pattern("%n %l %v");
  spdlog::set_default_logger(logger);

  TempDir tmp;
  fs::path model = tmp.path / "birefnet-lite.onnx";
  ASSERT_TRUE(test::make_model("scale", model, {"input_image", "-1"}));
  ensure_runtime();
  std::vector<int64_t> shape = {1, 1, 3};
  std::vector<float> values = {1, 2, 3};
  auto out = sessions::run_gpu_first(model, shape, values);
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_EQ(out->values, (std::vector<float>{-1, -2, -3}));
  std::string first = log.str();
  // This runtime has no WebGPU provider, or it ran and gave right numbers.
  if (!first.empty()) {
    EXPECT_NE(first.find("quenlory_ai::sessions warning " + model.string() + " on WebGPU: "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("; using the processor"), std::string::npos);
    auto again = sessions::run_gpu_first(model, shape, values);
    ASSERT_TRUE(again);
    EXPECT_EQ(log.str(), first);  // straight to the processor, nothing logged
  }
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("none"));
}

TEST(Sessions, WrongNumbersSampling) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(sessions::numbers_look_right({}));
  std::vector<float> v(1024 * 1024, 0.5f);
  EXPECT_TRUE(sessions::numbers_look_right(v));
  v[0] = nan;
  EXPECT_FALSE(sessions::numbers_look_right(v));
  v[0] = 0.5f;
  v[261] = nan;  // between sampled indices 0 and 262
  EXPECT_TRUE(sessions::numbers_look_right(v));
  v[262] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(sessions::numbers_look_right(v));
}

}  // namespace
}  // namespace quenlory::ai
