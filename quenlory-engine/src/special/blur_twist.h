// The twist blur's two passes, the first drawn only where the last one
// reads it, the last one copying the picture inside the subject.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "special/chain_kit.h"

namespace quenlory::special {

inline constexpr uint32_t kHoldBlock = 16;

// One texel a block of 16 x 16 pixels, 1 where no pixel within `reach`
// pixels of the block is turned by the last pass: it keeps `subject` whole.
GpuTex twist_hold(const Chain& c, const GpuTex& subject, float reach);

// The blocks of a bw x bh grid over a W x H picture that the first pass
// leaves out, from the blocks `inside` (twist_hold with reach 0): every block
// within `reach` pixels is inside, or every pixel within `reach` lies within
// `still` pixels of `centre` (fractions of the picture), a pixel to spare.
std::vector<uint8_t> twist_held(const std::vector<uint8_t>& inside, uint32_t bw, uint32_t bh,
                                uint32_t W, uint32_t H, float reach, std::array<float, 2> centre,
                                float still);

// The twist of `base` about `centre`, the last pass keeping `subject` sharp;
// `spent` goes back to the pool once the passes that read it have run.
// Unless `everywhere`, the first pass turns only the pixels the last one
// reads.
GpuTex twist_blur(const Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                  const GpuTex* subject, std::array<float, 2> centre, float focus,
                  bool everywhere = false);

}  // namespace quenlory::special
