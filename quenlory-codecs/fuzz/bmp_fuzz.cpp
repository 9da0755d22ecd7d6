// libFuzzer target: the BMP reader, its header reader and the thumbnail fit.
#include <cstddef>
#include <cstdint>

#include "still_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quenlory::still;
  (void)info_bmp({data, size});
  auto p = decode_bmp({data, size});
  if (p && uint64_t(p->width) * p->height < (1u << 22)) {
    Pixels fitted = fit_square(*p, 64);
    orient(fitted);
    (void)to_rgba8(fitted);
  }
  return 0;
}
