// Consecutive edits of tools whose pass reads nothing of the picture but its
// own pixel share one pass: every full-size pass costs llvmpipe a target and
// a read and write of the whole picture, whatever its body does.
#include "lib/joined_pass.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/tools.h"
#include "engine/edit_context.h"
#include "engine/mask_reach.h"
#include "engine/mask_switches.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "engine/tool_inputs.h"
#include "engine/tool_roads.h"
#include "engine/tool_shaders.h"
#include "engine/tool_switches.h"
#include "engine/tool_uniforms.h"
#include "lib/framed_luma.h"
#include "lib/many_pass.h"
#include "special/block_pass.h"
#include "special/scissor_pieces.h"

namespace quenlory {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;
// The one read of the picture a joinable body makes, at its own pixel.
constexpr std::string_view kOwnPixel = "texelFetch(t_src, ivec2(v.pos.xy), 0)";
// Passes a run may hold; the stages' uniforms fill one block.
constexpr size_t kMostStages = 8;
// Kinds of piece a run with masked stages is cut into, each leaving out
// other stages.
constexpr size_t kMostPieceKinds = 4;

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
// A mask other than a lone linear or radial shape takes passes of its own.
bool mixed_apart(const Edit& e) { return masked(e) && !masks::lone_shape(e); }

// Any single pass may lead a run: it reads the run's source as it would its own.
bool can_lead(const Edit& e) {
  if (mixed_apart(e) || e.tool == "rawdetail" ||
      roads::road_for(e.tool).kind != roads::Kind::Single)
    return false;
  return !shaders::tools::shader_for_tool(e.tool).body.empty();
}

bool can_follow(const Edit& e) {
  if (!following_tools().count(e.tool) || mixed_apart(e)) return false;
  if (e.tool == "color" && params::num(e.params, "cast") != 0) return false;
  return reads_own_pixel_only(shaders::tools::shader_for_tool(e.tool).body);
}

// A tool that reads its neighbours but prepares from the picture's luma
// alone may follow the opening pass, its luma made from the uploaded picture.
bool follows_opening(const Engine& e, const Edit& edit, const OpeningPass& opening) {
  return can_lead(edit) && !following_tools().count(edit.tool) &&
         reads_own_pixel_only(shaders::tools::shader_for_tool(edit.tool).body) &&
         inputs::prepares_from_moments(e, edit, opening.w, opening.h);
}

// Whether the opening pass copies its source texel for texel, but for the
// rounding of its target.
bool frames_texels(const OpeningPass& o) {
  const auto& sw = o.pass.switches;
  return std::find(sw.begin(), sw.end(), "FRAME_TEXELS") != sw.end();
}

// One pass of a run: an edit's, prepared as the sequencer prepares its single
// pass, or the render's opening or closing pass.
struct Stage {
  std::optional<EditContext> ctx;  // an edit's
  std::string_view pass, body;
  std::vector<std::string_view> switches;
  PassUniforms u;
  std::array<const GpuTex*, 3> aux{};
  int slot = -1;  // the run's aux slot a follower's aux1 takes
  // The lone shape an edit's result is mixed in through, its uniforms
  // after those of every stage in the run's block.
  std::optional<PassUniforms> mask;
  // Where that shape is not 0, when it is less than the picture.
  std::optional<gpu::PixelRect> reach;
};

// For each stage, the earlier stage whose shape is the same, whose value
// and reach then serve both, else -1.
std::vector<int> same_shapes(const std::deque<Stage>& stages) {
  std::vector<int> same(stages.size(), -1);
  for (size_t i = 0; i < stages.size(); ++i)
    for (size_t j = 0; j < i && stages[i].mask; ++j)
      if (stages[j].mask && same[j] < 0 &&
          std::memcmp(&*stages[i].mask, &*stages[j].mask, sizeof(PassUniforms)) == 0) {
        same[i] = int(j);
        break;
      }
  return same;
}

// The run's uniform block: each stage's, then each mask's.
std::vector<const PassUniforms*> block_of(const std::deque<Stage>& stages) {
  std::vector<const PassUniforms*> block;
  for (const Stage& s : stages) block.push_back(&s.u);
  for (const Stage& s : stages)
    if (s.mask) block.push_back(&*s.mask);
  return block;
}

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
// `off` lists the masked stages left out: the piece drawn lies outside their
// shapes, where they keep their input.
std::string joined_text(const std::deque<Stage>& stages, const std::vector<size_t>& off) {
  std::string t = "struct JoinedUniforms {\n  vec4 size, p0, p1, p2, p3, p4, p5, p6, flags;\n};\n";
  t += "layout(std140, binding = 1) uniform JoinedStages {\n  JoinedUniforms s[" +
       std::to_string(block_of(stages).size()) + "];\n} joined;\n";
  t += "vec4 joined_in;\n";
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
    // The vertex stage's own function, called by its main under its new name.
    static const std::regex extra(R"(#\s*define\s+QUENLORY_VERTEX_EXTRA\s+([A-Za-z_]\w*))");
    std::smatch m;
    const std::string text(s.body);
    if (std::regex_search(text, m, extra))
      t += "#define QUENLORY_VERTEX_EXTRA joined" + n + "_" + std::string(m[1]) + "\n";
  }
  // A masked stage's shape, drawn as "mask_shape" draws it, under names of
  // its own, with its uniforms after the stages'.
  const std::vector<int> same = same_shapes(stages);
  size_t block = stages.size();
  for (size_t i = 0; i < stages.size(); ++i) {
    if (!stages[i].mask) continue;
    if (same[i] >= 0 || std::find(off.begin(), off.end(), i) != off.end()) {
      ++block;
      continue;
    }
    const std::string n = std::to_string(i);
    const std::string_view body = shaders::body("mask_shape");
    t += "#define " + std::string(masks::shape_switch(*stages[i].mask)) + " 1\n";
    t += "#define u joined.s[" + std::to_string(block++) + "]\n";
    std::vector<std::string> undo = {"u", std::string(masks::shape_switch(*stages[i].mask))};
    for (const std::string& name : own_names(body).names) {
      t += "#define " + name + " joinedm" + n + "_" + name + "\n";
      undo.push_back(name);
    }
    t += body;
    t += "\n";
    for (const std::string& name : undo) t += "#undef " + name + "\n";
  }
  t += "vec4 fs_main(VsOut v) {\n";
  for (size_t i = 0; i < stages.size(); ++i) {
    const std::string n = std::to_string(i);
    std::string value = "joined" + n + "_fs_main(v)";
    if (std::find(off.begin(), off.end(), i) != off.end()) {
      value = i == 0 ? std::string(kOwnPixel) : "joined_in";
    } else if (stages[i].mask) {
      // As the shape's own mix pass would: the input where the shape is 0,
      // else the input and the stage's rounded result mixed by it.
      const std::string c = "joined_c" + n, m = "joined_m" + n;
      t += "  vec4 " + c + " = " + (i == 0 ? std::string(kOwnPixel) : "joined_in") + ";\n";
      if (same[i] < 0)
        t += "  float " + m + " = joinedm" + n + "_fs_main(v).r;\n";
      else
        t += "  float " + m + " = joined_m" + std::to_string(same[i]) + ";\n";
      t += "  if (" + m + " > 0.0) " + c + " = mix(" + c + ", half_kept(" + value + "), sat(" + m +
           "));\n";
      value = c;
    }
    t += i + 1 < stages.size() ? "  joined_in = half_kept(" + value + ");\n"
                               : "  return " + value + ";\n}\n";
  }
  return t;
}

