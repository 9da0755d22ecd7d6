// Each part's body under its own uniforms from one block, its source in a
// slot of its own and its texel coordinates moved to its place.
#include "lib/side_parts.h"

#include <cstring>
#include <string>
#include <vector>

#include "special/block_pass.h"

namespace quenlory {

namespace {

// Floats a part takes in the block: its uniforms, then `at` and `from`.
constexpr size_t kPartFloats = sizeof(PassUniforms) / sizeof(float) + 8;

// Lets part k's pass text run unchanged beside the others: macros point u at its own entry of the
// block, parts after the first read t_aux1 to t_aux3 instead of t_src, and its fs_main becomes
// side_main. The nine vec4s before `at` mirror PassUniforms, so the two have to change together.
std::string side_text(const SidePart& p, size_t k, size_t n) {
  const std::string i = std::to_string(k);
  std::string t =
      "struct SidePart {\n  vec4 size, p0, p1, p2, p3, p4, p5, p6, flags, at, from;\n};\n"
      "layout(std140, binding = 1) uniform SideParts {\n  SidePart s[" +
      std::to_string(n) + "];\n} side;\n";
  t += "#define u side.s[" + i + "]\n";
  if (k > 0) t += "#define t_src t_aux" + i + "\n";
  if (p.from) {
    t += "#define textureSize(side_t, side_l) ivec2(u.from.zw)\n";
    // A macro's name is not expanded again inside its own expansion, so the inner texelFetch is
    // the built-in one. With `from` at (64, 32), a fetch of (3, 5) reads (67, 37).
    t += "#define texelFetch(side_t, side_p, side_l) "
         "texelFetch(side_t, (side_p) + ivec2(u.from.xy), side_l)\n";
  }
  t += "#define fs_main side_main\n";
  t += p.pass.text;
  t += "\n#undef fs_main\n";
  t += "vec4 fs_main(VsOut v) {\n  v.pos.xy -= u.at.xy;\n  v.uv = v.pos.xy / u.at.zw;\n"
       "  return side_main(v);\n}\n";
  return t;
}

shaders::Variant side_pass(const SidePart& p, size_t k, size_t n) {
  // made_pass looks a text up by this name alone, so whatever changes the text has to be in it.
  // Part 1 of 3 with `from` gives "side1/3r|" and the pass name; the rectangles stay out, as the
  // shader reads them from the block.
  const std::string name = "side" + std::to_string(k) + "/" + std::to_string(n) +
                           (p.from ? "r|" : "|") + std::string(p.pass.pass);
  return shaders::made_pass(name, [&] { return side_text(p, k, n); });
}

void put(float* at, const gpu::PixelRect& r) {
  at[0] = float(r.x);
  at[1] = float(r.y);
  at[2] = float(r.width);
  at[3] = float(r.height);
}

}  // namespace

bool side_parts_compile(Engine& e, std::span<const SidePart> parts, gpu::TextureFormat format) {
  // The upper bound also keeps k within the sources array of draw_side_parts.
  if (parts.empty() || parts.size() > kMostSideParts) return false;
  for (size_t k = 0; k < parts.size(); ++k) {
    const shaders::Variant v = side_pass(parts[k], k, parts.size());
    if (!e.pipeline(v.pass, v.text, format).ok()) return false;
  }
  return true;
}

bool draw_side_parts(Engine& e, gpu::CommandEncoder& encoder, std::span<const SidePart> parts,
                     const GpuTex& target) {
  if (!side_parts_compile(e, parts, target.format)) return false;
  std::vector<float> block(parts.size() * kPartFloats);
  std::vector<special::BlockPiece> pieces;
  const GpuTex* sources[kMostSideParts] = {};
  for (size_t k = 0; k < parts.size(); ++k) {
    const SidePart& p = parts[k];
    float* at = block.data() + k * kPartFloats;
    std::memcpy(at, &p.u, sizeof(PassUniforms));
    put(at + sizeof(PassUniforms) / sizeof(float), p.at);
    put(at + sizeof(PassUniforms) / sizeof(float) + 4, p.from.value_or(gpu::PixelRect{}));
    const shaders::Variant v = side_pass(p, k, parts.size());
    if (p.rects.empty()) pieces.push_back({v.pass, v.text, p.at});
    // Rects count from the part's own corner: with `at` at (100, 0), a rect at (8, 4) is drawn at
    // (108, 4).
    for (const gpu::PixelRect& r : p.rects)
      pieces.push_back({v.pass, v.text, {p.at.x + r.x, p.at.y + r.y, r.width, r.height}});
    sources[k] = p.source;
  }
  const gpu::Buffer buffer = special::uniform_block(e, block);
  special::record_block_pieces(e, encoder, pieces, target, *sources[0], sources[1], sources[2],
                               sources[3], parts[0].u, buffer, {0, 0, target.width, target.height});
  return true;
}

}  // namespace quenlory
