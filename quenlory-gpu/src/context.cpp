// The EGL context's lifetime and the GL state kept beside it.
#include "context.h"

#include <spdlog/spdlog.h>

#include <limits>

namespace quenlory::gpu::detail {

bool Context::make_current() const {
  if (eglGetCurrentContext() == context) return true;
  if (eglMakeCurrent(display, draw, read, context) == EGL_TRUE) return true;
  spdlog::error("gpu: device '{}' is in use on another thread", label);
  return false;
}

void Context::init_state() {
  glGenVertexArrays(1, &vao);
  glGenFramebuffers(1, &draw_fbo);
  glGenFramebuffers(1, &read_fbo);
  GLint max_tex = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
  limits.max_texture_dimension_1d = static_cast<uint32_t>(max_tex);
  limits.max_texture_dimension_2d = static_cast<uint32_t>(max_tex);
  // GL has no single buffer-size limit; 2 GiB is what every driver we use takes.
  limits.max_buffer_size = uint64_t{1} << 31;
  if (const GLubyte* r = glGetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(r);
  install_debug_output();
}

Context::~Context() {
  if (context == EGL_NO_CONTEXT) return;
  // Never touch GL through another thread's context: names would hit its objects.
  if (make_current()) {
    glFinish();
    glDeleteFramebuffers(1, &read_fbo);
    glDeleteFramebuffers(1, &draw_fbo);
    glDeleteVertexArrays(1, &vao);
  }
  if (owned) {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
  }
}

}  // namespace quenlory::gpu::detail