// The run's name and text, kept for the process.
shaders::Variant joined_pass(const std::deque<Stage>& stages, const std::vector<size_t>& off = {}) {
  std::string name = "joined";
  const std::vector<int> same = same_shapes(stages);
  for (size_t i = 0; i < stages.size(); ++i) {
    const Stage& s = stages[i];
    name += "|" + std::string(shaders::variant(s.pass, s.body, s.switches).pass) + "@" +
            std::to_string(s.slot);
    if (s.mask) name += "~" + std::string(masks::shape_switch(*s.mask));
    if (same[i] >= 0) name += "=" + std::to_string(same[i]);
  }
  for (size_t i : off) name += "/off" + std::to_string(i);
  return shaders::made_pass(name, [&] { return joined_text(stages, off); });
}

// The run cut into pieces along the reaches of its masked stages, each piece
// leaving out the stages whose shape is 0 all over it; empty when no stage
// has a reach or the pieces are of too many kinds. Pieces side by side in a
// band that leave out the same stages are one.
std::vector<std::pair<gpu::PixelRect, std::vector<size_t>>> pieces_of(
    const std::deque<Stage>& stages, uint32_t w, uint32_t h) {
  std::vector<uint32_t> xs = {0, w}, ys = {0, h};
  for (const Stage& s : stages)
    if (s.reach) {
      xs.insert(xs.end(), {s.reach->x, s.reach->x + s.reach->width});
      ys.insert(ys.end(), {s.reach->y, s.reach->y + s.reach->height});
    }
  std::vector<std::pair<gpu::PixelRect, std::vector<size_t>>> pieces;
  if (xs.size() == 2) return pieces;
  for (auto* cuts : {&xs, &ys}) {
    std::sort(cuts->begin(), cuts->end());
    cuts->erase(std::unique(cuts->begin(), cuts->end()), cuts->end());
  }
  for (size_t j = 0; j + 1 < ys.size(); ++j)
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      const gpu::PixelRect cell{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
      std::vector<size_t> off;
      for (size_t k = 0; k < stages.size(); ++k) {
        const auto& r = stages[k].reach;
        if (r && (cell.x + cell.width <= r->x || cell.x >= r->x + r->width ||
                  cell.y + cell.height <= r->y || cell.y >= r->y + r->height))
          off.push_back(k);
      }
      if (i > 0 && pieces.back().second == off)
        pieces.back().first.width += cell.width;
      else
        pieces.emplace_back(cell, std::move(off));
    }
  // Each kind of piece is a pipeline of its own: past a few, the run is
  // drawn whole, each stage still mixing only where its shape is above 0.
  std::set<std::vector<size_t>> kinds;
  for (const auto& piece : pieces) kinds.insert(piece.second);
  if (kinds.size() > kMostPieceKinds) pieces.clear();
  return pieces;
}

