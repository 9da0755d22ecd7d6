// HEVC pictures of HEIF files decoded by libde265 on several threads: a
// libheif decoder registered on the contexts we open, giving the same
// samples and colour description as libheif's own single-threaded one.
#pragma once

#include <cstddef>

struct heif_context;

namespace quenlory::imageio {

// HEVC pictures read through the context decode on up to one thread a core;
// grid pictures decode their tiles side by side. False when libheif refused
// the decoder, which leaves its own.
bool use_threaded_hevc(heif_context* ctx);

// The decoder threads for one coded picture of this many bytes: small ones
// (grid tiles) keep one, since the context already decodes tiles side by side.
int hevc_threads(size_t coded_bytes);

}  // namespace quenlory::imageio
