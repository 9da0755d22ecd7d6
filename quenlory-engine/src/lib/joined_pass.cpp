// Consecutive edits of tools whose pass reads nothing of the picture but its
// own pixel share one pass: every full-size pass costs llvmpipe a target and
// a read and write of the whole picture, whatever its body does.
#include "lib/joined_pass.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/tools.h"
#include "engine/edit_context.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "engine/tool_roads.h"
#include "engine/tool_shaders.h"
#include "engine/tool_switches.h"
#include "engine/tool_uniforms.h"
#include "special/block_pass.h"

namespace quenlory {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;
// The one read of the picture a joinable body makes, at its own pixel.
constexpr std::string_view kOwnPixel = "texelFetch(t_src, ivec2(v.pos.xy), 0)";
// Passes a run may hold; the stages' uniforms fill one block.
constexpr size_t kMostStages = 8;

// Tools whose preparation binds at most aux1 and reads nothing of the
// picture, so that they may follow another tool in its pass; the colour cast
// reads the picture's mean, so color with a cast only leads a run.
const std::set<std::string_view>& following_tools() {
  static const std::set<std::string_view> s = {
      "color",  "hsl",   "grade", "bw",  "harmony", "vignette", "foliage",
      "toning", "matte", "grain", "lut", "film",    "balance",  "curves",
  };
  return s;
}

bool reads_own_pixel_only(std::string_view body) {
  const size_t at = body.find(kOwnPixel);
  return at != body.npos && body.find("t_src") == at + kOwnPixel.find("t_src") &&
         body.find("t_src", at + kOwnPixel.size()) == body.npos;
}

bool skipped(const Edit& e) { return !e.enabled || tools::is_neutral(e.tool, e.params); }
bool masked(const Edit& e) { return e.mask && !e.mask->nodes.empty(); }

// Any single pass may lead a run: it reads the run's source as it would its own.
bool can_lead(const Edit& e) {
  if (masked(e) || e.tool == "rawdetail" || roads::road_for(e.tool).kind != roads::Kind::Single)
    return false;
  return !shaders::tools::shader_for_tool(e.tool).body.empty();
}

bool can_follow(const Edit& e) {
  if (!following_tools().count(e.tool) || masked(e)) return false;
  if (e.tool == "color" && params::num(e.params, "cast") != 0) return false;
  return reads_own_pixel_only(shaders::tools::shader_for_tool(e.tool).body);
}

// One tool of a run, prepared as the sequencer prepares its single pass.
struct Stage {
  EditContext ctx;
  shaders::Variant variant;  // its own pass, as the sequencer would draw it
  std::string_view body;
  std::vector<std::string_view> switches;
  int slot = -1;  // the run's aux slot a follower's aux1 takes
};

// Top-level names a body defines (functions, constants, structs), which
// every stage gets under a name of its own, and the macros it defines.
struct OwnNames {
  std::vector<std::string> names, macros;
};
OwnNames own_names(std::string_view body) {
  static const std::regex defined(
      R"(^(?:(?:const\s+)?[A-Za-z_]\w*|struct)\s+([A-Za-z_]\w*)\s*[(\[={])");
  static const std::regex macro(R"(^#\s*define\s+([A-Za-z_]\w*))");
  OwnNames own;
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    if (end == body.npos) end = body.size();
    const std::string line(body.substr(at, end - at));
    std::smatch m;
    if (std::regex_search(line, m, macro))
      own.macros.push_back(m[1]);
    else if (std::regex_search(line, m, defined))
      own.names.push_back(m[1]);
    at = end + 1;
  }
  return own;
}

std::string macro_name(std::string_view sw) { return std::string(sw.substr(0, sw.find(' '))); }

// The pass text of a run: each body with its switches, its uniforms from the
// run's block, its aux1 in its slot and its names its own; then a main that
// hands each stage's colour, rounded to half floats, to the next.
std::string joined_text(const std::deque<Stage>& stages) {
  std::string t = "struct JoinedUniforms {\n  vec4 size, p0, p1, p2, p3, p4, p5, p6, flags;\n};\n";
  t += "layout(std140, binding = 1) uniform JoinedStages {\n  JoinedUniforms s[" +
       std::to_string(stages.size()) + "];\n} joined;\n";
  t += "vec4 joined_in;\n";
  // llvmpipe's half-float targets round toward zero, the smallest values
  // in steps of 2^-24 and the largest to 65504.
  t += "vec4 joined_half(vec4 c) {\n"
       "  vec4 small = trunc(c * 16777216.0) / 16777216.0;\n"
       "  vec4 normal = uintBitsToFloat(floatBitsToUint(c) & uvec4(0xFFFFE000u));\n"
       "  normal = clamp(normal, vec4(-65504.0), vec4(65504.0));\n"
       "  return mix(normal, small, lessThan(abs(c), vec4(6.103515625e-05)));\n"
       "}\n";
  for (size_t i = 0; i < stages.size(); ++i) {
    const Stage& s = stages[i];
    const std::string n = std::to_string(i);
    std::vector<std::string> undo = {"u"};
    for (std::string_view sw : s.switches) {
      t.append("#define ").append(sw).append(sw.find(' ') == sw.npos ? " 1\n" : "\n");
      undo.push_back(macro_name(sw));
    }
    t += "#define u joined.s[" + n + "]\n";
    if (s.slot > 0) {
      t += "#define t_aux1 t_aux" + std::to_string(s.slot + 1) + "\n";
      undo.push_back("t_aux1");
    }
    const OwnNames own = own_names(s.body);
    for (const std::string& name : own.names) {
      t += "#define " + name + " joined" + n + "_" + name + "\n";
      undo.push_back(name);
    }
    undo.insert(undo.end(), own.macros.begin(), own.macros.end());
    std::string body(s.body);
    if (i > 0) body.replace(body.find(kOwnPixel), kOwnPixel.size(), "joined_in");
    t += body;
    if (!body.empty() && body.back() != '\n') t += "\n";
    for (const std::string& name : undo) t += "#undef " + name + "\n";
  }
  t += "vec4 fs_main(VsOut v) {\n";
  for (size_t i = 0; i + 1 < stages.size(); ++i)
    t += "  joined_in = joined_half(joined" + std::to_string(i) + "_fs_main(v));\n";
  t += "  return joined" + std::to_string(stages.size() - 1) + "_fs_main(v);\n}\n";
  return t;
}