// Draws the run from source into out and gives the stages' textures back.
void draw_run(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, const GpuTex& out,
              std::deque<Stage>& stages, const std::array<const GpuTex*, 3>& aux) {
  const std::vector<const PassUniforms*> entries = block_of(stages);
  std::vector<float> block(entries.size() * sizeof(PassUniforms) / sizeof(float));
  for (size_t i = 0; i < entries.size(); ++i)
    std::memcpy(block.data() + i * sizeof(PassUniforms) / sizeof(float), entries[i],
                sizeof(PassUniforms));
  const gpu::PixelRect all{0, 0, out.width, out.height};
  std::vector<special::BlockPiece> pieces;
  bool made = true;
  for (const auto& [area, off] : pieces_of(stages, out.width, out.height)) {
    const auto [name, text] = joined_pass(stages, off);
    made = made && e.pipeline(name, text, out.format).ok();
    pieces.push_back({name, text, area});
  }
  if (pieces.empty()) {
    const auto [name, text] = joined_pass(stages);
    made = e.pipeline(name, text, out.format).ok();
    pieces.push_back({name, text, all});
  }
  if (made) {
    const gpu::Buffer buffer = special::uniform_block(e, block);
    special::record_block_pieces(e, encoder, pieces, out, source, aux[0], aux[1], aux[2],
                                 stages[0].u, buffer, all);
  } else {
    // A run that does not compile (the engine has logged why) is drawn one
    // pass a stage, as the sequencer would.
    std::optional<GpuTex> in;  // the stage before's result
    for (size_t i = 0; i < stages.size(); ++i) {
      const Stage& s = stages[i];
      const bool last = i + 1 == stages.size();
      std::optional<GpuTex> made;
      if (!last) made = e.acquire_target(out.width, out.height, kF16);
      const GpuTex& into = last ? out : *made;
      const shaders::Variant v = shaders::variant(s.pass, s.body, s.switches);
      if (s.mask) {
        // The stage's result, then its shape's own mix pass.
        GpuTex result = e.acquire_target(out.width, out.height, kF16);
        e.run_pass(encoder, v.pass, v.text, result, in ? *in : source, s.aux[0], s.aux[1], s.aux[2],
                   s.u);
        const std::string_view switches[] = {masks::shape_switch(*s.mask), "SHAPE_MIX"};
        const auto mix = shaders::variant("mask_shape", shaders::body("mask_shape"), switches);
        e.run_pass(encoder, mix.pass, mix.text, into, in ? *in : source, nullptr, &result, nullptr,
                   *s.mask);
        e.release_target(std::move(result));
      } else {
        e.run_pass(encoder, v.pass, v.text, into, in ? *in : source, s.aux[0], s.aux[1], s.aux[2],
                   s.u);
      }
      if (in) e.release_target(std::move(*in));
      in = std::move(made);
    }
  }
  for (Stage& s : stages)
    if (s.ctx)
      for (GpuTex& t : s.ctx->temps) e.release_target(std::move(t));
  stages.clear();
}

