// Instance, adapter and device requests: finds an EGL display (surfaceless on
// Mesa, else the default one) and makes an OpenGL 4.3 core context on it.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "context.h"
#include "gpu/device.h"
#include "gpu/switches.h"

namespace quenlory::gpu {

namespace {

// Opens EGL contexts and wraps each in a detail::Context that the Adapter and Device handles
// share. An adapter request opens a display and a context, and a device request then checks limits
// and hands on that same context rather than making another. Device::create_shared adds a second
// context that shares GL objects with the first, while Device::wrap_current borrows the one the
// caller already has current. Each route makes its context current before init_state, which issues
// GL calls.
EGLDisplay find_display() {
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless") &&
      epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) {
    EGLDisplay d =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY) return d;
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// An OpenGL 4.3 core context on the display, sharing objects with `share`.
EGLContext create_gl_context(EGLDisplay display, EGLContext share) {
  // The bound API is per-thread EGL state and eglCreateContext reads it; without this call EGL
  // would default to OpenGL ES.
  if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
  EGLConfig config = EGL_NO_CONFIG_KHR;
  // With this extension a context needs no config; otherwise one that can render OpenGL has to be
  // chosen.
  if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    // eglChooseConfig can succeed with no match, so the count is checked as well.
    if (!eglChooseConfig(display, want, &config, 1, &n) || n < 1) return EGL_NO_CONTEXT;
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            4,
                            EGL_CONTEXT_MINOR_VERSION,
                            3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
#ifndef NDEBUG
                            EGL_CONTEXT_OPENGL_DEBUG,
                            EGL_TRUE,
#endif
                            EGL_NONE};
  return eglCreateContext(display, config, share, attribs);
}

std::shared_ptr<detail::Context> open_context() {
  EGLDisplay display = find_display();
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return nullptr;
  // The context is made current with EGL_NO_SURFACE below, which EGL permits only with this
  // extension.
  if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) return nullptr;
  if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;

  EGLContext context = create_gl_context(display, EGL_NO_CONTEXT);
  if (context == EGL_NO_CONTEXT) return nullptr;
  auto ctx = std::make_shared<detail::Context>();
  ctx->display = display;
  ctx->context = context;
  // Set before eglMakeCurrent, so that if it fails, dropping ctx destroys the EGL context too.
  ctx->owned = true;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return nullptr;
  ctx->init_state();
  return ctx;
}

// For example "limit 'max_buffer_size' value 4294967296 is above the adapter's 2147483648".
std::string limit_error(const char* name, uint64_t wanted, uint64_t allowed) {
  return std::string("limit '") + name + "' value " + std::to_string(wanted) +
         " is above the adapter's " + std::to_string(allowed);
}

}  // namespace

Request<std::optional<Adapter>> Instance::request_adapter(const AdapterOptions&) const {
  std::optional<Adapter> adapter;
  if (!switches::no_adapter()) {
    if (auto ctx = open_context()) {
      adapter.emplace();
      adapter->ctx_ = std::move(ctx);
    } else {
      spdlog::debug("gpu: no EGL display with an OpenGL 4.3 core surfaceless context");
    }
  }
  // The outer optional is filled even when no adapter was found; the empty inner one carries that
  // outcome.
  return Request<std::optional<Adapter>>(
      [a = std::move(adapter)]() mutable { return std::optional<std::optional<Adapter>>(a); });
}

const Limits& Adapter::limits() const { return ctx_->limits; }
const std::string& Adapter::renderer() const { return ctx_->renderer; }

