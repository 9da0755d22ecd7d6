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
// Block rows a piece spans at least: fewer pieces, each a little wider.
inline constexpr uint32_t kBand = 2;
// The counts of taps the last twist pass may take over its arc: the defined
// 32, or fewer where those would still lie at most kTapGap pixels apart
// (its arc is a 31st of the first pass's, one of that pass's tap spacings,
// so its 32 taps lie far closer than a pixel). The first pass's taps lie up
// to pixels apart and always take 32.
inline constexpr std::array<int, 4> kTwistTaps = {4, 8, 16, 32};
inline constexpr double kTapGap = 0.75;

// One texel a block of 16 x 16 pixels, 1 where no pixel within `reach`
// pixels of the block is turned by the last pass: it keeps `subject` whole.
GpuTex twist_hold(const Chain& c, const GpuTex& subject, float reach);

// The blocks of twist_hold with reach 0: `inside` where the subject is kept
// whole, `clear` where none of the picture is kept. Read back once per map
// and picture size and kept while the map lives; none when a read fails.
struct SubjectBlocks {
  std::vector<uint8_t> inside, clear;
};
std::optional<SubjectBlocks> subject_blocks(const Chain& c, const GpuTex& subject);
// Their `inside` blocks.
std::optional<std::vector<uint8_t>> inside_blocks(const Chain& c, const GpuTex& subject);

// Rectangles of a W x H picture's pixels over a bw x bh grid of blocks, in
// bands of `band` block rows: a band's columns where any of its rows sets
// `cells` (all of them when `all`), run together along the band, a run
// joined with the one below when they span the same blocks. In a band the
// runs of `all` and of the cells' opposite with `all` false cover it once.
std::vector<gpu::PixelRect> band_runs(const std::vector<uint8_t>& cells, uint32_t bw, uint32_t bh,
                                      uint32_t band, bool all, uint32_t W, uint32_t H);

// The blocks of a bw x bh grid over a W x H picture that the first pass
// leaves out, from the blocks `inside` (twist_hold with reach 0): every block
// within `reach` pixels is inside, or every pixel within `reach` lies within
// `still` pixels of `centre` (fractions of the picture), a pixel to spare.
std::vector<uint8_t> twist_held(const std::vector<uint8_t>& inside, uint32_t bw, uint32_t bh,
                                uint32_t W, uint32_t H, float reach, std::array<float, 2> centre,
                                float still);

// For each block of a W x H picture, the index in kTwistTaps of the taps the
// last twist pass takes there (the last index wherever `defined`, the
// definition's road); a band's columns (kBand block rows) take one count.
std::vector<uint8_t> twist_taps(uint32_t W, uint32_t H, float amount, std::array<float, 2> centre,
                                float focus, bool defined);

// The twist of `base` about `centre`, the last pass keeping `subject` sharp;
// `spent` goes back to the pool once the passes that read it have run.
// Unless `everywhere`, the first pass turns only the pixels the last one
// reads.
GpuTex twist_blur(const Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                  const GpuTex* subject, std::array<float, 2> centre, float focus,
                  bool everywhere = false);

}  // namespace quenlory::special
