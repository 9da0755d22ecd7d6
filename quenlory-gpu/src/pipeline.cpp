// Render pipelines: one shader module compiled as both stages, with a small
// main() per stage that maps WebGPU's clip space and pixel positions onto GL
// (texel row 0 is the top of a picture, as uploads and read-backs have it).
#include <string>

#include "gpu/device.h"
#include "objects.h"

namespace quenlory::gpu {

namespace {

constexpr const char* kVersion = "#version 430 core\n";

// Derivatives exist only in fragment shaders; the vertex stage never runs
// fragment entries, so these stand-ins only keep the text compiling.
constexpr const char* kVertexHead =
    "#define QUENLORY_VERTEX 1\n"
    "#define dFdx(x) ((x) * 0.0)\n"
    "#define dFdy(x) ((x) * 0.0)\n"
    "#define fwidth(x) ((x) * 0.0)\n";
constexpr const char* kFragmentHead = "#define QUENLORY_FRAGMENT 1\n";

// A module that defines QUENLORY_VERTEX_EXTRA names a function the vertex
// stage calls as well, to hand values that are the same for every pixel to
// the fragments once (as flat outputs) instead of working them out per pixel.
std::string vertex_main(const std::string& entry) {
  return "\nout vec2 quenlory_uv;\n"
         "void main() {\n"
         "  VsOut o = " +
         entry +
         "(uint(gl_VertexID));\n"
         "#ifdef QUENLORY_VERTEX_EXTRA\n"
         "  QUENLORY_VERTEX_EXTRA();\n"
         "#endif\n"
         "  quenlory_uv = o.uv;\n"
         "  gl_Position = vec4(o.pos.x, -o.pos.y, o.pos.z, o.pos.w);\n"
         "}\n";
}

std::string fragment_main(const std::string& entry, uint32_t targets) {
  if (targets > 1) {
    const std::string n = std::to_string(targets);
    std::string text = "\nin vec2 quenlory_uv;\n";
    for (uint32_t i = 0; i < targets; ++i)
      text += "layout(location = " + std::to_string(i) + ") out vec4 quenlory_colour" +
              std::to_string(i) + ";\n";
    text += "void main() {\n  VsOut v;\n  v.pos = gl_FragCoord;\n  v.uv = quenlory_uv;\n  vec4 c[" +
            n + "];\n  " + entry + "(v, c);\n";
    for (uint32_t i = 0; i < targets; ++i)
      text += "  quenlory_colour" + std::to_string(i) + " = c[" + std::to_string(i) + "];\n";
    return text + "}\n";
  }
  return "\nin vec2 quenlory_uv;\n"
         "layout(location = 0) out vec4 quenlory_colour;\n"
         "void main() {\n"
         "  VsOut v;\n"
         "  v.pos = gl_FragCoord;\n"
         "  v.uv = quenlory_uv;\n"
         "  quenlory_colour = " +
         entry +
         "(v);\n"
         "}\n";
}

// The info log of a shader or program, without trailing line feeds.
template <typename GetIv, typename GetLog>
std::string info_log(GLuint name, GetIv get_iv, GetLog get_log) {
  GLint n = 0;
  get_iv(name, GL_INFO_LOG_LENGTH, &n);
  std::string log(size_t(std::max(n, 1)), '\0');
  get_log(name, n, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// Compiles one stage; 0 and the log on failure.
GLuint compile(GLenum stage, const std::string& text, std::string* log) {
  GLuint s = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    *log = info_log(s, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

GpuResult<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDescriptor& d) const {
  ctx_->make_current();
  const std::string& code = d.module->code;
  std::string vs =
      std::string(kVersion) + kVertexHead + "#line 1\n" + code + vertex_main(d.vertex_entry);
  std::string fs = std::string(kVersion) + kFragmentHead + "#line 1\n" + code +
                   fragment_main(d.fragment_entry, d.colour_targets);
  std::string log;
  auto fail = [&](const char* what) {
    return err(GpuError{d.label + ": GLSL 4.30 " + what + " failed: " + log});
  };
  // The fragment stage first: errors in a pass body are reported there.
  GLuint f = compile(GL_FRAGMENT_SHADER, fs, &log);
  if (!f) return fail("fragment shader compile");
  GLuint v = compile(GL_VERTEX_SHADER, vs, &log);
  if (!v) {
    glDeleteShader(f);
    return fail("vertex shader compile");
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDetachShader(p, v);
  glDetachShader(p, f);
  glDeleteShader(v);
  glDeleteShader(f);
  auto obj = std::make_shared<detail::PipelineObject>();
  obj->program = detail::UniqueGl<detail::DeleteProgram>(ctx_, p);
  obj->target = d.target;
  GLint linked = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &linked);
  if (!linked) {
    log = info_log(p, glGetProgramiv, glGetProgramInfoLog);
    return fail("link");
  }
  if (!d.label.empty()) glObjectLabel(GL_PROGRAM, p, GLsizei(d.label.size()), d.label.data());
  ++ctx_->stats.pipelines_created;
  RenderPipeline pipeline;
  pipeline.obj_ = std::move(obj);
  return pipeline;
}

}  // namespace quenlory::gpu