// Checks the 2D size, the 1D size and then the buffer size, reporting only the first limit that is
// too high. The work is done here, before the Request is built, so the GL limits are settled when
// this returns.
Request<GpuResult<Device>> Adapter::request_device(const DeviceDescriptor& desc) {
  const Limits& have = ctx_->limits;
  const Limits& want = desc.required_limits;
  std::optional<GpuResult<Device>> out;
  if (want.max_texture_dimension_2d > have.max_texture_dimension_2d) {
    out.emplace(err(GpuError{limit_error("max_texture_dimension_2d", want.max_texture_dimension_2d,
                                         have.max_texture_dimension_2d)}));
  } else if (want.max_texture_dimension_1d > have.max_texture_dimension_1d) {
    out.emplace(err(GpuError{limit_error("max_texture_dimension_1d", want.max_texture_dimension_1d,
                                         have.max_texture_dimension_1d)}));
  } else if (want.max_buffer_size > have.max_buffer_size) {
    out.emplace(
        err(GpuError{limit_error("max_buffer_size", want.max_buffer_size, have.max_buffer_size)}));
  } else {
    // A required limit of 0 means no demand and keeps the adapter's value; a nonzero one replaces
    // it, even when lower.
    Limits granted = have;
    if (want.max_texture_dimension_2d)
      granted.max_texture_dimension_2d = want.max_texture_dimension_2d;
    if (want.max_texture_dimension_1d)
      granted.max_texture_dimension_1d = want.max_texture_dimension_1d;
    if (want.max_buffer_size) granted.max_buffer_size = want.max_buffer_size;
    // Applied after the checks, so the cap lowers the grant instead of failing the request: 8192
    // wanted with a cap of 4096 gives 4096, while 2048 stays 2048. A cap of 0 means none.
    if (uint32_t cap = switches::max_texture_dimension()) {
      granted.max_texture_dimension_1d = std::min(granted.max_texture_dimension_1d, cap);
      granted.max_texture_dimension_2d = std::min(granted.max_texture_dimension_2d, cap);
    }
    // Adapter and device share this context, so Adapter::limits() also reports the granted values
    // from here on.
    ctx_->limits = granted;
    ctx_->label = desc.label;
    Device device;
    device.ctx_ = ctx_;
    out.emplace(std::move(device));
  }
  return Request<GpuResult<Device>>([o = std::move(out)]() mutable { return std::move(o); });
}

// Makes a context in the share group of this device's, for use on another thread. Textures and
// buffers are visible to both, but vertex arrays and framebuffers are not shared by GL, so
// init_state creates a separate set.
GpuResult<Device> Device::create_shared(const std::string& label) const {
  EGLContext context = create_gl_context(ctx_->display, ctx_->context);
  if (context == EGL_NO_CONTEXT) return err(GpuError{"no context sharing with the device's"});
  auto ctx = std::make_shared<detail::Context>();
  ctx->display = ctx_->display;
  ctx->context = context;
  ctx->owned = true;
  ctx->label = label;
  // Set up on this thread, then give the thread its own context back.
  EGLDisplay was_display = eglGetCurrentDisplay();
  EGLContext was = eglGetCurrentContext();
  EGLSurface was_draw = eglGetCurrentSurface(EGL_DRAW), was_read = eglGetCurrentSurface(EGL_READ);
  if (!eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    return err(GpuError{"the shared context cannot be made current"});
  ctx->init_state();
  // Must follow init_state, which fills in the driver's own maximums; this device's granted limits
  // replace them.
  ctx->limits = ctx_->limits;
  glFinish();
  // A context can be current on only one thread at a time, so the new one must be released here
  // before another thread can take it.
  if (was != EGL_NO_CONTEXT)
    eglMakeCurrent(was_display, was_draw, was_read, was);
  else
    eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  Device device;
  device.ctx_ = std::move(ctx);
  return device;
}

// Borrows the caller's context: owned stays false, so ~Context deletes the vertex array and
// framebuffers made here but leaves the EGL context alive. The surfaces are recorded because
// make_current has to bind the same ones again.
GpuResult<Device> Device::wrap_current(const std::string& label) {
  EGLContext context = eglGetCurrentContext();
  if (context == EGL_NO_CONTEXT) return err(GpuError{"no current EGL context"});

  auto ctx = std::make_shared<detail::Context>();
  ctx->display = eglGetCurrentDisplay();
  ctx->context = context;
  ctx->draw = eglGetCurrentSurface(EGL_DRAW);
  ctx->read = eglGetCurrentSurface(EGL_READ);
  ctx->owned = false;
  ctx->label = label;
  ctx->init_state();
  // No device request runs on this route, so the cap is applied here, after init_state has filled
  // in the limits.
  if (uint32_t cap = switches::max_texture_dimension()) {
    ctx->limits.max_texture_dimension_1d = std::min(ctx->limits.max_texture_dimension_1d, cap);
    ctx->limits.max_texture_dimension_2d = std::min(ctx->limits.max_texture_dimension_2d, cap);
  }
  Device device;
  device.ctx_ = std::move(ctx);
  return device;
}

}  // namespace quenlory::gpu
