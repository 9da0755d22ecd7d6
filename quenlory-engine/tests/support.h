// Test support: one headless engine for the whole program, and helpers that
// upload tiny float pictures, run one pass and read the result back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "engine/engine.h"
#include "engine/readback.h"
#include "engine/shaders.h"

namespace quenlory::test {

inline Engine& engine() {
  static Engine e = [] {
    auto made = Engine::new_headless();
    if (!made.ok()) {
      ADD_FAILURE() << made.error().text();
      std::abort();
    }
    return std::move(*made);
  }();
  return e;
}

inline GpuTex upload(uint32_t w, uint32_t h, const std::vector<float>& rgba) {
  return upload_rgba16f(engine().device, engine().queue, w, h, rgba);
}

inline std::vector<float> read(const GpuTex& t) {
  auto px = engine().read_rgba_f32(t);
  EXPECT_TRUE(px.ok());
  return px.ok() ? *px : std::vector<float>{};
}

// Runs one pass into a w x h Rgba32Float target and returns its pixels.
inline std::vector<float> run(std::string_view name, std::string_view body, const GpuTex& src,
                              const PassUniforms& u, const GpuTex* aux1 = nullptr,
                              const GpuTex* aux2 = nullptr, const GpuTex* aux3 = nullptr) {
  Engine& e = engine();
  GpuTex out = e.display_target(src.width, src.height, gpu::TextureFormat::Rgba32Float);
  auto enc = e.device.create_command_encoder("test");
  e.run_pass(enc, name, body, out, src, aux1, aux2, aux3, u);
  e.queue.submit(enc.finish());
  return read(out);
}

// Runs a texture-producing step on a fresh encoder and reads the result.
template <typename F>
std::vector<float> record(F&& f) {
  Engine& e = engine();
  auto enc = e.device.create_command_encoder("test");
  GpuTex t = f(enc);
  e.queue.submit(enc.finish());
  std::vector<float> px = read(t);
  e.release_target(std::move(t));
  return px;
}

// Fills every free target of the pool no larger than w x h with v, as a
// render of other content leaves them: what a pass reads of a target that
// nothing drew in this render then shows.
inline void stain_free_targets(uint32_t w, uint32_t h, float v = 7.0f) {
  Engine& e = engine();
  const GpuTex one = upload(1, 1, {0, 0, 0, 1});
  PassUniforms u;
  u.p0 = {v, v, v, v};
  auto enc = e.device.create_command_encoder("stain");
  for (auto& [key, free] : e.targets)
    for (const GpuTex& t : free)
      if (t.width <= w && t.height <= h)
        e.run_pass(enc, "fill_const", shaders::body("fill_const"), t, one, nullptr, nullptr,
                   nullptr, u);
  e.queue.submit(enc.finish());
}

// A parameter object from JSON text.
inline ParamMap params(std::string_view json) {
  auto v = parse_json(json);
  EXPECT_TRUE(v.ok() && v->as_object()) << json;
  return v.ok() && v->as_object() ? *v->as_object() : ParamMap{};
}

inline Edit edit_of(std::string_view tool, std::string_view json) {
  Edit e;
  e.tool = std::string(tool);
  e.params = params(json);
  return e;
}

// Runs one edit on a fresh upload of the pixels and reads its result back.
inline std::vector<float> run_edit(const std::vector<float>& px, uint32_t w, uint32_t h,
                                   const Edit& e, const RenderInputs& in = {}) {
  return record(
      [&](gpu::CommandEncoder& enc) { return engine().run_edit(enc, upload(w, h, px), e, in); });
}

inline float srgb_enc(float x) {
  float a = std::fabs(x);
  float e = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1 / 2.4f) - 0.055f;
  return x < 0 ? -e : e;
}
inline float srgb_dec(float x) {
  float a = std::fabs(x);
  float d = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  return x < 0 ? -d : d;
}
inline float luma(float r, float g, float b) { return 0.2627f * r + 0.6780f * g + 0.0593f * b; }

// Half-float storage keeps about three decimal digits.
inline void expect_near_all(const std::vector<float>& got, const std::vector<float>& want,
                            float tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

}  // namespace quenlory::test
