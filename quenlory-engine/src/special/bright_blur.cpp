// The bright parts' wide blur, its mode a constant of the shrink's shader.
#include "special/bright_blur.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/bright_gauss.h"
#include "lib/reduced_blur.h"

namespace quenlory::special {

GpuTex bright_blur(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode, float value,
                   float radius) {
  static constexpr std::string_view kModes[] = {"BRIGHT_DOWN_MODE 0", "BRIGHT_DOWN_MODE 1",
                                                "BRIGHT_DOWN_MODE 2", "BRIGHT_DOWN_MODE 3"};
  // Clamped before it indexes kModes, which has four entries: -1 becomes 0 and 7 becomes 3, so no
  // mode reads past the table.
  mode = std::clamp(mode, 0, 3);
  BlurStep step{"c_bright", "c_bright_down", shaders::body("c_bright"), kModes[mode]};
  step.u.p0 = {float(mode), value, 0, 0};
  return step_wide_blur(e, enc, source, step, radius);
}

namespace {
// The rows pass of box_shrink_bright ("box_down" across, of the bright
// parts) with the mode a constant: its call of bright_of, which reads the
// mode from p1.x, is turned by a macro into one of a constant mode.
shaders::Variant bright_rows(int mode) {
  // The mode is part of the name, so the four texts never share one name: mode 2 gives
  // "box_down_bright+BRIGHT_MODE 2".
  const std::string name = "box_down_bright+BRIGHT_MODE " + std::to_string(mode);
  return shaders::made_pass(name, [&] {
    // The order of this text matters. The wrapper comes before the macro, so its own call still
    // reaches the real bright_of; with the macro first it would call itself. After the macro, each
    // bright_of(s, mode, value) in box_down becomes bright_of_mode(s, value) and its mode argument
    // is dropped. The ".0" makes the constant a float, so mode 2 is passed as 2.0.
    return "vec4 bright_of_mode(vec4 s, float value) { return bright_of(s, " +
           std::to_string(mode) +
           ".0, value); }\n"
           "#define BOX_ACROSS 1\n#define BOX_BRIGHT 1\n"
           "#define bright_of(s, mode, value) bright_of_mode(s, value)\n" +
           std::string(shaders::body("box_down"));
  });
}
}  // namespace

namespace {
// bright_gauss_of, with `beside` (when given and it fits) drawn beside the
// shrink's rows into *beside_out.
GpuTex bright_gauss_road(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode,
                         float value, float sigma, const SidePart* beside,
                         std::optional<GpuTex>* beside_out) {
  mode = std::clamp(mode, 0, 3);
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  const ReducedRoad r = reduced_road(source, sigma, f);
  // The margin lies on both sides: a reduced width of 480 with a margin of 8 gives 496.
  const uint32_t w = r.w + 2 * r.margin, h = r.h + 2 * r.margin;
  // This return comes before any target is acquired and leaves *beside_out empty, which tells the
  // caller that `beside` was not drawn.
  if (f == 1 || !box_shrink_apart(w, h, f))
    return bright_gauss(e, enc, source, float(mode), value, sigma);
  // As box_shrink_bright: the rows' means in 32-bit floats, then the columns'.
  const float m = float(r.margin);
  PassUniforms u;
  u.p0 = {float(f), float(source.width) / float(r.w), m, 0};
  u.p1 = {float(mode), value, 0, 0};
  PassUniforms du;
  du.p0 = {float(f), float(source.height) / float(r.h), m, 0};
  const shaders::Variant across = bright_rows(mode);
  const shaders::Variant down = {"box_down", shaders::body("box_down")};
  GpuTex small = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
  // `beside` takes the columns from 0 to bw - 1 and the rows start at x = bw: with bw = 640 and w
  // = 496 the shared target is 1136 wide. Whenever `beside` is given, beside_out must point to an
  // optional, as it is written without a check.
  if (beside) {
    const uint32_t bw = beside->at.width;
    const std::array<SidePart, 2> parts = {
        *beside, SidePart{across, u, {bw, 0, w, source.height}, &source, std::nullopt, {}}};
    // The columns read only the rows' rectangle of the shared target, not what `beside` drew.
    // Their source stays null until that target exists.
    SidePart columns = {down, du, {0, 0, w, h}, nullptr, parts[1].at, {}};
    // Width and both compile checks are settled before anything is drawn, so a failure falls
    // through to the two plain passes with `small` still unused.
    if (bw + w <= e.max_texture_dimension() &&
        side_parts_compile(e, parts, gpu::TextureFormat::Rgba32Float) &&
        side_parts_compile(e, {&columns, 1}, gpu::TextureFormat::Rgba16Float)) {
      GpuTex both = e.acquire_target(bw + w, std::max(beside->at.height, source.height),
                                     gpu::TextureFormat::Rgba32Float);
      draw_side_parts(e, enc, parts, both);
      // `both` is moved out only after the columns are drawn, so this pointer holds for as long as
      // it is needed. It is not released here: it passes to the caller, with the rows still to the
      // right of `beside`.
      columns.source = &both;
      draw_side_parts(e, enc, {&columns, 1}, small);
      *beside_out = std::move(both);
      return blur_reduced_copy(e, enc, std::move(small), r);
    }
  }
  GpuTex rows = e.acquire_target(w, source.height, gpu::TextureFormat::Rgba32Float);
  e.run_pass(enc, across.pass, across.text, rows, source, nullptr, nullptr, nullptr, u);
  e.run_pass(enc, down.pass, down.text, small, rows, nullptr, nullptr, nullptr, du);
  e.release_target(std::move(rows));
  return blur_reduced_copy(e, enc, std::move(small), r);
}
}  // namespace

GpuTex bright_gauss_of(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode,
                       float value, float sigma) {
  return bright_gauss_road(e, enc, source, mode, value, sigma, nullptr, nullptr);
}

std::pair<GpuTex, std::optional<GpuTex>> bright_gauss_beside(Engine& e, gpu::CommandEncoder& enc,
                                                             const GpuTex& source, int mode,
                                                             float value, float sigma,
                                                             const SidePart& beside) {
  // Stays empty on every road that does not draw `beside`, so the caller can test it to know
  // whether that pass is still to be run.
  std::optional<GpuTex> out;
  GpuTex blur = bright_gauss_road(e, enc, source, mode, value, sigma, &beside, &out);
  return {std::move(blur), std::move(out)};
}

}  // namespace quenlory::special
