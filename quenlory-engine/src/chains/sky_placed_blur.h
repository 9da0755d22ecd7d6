// The sky picture placed over the frame and blurred, without a full-size
// placement off the full-size road.
#pragma once

#include <functional>

#include "engine/engine.h"

namespace quenlory::chains {

// The sky picture (mirrored when u.p4.x is 1, placed by the statistics st)
// over the picture's frame, blurred by radius pixels as `blur` blurs its
// full-size placement; sampled by uv. Off the full-size road the placement
// is drawn straight at the size the blur shrinks to, each texel with the
// footprint of the pixels it stands for: wide blurs draw their shrunk copy,
// narrower ones a copy whose blur keeps `texels` texels of sigma, shrunk
// twice at most.
GpuTex placed_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture,
                   const GpuTex& sky, const GpuTex& st, PassUniforms u, float radius, float texels,
                   const std::function<GpuTex(const GpuTex&)>& blur);

}  // namespace quenlory::chains
