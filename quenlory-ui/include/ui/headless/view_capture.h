// One view of the interface drawn alone without a window and saved as a
// picture, for checking a dialog's pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contract/result.h"
#include "ui/kit/palette.h"

namespace quenlory::headless {

// Runs `frames` frames of `draw` in the themed GUI (fonts installed, the
// dark or light look), then writes the last one as a picture.
Result<void, std::string> capture_view(uint32_t width, uint32_t height, bool dark, int frames,
                                       const std::function<void(const Palette&)>& draw,
                                       const std::string& path);

}  // namespace quenlory::headless
