// The wide blur's box-shrunk copy made across, then down.
#include "lib/box_shrink.h"

#include <algorithm>

#include "engine/shaders.h"

namespace quenlory {

namespace {
// The rasteriser hands its threads tiles of 64 x 64 texels; a copy of fewer
// tiles than this keeps most of them idle, and more make the second pass
// cost more than it saves.
constexpr uint32_t kFewTiles = 8;

// The division drops the remainder, so 1000 texels at f = 16 give 62, and a side shorter than f
// still gives 1 instead of an empty copy. f must not be 0.
uint32_t shrunk(uint32_t n, uint32_t f) { return std::max(n / f, 1u); }
// Rounded up, so a part-filled tile counts as one: 64 texels give 1, 65 give 2.
uint32_t tiles(uint32_t n) { return (n + 63) / 64; }
}  // namespace

bool box_shrink_apart(uint32_t w, uint32_t h, uint32_t f) {
  // A 1920 x 1080 source at f = 8 gives 240 x 135 texels, 4 x 3 = 12 tiles, and stays in one pass;
  // at f = 16 it gives 120 x 67, 2 x 2 = 4 tiles, and goes in two.
  return f > 1 && tiles(w) * tiles(h) < kFewTiles;
}

bool box_shrink_apart(const GpuTex& source, uint32_t f) {
  return box_shrink_apart(shrunk(source.width, f), shrunk(source.height, f), f);
}

GpuTex box_shrink(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f) {
  return box_shrink(e, encoder, source, f, shrunk(source.width, f), shrunk(source.height, f), 0);
}

namespace {
// Across with the rows pass `across` (its p1 given), then down.
GpuTex shrink_apart(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f,
                    uint32_t w, uint32_t h, uint32_t margin, const shaders::Variant& across,
                    const Vec4& p1) {
  const std::string_view body = shaders::body("box_down");
  const float m = float(margin);
  PassUniforms u;
  // The second value is the true step between copy texels, which differs from f when the size was
  // rounded: 1000 pixels into 62 texels step by 16.13, not 16.
  u.p0 = {float(f), float(source.width) / float(w), m, 0};
  u.p1 = p1;
  // Only the width shrinks and takes its margin here; the height stays the source's, so the second
  // pass still has every row to average.
  GpuTex rows = e.acquire_target(w + 2 * margin, source.height, gpu::TextureFormat::Rgba32Float);
  e.run_pass(encoder, across.pass, across.text, rows, source, nullptr, nullptr, nullptr, u);
  u.p0 = {float(f), float(source.height) / float(h), m, 0};
  // p1 belongs to the rows pass alone, so it is cleared before the same uniforms serve the second
  // pass.
  u.p1 = {};
  GpuTex out = e.acquire_target(w + 2 * margin, h + 2 * margin, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, "box_down", body, out, rows, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(rows));
  return out;
}
}  // namespace

GpuTex box_shrink(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f,
                  uint32_t w, uint32_t h, uint32_t margin) {
  // The pipeline cache goes by pass name and format, not by text, so the rows pass must not run
  // under the plain "box_down" name of the second pass.
  const shaders::Variant across =
      shaders::variant("box_down_across", shaders::body("box_down"), {"BOX_ACROSS"});
  return shrink_apart(e, encoder, source, f, w, h, margin, across, {});
}

GpuTex box_shrink_bright(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f,
                         uint32_t w, uint32_t h, uint32_t margin, float mode, float value) {
  const shaders::Variant across =
      shaders::variant("box_down_bright", shaders::body("box_down"), {"BOX_ACROSS", "BOX_BRIGHT"});
  return shrink_apart(e, encoder, source, f, w, h, margin, across, {mode, value, 0, 0});
}

GpuTex box_shrink_light_wide(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                             uint32_t f, uint32_t w, uint32_t h, uint32_t margin) {
  const shaders::Variant across = shaders::variant("box_down_light_wide", shaders::body("box_down"),
                                                   {"BOX_ACROSS", "BOX_LIGHT_WIDE"});
  return shrink_apart(e, encoder, source, f, w, h, margin, across, {});
}

}  // namespace quenlory
