// Focus stacking: per-pixel choice of the sharpest frame, a smoothed index
// map, and a blend of the frames around the chosen index.
#pragma once

#include <cstddef>
#include <vector>

#include "merge/align.h"
#include "merge/merge.h"

namespace quenlory {

// Mean of the 2q + 1 values around each position, edges repeated; rows first,
// then columns. Cost independent of q.
std::vector<float> box_mean(const std::vector<float>& map, uint32_t width, uint32_t height,
                            uint32_t q);

namespace focus {

struct FocusOpts {
  size_t radius = 2;               // blend radius in pixels, 1..64 (0 counts as 1)
  float halo_suppression = 50.0f;  // percent: the more, the less the index map is smoothed
  float contrast_weight = 70.0f;   // percent: the more, the narrower the mix of frames
  bool align = true;
};

// One transform per frame, mapping frame-0 positions to that frame's.
std::vector<Similarity> chain_similarities(const std::vector<LinearImage>& frames);
std::vector<float> sharpness_map(const LinearImage& frame, uint32_t width, uint32_t height,
                                 uint32_t radius);
std::vector<float> sharpest_frame(const std::vector<std::vector<float>>& maps);
std::vector<float> blend_pixels(const std::vector<AlignedFrame>& frames,
                                const std::vector<float>& index, float contrast_weight);

MergeOutcome merge_focus_opts(const std::vector<LinearImage>& frames, const FocusOpts& options);

}  // namespace focus
}  // namespace quenlory
