// The window runner: a GLFW window whose OpenGL context is made through EGL,
// the GPU engine on that context and QuenloryApp driven once per frame.
#pragma once

#include <string>

#include "app/launch_options.h"
#include "contract/result.h"

namespace quenlory {

inline constexpr const char* kWindowTitle = "Quenlory Vesmire";

// Runs until the window closes (or the process is asked to end); the error
// text of a failed start or of a failed windowed screenshot otherwise.
Result<void, std::string> run_window(LaunchOptions options);

}  // namespace quenlory
