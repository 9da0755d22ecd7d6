// The merges as the command line runs them: the mode word and each mode's
// fixed options.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/merge.h"

namespace quenlory {

enum class MergeMode { Hdr, Panorama, Focus };

inline constexpr std::string_view kMergeUsage = "usage: cli merge hdr|pano|focus <out> <files...>";
// Longest edge the command decodes its inputs at.
inline constexpr uint32_t kMergeCommandEdge = 2000;

// "hdr", "pano" or "focus"; any other word is refused.
std::optional<MergeMode> parse_merge_mode(std::string_view word);

// HDR: aligned, deghost 0.42 EV; panorama: Auto projection, auto crop only;
// focus: radius 2, halo suppression 50, contrast weight 70, aligned.
MergeOutcome run_merge(MergeMode mode, const std::vector<LinearImage>& frames);

// Decodes the files in order at the command's edge and runs the mode's merge.
// Fails with the first decode error's text or the merge error's text.
Result<MergeResult, std::string> merge_files(MergeMode mode,
                                             const std::vector<std::filesystem::path>& files);

}  // namespace quenlory
