// Steps of the HDR merge, exposed for tests; the entry point is merge_hdr_opts.
#pragma once

#include <vector>

#include "merge/align.h"
#include "merge/merge.h"

namespace quenlory::hdr {

// Geometric mean luminance of every seventh pixel within 0.002..0.92; 0.18 when none.
float frame_key_exposure(const LinearImage& frame);
// Index of the median-exposure frame.
size_t reference_index(const std::vector<float>& keys);

struct AlignedFrames {
  std::vector<AlignedFrame> frames;
  float max_shift = 0.0f;
};
AlignedFrames hdr_align_frames(const std::vector<LinearImage>& frames, size_t reference,
                               bool align);
std::vector<float> hdr_merge_pixels(const std::vector<AlignedFrame>& frames, size_t reference,
                                    const std::vector<float>& ratios, float deghost_ev);

}  // namespace quenlory::hdr