Stage frame_stage(const FramePass& p) {
  Stage s;
  s.pass = p.pass;
  s.body = p.body;
  s.switches = p.switches;
  s.u = p.u;
  return s;
}

bool rest_skipped(std::span<const Edit> edits, size_t from) {
  return std::all_of(edits.begin() + std::ptrdiff_t(from), edits.end(), skipped);
}

GpuTex open_alone(Engine& e, gpu::CommandEncoder& encoder, const OpeningPass& o) {
  // Reading a half-float source of its size by texel, the pass would only
  // copy it: the source is the working picture, given over or lent.
  if (frames_texels(o) && o.source->format == kF16) {
    if (o.taken) return std::move(*o.taken);
    e.lent_source = o.source->texture.identity();
    return o.source->share();
  }
  GpuTex t = e.acquire_target(o.w, o.h, kF16);
  const shaders::Variant v = shaders::variant(o.pass.pass, o.pass.body, o.pass.switches);
  e.run_pass(encoder, v.pass, v.text, t, *o.source, nullptr, nullptr, nullptr, o.pass.u);
  if (o.taken) e.release_target(std::move(*o.taken));
  return t;
}

// The runs over the edits from `source`, or from the opening pass when it is
// given, ending with the closing pass when it is given and the last run can
// take it.
std::optional<GpuTex> run_all(Engine& e, gpu::CommandEncoder& encoder, std::optional<GpuTex> source,
                              const OpeningPass* opening, std::span<const Edit> edits,
                              const RenderInputs& inputs, ClosingPass* closing) {
  const bool can_close = closing && reads_own_pixel_only(closing->pass.body);
  size_t i = 0;
  for (;;) {
    // A run: a leader (the opening pass when it waits) and the tools that
    // may follow it, the skipped edits between them left out.
    std::vector<const Edit*> run;
    for (size_t j = i; j < edits.size() && run.size() < kMostStages; ++j) {
      if (skipped(edits[j])) continue;
      const bool joins =
          run.empty() && !opening
              ? can_lead(edits[j])
              : can_follow(edits[j]) || (run.empty() && follows_opening(e, edits[j], *opening));
      if (!joins) break;
      run.push_back(&edits[j]);
    }
    const size_t after = run.empty() ? i : size_t(run.back() - edits.data()) + 1;
    bool closes = can_close && rest_skipped(edits, after);
    // A masked edit alone is a run too: it mixes itself in.
    const bool mixes =
        std::any_of(run.begin(), run.end(), [](const Edit* e) { return masked(*e); });
    if (run.size() + (opening ? 1 : 0) + (closes ? 1 : 0) + (mixes ? 1 : 0) < 2) {
      if (opening) {
        source = open_alone(e, encoder, *opening);
        opening = nullptr;
        continue;
      }
      if (i == edits.size()) break;
      // Nothing to join: the edit, or the first of the skipped ones, alone.
      // When it is the last that takes part, its chain's last pass may take
      // the closing pass.
      const bool last_one = can_close && !masked(edits[i]) && rest_skipped(edits, i + 1);
      source = run_edit_closing(e, encoder, std::move(*source), edits[i], inputs,
                                last_one ? closing : nullptr);
      if (!source) return std::nullopt;
      ++i;
      continue;
    }
    const uint32_t w = opening ? opening->w : source->width;
    const uint32_t h = opening ? opening->h : source->height;
    // Followers read nothing of the picture: after the opening pass their
    // preparation is given a stand-in of its size.
    GpuTex stand_in;
    stand_in.width = w;
    stand_in.height = h;
    const GpuTex& read = opening ? stand_in : *source;
    std::deque<Stage> stages;
    if (opening) stages.push_back(frame_stage(opening->pass));
    std::array<const GpuTex*, 3> aux{};
    const Edit* last = nullptr;
    for (const Edit* edit : run) {
      const shaders::tools::ToolPass pass = shaders::tools::shader_for_tool(edit->tool);
      Stage& s = stages.emplace_back();
      s.ctx.emplace(e, encoder, read, *edit, inputs,
                    uniforms::pack_tool_uniforms(edit->tool, edit->params, w, h));
      EditContext& ctx = *s.ctx;
      // Following the opening, it keeps its slots as a leader would.
      const bool after_opening = opening && stages.size() == 2 && !can_follow(*edit);
      if (after_opening) {
        if (frames_texels(*opening) && inputs::prepares_from_picture(e, *edit, w, h))
          ctx.picture = opening->source;
        else
          ctx.moments = &ctx.keep(framed_luma4(e, encoder, *opening));
      }
      if (const roads::Prepare prepare = roads::road_for(edit->tool).prepare) prepare(ctx);
      if (stages.size() == 1 || after_opening) {
        aux = ctx.aux;  // the leader keeps its slots
      } else if (ctx.aux[0]) {
        // A follower's aux1 takes a free slot; without one it leads the
        // next run, prepared again there.
        const auto free = std::find(aux.begin(), aux.end(), nullptr);
        if (free == aux.end()) {
          for (GpuTex& t : ctx.temps) e.release_target(std::move(t));
          stages.pop_back();
          closes = false;
          break;
        }
        *free = ctx.aux[0];
        s.slot = int(free - aux.begin());
      }
      ctx.u.flags[2] = ctx.aux[0] ? 1.0f : 0.0f;
      ctx.u.flags[3] = ctx.aux[1] ? 1.0f : 0.0f;
      ctx.u.flags[1] = ctx.aux[2] ? 1.0f : 0.0f;
      s.pass = pass.pass;
      s.body = pass.body;
      s.switches = shaders::tools::pass_switches(edit->tool, ctx.u);
      s.u = ctx.u;
      s.aux = ctx.aux;
      if (masked(*edit)) {
        s.mask = masks::lone_shape(*edit);
        s.mask->size = size_of(float(w), float(h));
        s.reach = masks::radial_reach(*edit, w, h);
      }
      last = edit;
    }
    if (closes) stages.push_back(frame_stage(closing->pass));
    // A leader left alone (its followers had no free slot) is drawn alone.
    GpuTex out = closes ? closing->target() : e.acquire_target(w, h, kF16);
    draw_run(e, encoder, opening ? *opening->source : *source, out, stages, aux);
    if (opening) {
      if (opening->taken) e.release_target(std::move(*opening->taken));
      opening = nullptr;
    } else {
      e.release_target(std::move(*source));
    }
    if (closes) {
      closing->drawn = std::move(out);
      return std::nullopt;
    }
    source = std::move(out);
    if (last) i = size_t(last - edits.data()) + 1;
  }
  return source;
}

