// libFuzzer target: the Photoshop reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "codecs/psd_in.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quenlory::psd_in::decode_psd({data, size});
  return 0;
}
