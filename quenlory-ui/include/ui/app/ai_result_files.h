// The names of the window's AI result pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quenlory::ai_run {

// "{photo id}-{tool}-{milliseconds}.png".
std::string result_name(int64_t photo_id, std::string_view tool, int64_t ms);

}  // namespace quenlory::ai_run