// A chain's last pass may lead the closing pass when its body binds no
// uniform block of its own, writes every pixel and reads no more textures
// than it is given.
bool can_lead_closing(std::string_view text, size_t aux) {
  return text.find("vec4 fs_main(VsOut v)") != text.npos && text.find("discard") == text.npos &&
         text.find("std140") == text.npos && text.find("joined") == text.npos &&
         (aux > 3 || text.find("t_aux4") == text.npos);
}

// The bindings of a joined pass: its uniforms, source and aux textures, and
// the stages' block.
gpu::BindGroup joined_group(Engine& e, std::string_view name, const GpuTex& source,
                            std::span<const GpuTex* const> aux, const PassUniforms& u,
                            const gpu::Buffer& block) {
  if (aux.size() > 3) return many_group(e, name, source, aux, u, block);
  const auto at = [&](size_t i) { return i < aux.size() ? aux[i] : nullptr; };
  return special::pass_group(e, name, source, at(0), at(1), at(2), u, &block);
}

}  // namespace

bool draw_closing(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                  std::string_view pass, std::string_view text, const GpuTex& source,
                  std::span<const GpuTex* const> aux, const PassUniforms& u) {
  if (!closing || !can_lead_closing(text, aux.size())) return false;
  GpuTex out = closing->target();
  const special::ScissorPiece whole{pass, text, {0, 0, out.width, out.height}};
  return draw_closing_pieces(e, encoder, closing, {&whole, 1}, source, aux, u, &out);
}

