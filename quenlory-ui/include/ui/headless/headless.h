// The whole interface rendered once without a window and saved as a picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contract/result.h"
#include "ui/app/launch_options.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::headless {

// Runs frames until the screen settles, then draws the last one off-screen
// at width x height and writes it in the format of the path's extension.
// `prepare`, when given, changes the application once it is built (tests).
Result<void, std::string> capture_screenshot(LaunchOptions options, const std::string& path,
                                             uint32_t width, uint32_t height,
                                             const std::function<void(QuenloryApp&)>& prepare = {});
// The same with `each_frame` run on the application before every frame, for
// tests that drive a screen's workers until they answer.
Result<void, std::string> capture_frames(
    LaunchOptions options, const std::string& path, uint32_t width, uint32_t height,
    const std::function<void(QuenloryApp&, int frame)>& each_frame);

// Bytes of one read-back row: width x 4 rounded up to the copy alignment.
uint32_t padded_row_bytes(uint32_t width);

}  // namespace quenlory::headless
