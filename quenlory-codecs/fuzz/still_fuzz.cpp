// libFuzzer target: the in-memory JPEG, PNG, WebP and GIF roads of the codec
// layer (our glue around the libraries: markers, chunks, frame composition).
#include <cstddef>
#include <cstdint>

#include "still_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quenlory::still;
  const std::span<const uint8_t> file(data, size);
  auto check = [](auto r) {
    if (r && uint64_t(r->width) * r->height < (1u << 22)) {
      Pixels fitted = fit_square(*r, 48);
      orient(fitted);
      (void)to_rgba_f32(fitted);
    }
  };
  switch (format_from_content(file).value_or(Format::Bmp)) {
    case Format::Jpeg:
      check(decode_jpeg(file, 64));
      break;
    case Format::Png:
      check(decode_png(file));
      break;
    case Format::Webp:
      (void)info_webp(file);
      check(decode_webp(file));
      break;
    case Format::Gif:
      (void)info_gif(file);
      check(decode_gif(file));
      break;
    default:
      break;
  }
  return 0;
}