bool draw_closing(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                  std::string_view pass, std::string_view text, const GpuTex& source,
                  const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                  const PassUniforms& u) {
  const GpuTex* aux[] = {aux1, aux2, aux3};
  return draw_closing(e, encoder, closing, pass, text, source, aux, u);
}

bool draw_closing_pieces(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                         std::span<const special::ScissorPiece> pieces, const GpuTex& source,
                         std::span<const GpuTex* const> aux, const PassUniforms& u,
                         GpuTex* target) {
  if (!closing || pieces.empty() || aux.size() > kMostAux) return false;
  for (const special::ScissorPiece& piece : pieces)
    if (!can_lead_closing(piece.body, aux.size())) return false;
  GpuTex out = target ? std::move(*target) : closing->target();
  // Each piece's body leads a run of its own ending with the closing pass.
  std::vector<special::BlockPiece> joined;
  bool made = true;
  for (const special::ScissorPiece& piece : pieces) {
    std::deque<Stage> stages(1);
    stages[0].pass = piece.name;
    stages[0].body = piece.body;
    stages.push_back(frame_stage(closing->pass));
    const auto [name, text] = joined_pass(stages);
    made = made && e.pipeline(name, text, out.format).ok();
    joined.push_back({name, text, piece.area});
  }
  const gpu::PixelRect all{0, 0, out.width, out.height};
  if (made) {
    gpu::RenderPass pass = encoder.begin_render_pass(
        {std::string(joined[0].name), &out.view, {0, 0, 0, 0}, true, all});
    // A block and bind group for each set of uniforms, kept until the pass ends.
    std::deque<gpu::Buffer> blocks;
    std::deque<gpu::BindGroup> groups;
    const PassUniforms* bound = nullptr;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].area.width == 0 || pieces[i].area.height == 0) continue;
      const PassUniforms* want = pieces[i].u ? pieces[i].u : &u;
      if (want != bound) {
        std::vector<float> block(2 * sizeof(PassUniforms) / sizeof(float));
        std::memcpy(block.data(), want, sizeof(PassUniforms));
        std::memcpy(block.data() + sizeof(PassUniforms) / sizeof(float), &closing->pass.u,
                    sizeof(PassUniforms));
        blocks.push_back(special::uniform_block(e, block));
        groups.push_back(joined_group(e, joined[i].name, source, aux, *want, blocks.back()));
        pass.set_bind_group(0, groups.back());
        bound = want;
      }
      pass.set_pipeline(**e.pipeline(joined[i].name, joined[i].body, out.format));
      pass.set_scissor_rect(pieces[i].area);
      pass.draw(3, 1);
    }
    pass.end();
  } else {
    // Runs that do not compile (the engine has logged why) are drawn apart.
    GpuTex last = e.acquire_target(out.width, out.height, kF16);
    for (const special::ScissorPiece& piece : pieces)
      record_pass_of(e, encoder, piece.name, piece.body, last, source, aux, piece.u ? *piece.u : u,
                     piece.area);
    const FramePass& c = closing->pass;
    const shaders::Variant v = shaders::variant(c.pass, c.body, c.switches);
    e.run_pass(encoder, v.pass, v.text, out, last, nullptr, nullptr, nullptr, c.u);
    e.release_target(std::move(last));
  }
  closing->drawn = std::move(out);
  return true;
}

