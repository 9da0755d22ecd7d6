// What every merge has in common: the decode budget of its inputs, its result,
// its one error type with the user-facing texts, and the HDR merge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/linear_image.h"
#include "contract/result.h"

namespace quenlory {

struct MergeResult {
  LinearImage image;
  std::string report;  // one line for the user
  float seconds = 0;   // elapsed time as the merge measured it
};

struct MergeError {
  enum class Kind { TooFewPhotos, SizeMismatch, NoOverlap };
  Kind kind = Kind::TooFewPhotos;
  uint32_t first = 0;  // NoOverlap: 1-based frame positions
  uint32_t second = 0;

  static MergeError too_few_photos() { return {Kind::TooFewPhotos, 0, 0}; }
  static MergeError size_mismatch() { return {Kind::SizeMismatch, 0, 0}; }
  static MergeError no_overlap(uint32_t a, uint32_t b) { return {Kind::NoOverlap, a, b}; }
  bool operator==(const MergeError&) const = default;
};

using MergeOutcome = Result<MergeResult, MergeError>;

// The text shown to the user for a merge failure.
std::string merge_error_text(const MergeError& e);

// Longest edge each of `frame_count` sources of at most width x height may be
// decoded at so that all of them fit the merge's pixel budget; none: full size.
std::optional<uint32_t> decode_edge(size_t frame_count, uint32_t width, uint32_t height);

// HDR merge of an exposure bracket into the exposure of its median frame.
// deghost_ev <= 0 turns ghost rejection off.
MergeOutcome merge_hdr_opts(const std::vector<LinearImage>& frames, bool align, float deghost_ev);

}  // namespace quenlory
