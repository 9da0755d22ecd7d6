// Description embeddings: photos and typed descriptions mapped into one
// embedding space by contrastive image and text encoders, and the text
// tokenizer of the text encoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/runtime.h"
#include "ai/sessions.h"

namespace quenlory::ai::vision {

inline constexpr size_t kTokens = 77;
inline constexpr int64_t kStartId = 49406;
inline constexpr int64_t kEndId = 49407;

// The start id, up to 75 content ids, the end id, zeros.
std::array<int64_t, kTokens> tokenize_clip(std::string_view prompt,
                                           std::optional<std::string_view> tokenizer);
// Unit-length embedding of a picture by an open "clip-vision.onnx" session.
AiResult<std::vector<float>> clip_embed_image(const sessions::Session& session,
                                              const LinearImage& picture);

}  // namespace quenlory::ai::vision
