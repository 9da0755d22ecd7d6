// GL debug output routed to the leveled logger; installed in debug builds.
#include <spdlog/spdlog.h>

#include "context.h"

namespace quenlory::gpu::detail {

#ifndef NDEBUG
namespace {
// Debug builds pass GL messages to a callback that picks the log level: errors and high severity
// as error, medium as warning, the rest as debug. In release builds install_debug_output does
// nothing.
void GLAPIENTRY on_debug_message(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                 const GLchar* message, const void*) {
  std::string_view text(message, length < 0 ? std::strlen(message) : size_t(length));
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
    spdlog::error("gl {}: {}", id, text);
  else if (severity == GL_DEBUG_SEVERITY_MEDIUM)
    spdlog::warn("gl {}: {}", id, text);
  else
    spdlog::debug("gl {}: {}", id, text);
}
}  // namespace
#endif

void install_debug_output() {
#ifndef NDEBUG
  glEnable(GL_DEBUG_OUTPUT);
  // Runs the callback inside the GL call that raised the message, so a breakpoint shows the
  // caller.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(on_debug_message, nullptr);
#endif
}

}  // namespace quenlory::gpu::detail
