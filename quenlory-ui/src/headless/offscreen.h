// The current GUI frame drawn into an off-screen target of a headless
// engine's device and read back as top-down RGBA rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "contract/result.h"
#include "gpu/device.h"

namespace quenlory::headless {

// The GUI context and its renderer for the length of one capture.
struct GuiSession {
  ImGuiContext* ctx = ImGui::CreateContext();
  bool renderer = false;
  ~GuiSession();
  // Display size, no ini file, the OpenGL 3 renderer.
  Result<void, std::string> start(uint32_t width, uint32_t height);
};

// Draws ImGui's last rendered frame and reads it back.
Result<std::vector<uint8_t>, std::string> draw_offscreen(gpu::Device& device, gpu::Queue& queue,
                                                         uint32_t width, uint32_t height);

}  // namespace quenlory::headless
