// The pieces of AiRuntime::run_result_at that its callers and tests share:
// the display round trip, size matching and the sharpen decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "ai/deblur.h"
#include "ai/runtime.h"
#include "codecs/linear_image.h"
#include "contract/json.h"

namespace quenlory::ai::result_run {

inline constexpr const char* kNoShake =
    "No camera shake was found, so the photo stays as it is. To sharpen it anyway, choose Blur: "
    "Soft focus and start with Amount 30.";
inline constexpr const char* kPaintFirst = "Paint over what to erase first.";

// The picture through 8-bit display encoding and back.
LinearImage reencode(const LinearImage& picture);
// A copy shrunk to the target's larger side when the sizes differ.
LinearImage matched(const LinearImage& picture, const LinearImage& target);

// The erase mask's size: the picture's, shrunk to a longer side of 4096.
std::pair<uint32_t, uint32_t> erase_mask_size(uint32_t width, uint32_t height);

// A measured shake the classic repair can use: length >= 2, confidence >= 0.18.
bool classic_shake(const deblur::Shake& shake);
// "aisharpen" after the measurement, on the capped picture.
AiResult<void> sharpen_with(const AiRuntime& ai, const JsonObject& params,
                            const LinearImage& capped, const deblur::Shake& shake,
                            const std::filesystem::path& out);

}  // namespace quenlory::ai::result_run
