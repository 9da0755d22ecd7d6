// The subject and the background of a matte, premultiplied, shrunk for
// their wide blurs in one pass.
#pragma once

#include <optional>
#include <utility>

#include "special/chain_kit.h"

namespace quenlory::special {

// premul_copy of modes 0 and 1 with shrink f, both made by one pass; none
// where premul_copy makes none.
std::optional<std::pair<GpuTex, GpuTex>> premul_pair(const Chain& c, const GpuTex& mask,
                                                     uint32_t f);

}  // namespace quenlory::special
