// The picture with its subject taken out, for the streaking blurs: drawn
// only near the subject, copied elsewhere.
#pragma once

#include "special/chain_kit.h"

namespace quenlory::special {

// "c_blur_bare" of the picture, `subject` and the premultiplied fill `fill`.
// Unless `everywhere`, the pass runs only where the subject's bilinear
// sample may be above 0 and the picture is copied as it is elsewhere, which
// is what the pass gives there.
GpuTex bare_picture(const Chain& c, const GpuTex& subject, const GpuTex& fill,
                    bool everywhere = false);

}  // namespace quenlory::special