bool draw_closing_pieces(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                         std::span<const special::ScissorPiece> pieces, const GpuTex& source,
                         const GpuTex* aux1, const GpuTex* aux2, const GpuTex* aux3,
                         const PassUniforms& u, GpuTex* target) {
  const GpuTex* aux[] = {aux1, aux2, aux3};
  return draw_closing_pieces(e, encoder, closing, pieces, source, aux, u, target);
}

bool draw_closing_draws(Engine& e, gpu::CommandEncoder& encoder, ClosingPass* closing,
                        const GpuTex& source, std::span<const special::LocalTurns::Draw> draws) {
  if (!closing || draws.empty()) return false;
  for (const special::LocalTurns::Draw& d : draws)
    if (!can_lead_closing(d.body, 3)) return false;
  GpuTex out = closing->target();
  const FramePass& c = closing->pass;
  const shaders::Variant alone = shaders::variant(c.pass, c.body, c.switches);
  bool made = e.pipeline(alone.pass, alone.text, out.format).ok();
  std::vector<shaders::Variant> joined;
  for (const special::LocalTurns::Draw& d : draws) {
    std::deque<Stage> stages(1);
    stages[0].pass = d.name;
    stages[0].body = d.body;
    stages.push_back(frame_stage(c));
    joined.push_back(joined_pass(stages));
    made = made && e.pipeline(joined.back().pass, joined.back().text, out.format).ok();
  }
  if (!made) {
    // Runs that do not compile (the engine has logged why) are drawn apart.
    GpuTex last = special::draw_apart_together(e, encoder, source, draws);
    e.run_pass(encoder, alone.pass, alone.text, out, last, nullptr, nullptr, nullptr, c.u);
    e.release_target(std::move(last));
    closing->drawn = std::move(out);
    return true;
  }
  std::vector<gpu::PixelRect> areas;
  for (const special::LocalTurns::Draw& d : draws) areas.push_back(d.area);
  gpu::RenderPass pass = encoder.begin_render_pass({std::string(joined[0].pass),
                                                    &out.view,
                                                    {0, 0, 0, 0},
                                                    true,
                                                    gpu::PixelRect{0, 0, out.width, out.height}});
  std::deque<gpu::Buffer> blocks;
  std::deque<gpu::BindGroup> groups;
  for (size_t i = 0; i < draws.size(); ++i) {
    const special::LocalTurns::Draw& d = draws[i];
    if (d.area.width == 0 || d.area.height == 0) continue;
    std::vector<float> block(2 * sizeof(PassUniforms) / sizeof(float));
    std::memcpy(block.data(), &d.u, sizeof(PassUniforms));
    std::memcpy(block.data() + sizeof(PassUniforms) / sizeof(float), &c.u, sizeof(PassUniforms));
    blocks.push_back(special::uniform_block(e, block));
    groups.push_back(special::pass_group(e, joined[i].pass, source, d.aux1, d.aux2, nullptr, d.u,
                                         &blocks.back()));
    pass.set_bind_group(0, groups.back());
    pass.set_pipeline(**e.pipeline(joined[i].pass, joined[i].text, out.format));
    pass.set_scissor_rect(d.area);
    pass.draw(3, 1);
  }
  // Beside the draws the closing pass reads the source itself.
  groups.push_back(
      special::pass_group(e, alone.pass, source, nullptr, nullptr, nullptr, c.u, nullptr));
  pass.set_bind_group(0, groups.back());
  pass.set_pipeline(**e.pipeline(alone.pass, alone.text, out.format));
  for (const gpu::PixelRect& r : special::outside(areas, out.width, out.height)) {
    pass.set_scissor_rect(r);
    pass.draw(3, 1);
  }
  pass.end();
  closing->drawn = std::move(out);
  return true;
}

GpuTex run_edits(Engine& e, gpu::CommandEncoder& encoder, GpuTex source,
                 std::span<const Edit> edits, const RenderInputs& inputs) {
  return *run_all(e, encoder, std::move(source), nullptr, edits, inputs, nullptr);
}

std::optional<GpuTex> run_edits_between(Engine& e, gpu::CommandEncoder& encoder,
                                        const OpeningPass& opening, std::span<const Edit> edits,
                                        const RenderInputs& inputs, ClosingPass* closing) {
  return run_all(e, encoder, std::nullopt, &opening, edits, inputs, closing);
}

}  // namespace quenlory
