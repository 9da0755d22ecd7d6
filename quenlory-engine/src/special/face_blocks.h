// Blocks of the face pass where some of its parts change no pixel, found
// from bounds of the pass's own measures over each block, so that the
// pieces drawn there leave those parts out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/pass_uniforms.h"
#include "gpu/types.h"

namespace quenlory::special {

// What a block leaves out: every part (it lies beyond the face's reach), the
// warp (no pixel moves), the eyes, the dark circles.
inline constexpr uint32_t kFaceOutside = 1, kFaceStill = 2, kFaceNoEyes = 4, kFaceNoDark = 8;

// What the bounds read of the face pass: its uniforms (p0 to p3), its
// landmark row, the farthest its warp moves a pixel.
struct FaceMeasures {
  Vec4 p0, p1, p2, p3;
  std::vector<float> row;
  float warp = 0;
};

// A piece of the face pass's area and the parts it leaves out.
struct SkipPiece {
  gpu::PixelRect area;
  uint32_t skips = 0;
};

// The rectangle cut along a grid of blocks over the picture into pieces of
// the same skips, run together along rows and joined with the piece above
// when they span the same columns; `parts_on` says whether the eyes (bit 0)
// and the dark circles (bit 1) are drawn here at all.
std::vector<SkipPiece> skip_pieces(const FaceMeasures& m, const gpu::PixelRect& area,
                                   uint32_t parts_on);

}  // namespace quenlory::special