// The run's name and text, kept for the process.
shaders::Variant joined_pass(const std::deque<Stage>& stages) {
  std::string name = "joined";
  for (const Stage& s : stages)
    name += "|" + std::string(s.variant.pass) + "@" + std::to_string(s.slot);
  return shaders::made_pass(name, [&] { return joined_text(stages); });
}

// Draws the run into a new target and gives the source and the stages'
// textures back.
GpuTex draw_run(Engine& e, gpu::CommandEncoder& encoder, GpuTex source, std::deque<Stage>& stages,
                const std::array<const GpuTex*, 3>& aux) {
  std::vector<float> block(stages.size() * sizeof(PassUniforms) / sizeof(float));
  for (size_t i = 0; i < stages.size(); ++i)
    std::memcpy(block.data() + i * sizeof(PassUniforms) / sizeof(float), &stages[i].ctx.u,
                sizeof(PassUniforms));
  const auto [name, text] = joined_pass(stages);
  GpuTex out = e.acquire_target(source.width, source.height, kF16);
  if (e.pipeline(name, text, kF16).ok()) {
    const gpu::Buffer buffer = special::uniform_block(e, block);
    const gpu::PixelRect all{0, 0, source.width, source.height};
    const special::BlockPiece piece{name, text, all};
    special::record_block_pieces(e, encoder, {&piece, 1}, out, source, aux[0], aux[1], aux[2],
                                 stages[0].ctx.u, buffer, all);
  } else {
    // A run that does not compile (the engine has logged why) is drawn one
    // pass a tool, as the sequencer would.
    for (size_t i = 0; i < stages.size(); ++i) {
      const Stage& s = stages[i];
      const shaders::Variant& v = s.variant;
      if (i > 0) {
        e.release_target(std::exchange(source, std::move(out)));
        out = e.acquire_target(source.width, source.height, kF16);
      }
      e.run_pass(encoder, v.pass, v.text, out, source, s.ctx.aux[0], s.ctx.aux[1], s.ctx.aux[2],
                 s.ctx.u);
    }
  }
  for (Stage& s : stages)
    for (GpuTex& t : s.ctx.temps) e.release_target(std::move(t));
  stages.clear();
  e.release_target(std::move(source));
  return out;
}

}  // namespace

GpuTex run_edits(Engine& e, gpu::CommandEncoder& encoder, GpuTex source,
                 std::span<const Edit> edits, const RenderInputs& inputs) {
  size_t i = 0;
  while (i < edits.size()) {
    // A run: a leader and the tools that may follow it, the skipped edits
    // between them left out.
    std::vector<const Edit*> run;
    for (size_t j = i; j < edits.size() && run.size() < kMostStages; ++j) {
      if (skipped(edits[j])) continue;
      if (!(run.empty() ? can_lead(edits[j]) : can_follow(edits[j]))) break;
      run.push_back(&edits[j]);
    }
    if (run.size() < 2) {
      // Nothing to join: the edit, or the first of the skipped ones, alone.
      source = e.run_edit(encoder, std::move(source), edits[i], inputs);
      ++i;
      continue;
    }
    std::deque<Stage> stages;
    std::array<const GpuTex*, 3> aux{};
    for (const Edit* edit : run) {
      const shaders::tools::ToolPass pass = shaders::tools::shader_for_tool(edit->tool);
      Stage& s = stages.emplace_back(Stage{
          EditContext(
              e, encoder, source, *edit, inputs,
              uniforms::pack_tool_uniforms(edit->tool, edit->params, source.width, source.height)),
          {},
          pass.body,
          {}});
      if (const roads::Prepare prepare = roads::road_for(edit->tool).prepare) prepare(s.ctx);
      if (stages.size() == 1) {
        aux = s.ctx.aux;  // the leader keeps its slots
      } else if (s.ctx.aux[0]) {
        // A follower's aux1 takes a free slot; without one it leads the
        // next run, prepared again there.
        const auto free = std::find(aux.begin(), aux.end(), nullptr);
        if (free == aux.end()) {
          for (GpuTex& t : s.ctx.temps) e.release_target(std::move(t));
          stages.pop_back();
          break;
        }
        *free = s.ctx.aux[0];
        s.slot = int(free - aux.begin());
      }
      s.ctx.u.flags[2] = s.ctx.aux[0] ? 1.0f : 0.0f;
      s.ctx.u.flags[3] = s.ctx.aux[1] ? 1.0f : 0.0f;
      s.ctx.u.flags[1] = s.ctx.aux[2] ? 1.0f : 0.0f;
      s.switches = shaders::tools::pass_switches(edit->tool, s.ctx.u);
      s.variant = shaders::variant(pass.pass, pass.body, s.switches);
    }
    // A leader left alone (its followers had no free slot) is drawn alone.
    const Edit* last = &stages.back().ctx.edit;
    source = draw_run(e, encoder, std::move(source), stages, aux);
    i = size_t(last - edits.data()) + 1;
  }
  return source;
}

}  // namespace quenlory
