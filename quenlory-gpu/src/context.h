// One EGL context with the GL state the layer keeps beside it (the empty
// vertex array and the framebuffers passes draw through).
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/types.h"

namespace quenlory::gpu::detail {

struct BufferObject;

struct Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface draw = EGL_NO_SURFACE;
  EGLSurface read = EGL_NO_SURFACE;
  bool owned = false;  // made by us, destroyed with us
  GLuint vao = 0;
  GLuint draw_fbo = 0;
  GLuint read_fbo = 0;
  Limits limits;
  std::string label;
  std::string renderer;
  DeviceStats stats;
  std::vector<std::weak_ptr<BufferObject>> pending_maps;  // run by Device::poll
  // Texture units a pass has bound; cleared when the pass ends, so that a
  // texture deleted later is not kept alive by a binding.
  size_t bound_units = 0;
  // Colour attachments beyond the first that the open pass drew into.
  size_t more_attachments = 0;

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  // Makes this context current on the calling thread when it is not; false
  // when it cannot be (it is current on another thread).
  bool make_current() const;
  // Creates the vertex array and framebuffers, reads the limits, installs
  // the debug callback in debug builds. The context must be current.
  void init_state();
};

// Installs GL debug output through the logger (debug builds only).
void install_debug_output();

}  // namespace quenlory::gpu::detail
