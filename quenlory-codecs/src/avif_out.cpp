// AVIF export through libavif 0.11 (AV1 by aom): our own Y'CbCr planes,
// quantizers from the quality, and the nclx primaries patched to the space.
#include "codecs/avif_out.h"

#include <avif/avif.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "codecs/atomic_file.h"
#include "codecs/export.h"

namespace quenlory::avif_out {

namespace {
// Encodes float RGBA pixels as a full-range 4:4:4 AVIF and writes it atomically. write_avif first
// brings the pixels to primaries that an nclx code can name, then fills the Y'CbCr planes in
// parallel, encodes them in memory and patches the primaries code into the encoded bytes. The
// helpers choose the quantizer from the quality and the speed from the pixel count.
CodecError failed(const std::string& detail) {
  return CodecError::unsupported("AVIF export failed (" + detail +
                                 "). Choose a smaller size or another format.");
}
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN -> 0
}  // namespace

// The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring the colour differences to
// -0.5..0.5 before the shift by 0.5. Pure red at m = 255 gives y = 0.2126 and the codes 54, 98,
// 255.
std::array<float, 3> ycbcr_709(const float* p, float m) {
  const float r = clamp01(p[0]), g = clamp01(p[1]), b = clamp01(p[2]);
  const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  return {std::round(m * clamp01(y)), std::round(m * clamp01((b - y) / 1.8556f + 0.5f)),
          std::round(m * clamp01((r - y) / 1.5748f + 0.5f))};
}

// Maps quality linearly onto libavif's 0..63 scale, where 0 is best; the 50 rounds to nearest.
// Quality 90 gives (10 * 63 + 50) / 100 = 6, and 100 gives 0.
int quantizer_for_quality(int quality) {
  quality = std::clamp(quality, 1, 100);
  return ((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

// A higher number encodes faster with less compression effort, so large pictures do not take too
// long.
int speed_for_pixels(uint64_t n) { return n <= 4000000 ? 6 : n <= 12000000 ? 8 : 9; }

CodecResult<void> write_avif(const std::string& path, uint32_t width, uint32_t height,
                             std::span<const float> rgba, ExportSpace space, uint8_t quality,
                             uint8_t bits, std::span<const uint8_t> icc,
                             std::span<const uint8_t> exif) {
  const size_t n = size_t(width) * height;
  // The caller must supply at least width * height * 4 floats; first() has undefined behaviour on
  // a shorter span.
  rgba = rgba.first(n * 4);
  // Owns the converted pixels that rgba points to from then on, so it must outlive the plane
  // filling.
  std::vector<float> converted;
  uint16_t primaries = 1;
  if (!icc.empty() || space == ExportSpace::AdobeRgb || space == ExportSpace::ProPhoto) {
    auto c = exporter::convert_to_rec2020(rgba, space, icc, ExportFormat::Avif);
    if (!c) return err(std::move(c).error());
    converted = std::move(*c);
    rgba = converted;
    primaries = 9;
  } else if (space == ExportSpace::DisplayP3) {
    primaries = 12;
  } else if (space == ExportSpace::Rec2020) {
    primaries = 9;
  }
  const bool alpha = exporter::has_transparency(rgba, 0.99951124f);
  const uint32_t depth = bits == 16 ? 10 : 8;
  const float m = depth == 10 ? 1023.0f : 255.0f;

  avifImage* image = avifImageCreate(width, height, depth, AVIF_PIXEL_FORMAT_YUV444);
  if (!image) return err(failed("out of memory"));
  struct ImageGuard {
    avifImage* i;
    ~ImageGuard() { avifImageDestroy(i); }
  } image_guard{image};
  image->yuvRange = AVIF_RANGE_FULL;
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT709;
  image->alphaPremultiplied = AVIF_FALSE;
  if (avifImageAllocatePlanes(image, alpha ? AVIF_PLANES_ALL : AVIF_PLANES_YUV) != AVIF_RESULT_OK)
    return err(failed("out of memory"));
  // Each task writes its own rows, so the planes need no lock.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height), [&](const auto& r) {
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const float* px = &rgba[(size_t(y) * width + x) * 4];
        const auto v = ycbcr_709(px, m);
        const float a = std::round(m * clamp01(px[3]));
        for (int p = 0; p < 3; ++p) {
          // Row strides are in bytes, so the row is located before the cast to 16-bit samples.
          uint8_t* row = image->yuvPlanes[p] + size_t(y) * image->yuvRowBytes[p];
          if (depth == 8)
            row[x] = uint8_t(v[p]);
          else
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v[p]);
        }
        if (alpha) {
          uint8_t* row = image->alphaPlane + size_t(y) * image->alphaRowBytes;
          if (depth == 8)
            row[x] = uint8_t(a);
          else
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(a);
        }
      }
    }
  });
  if (!exif.empty()) avifImageSetMetadataExif(image, exif.data(), exif.size());

  avifEncoder* enc = avifEncoderCreate();
  if (!enc) return err(failed("cannot create the encoder"));
  struct EncoderGuard {
    avifEncoder* e;
    ~EncoderGuard() { avifEncoderDestroy(e); }
  } enc_guard{enc};
  const int qz = quantizer_for_quality(exporter::quality_in_use(quality));
  // Equal bounds pin the quantizer, leaving the encoder no range to vary it in.
  enc->minQuantizer = enc->maxQuantizer = qz;
  enc->minQuantizerAlpha = enc->maxQuantizerAlpha = qz;
  enc->speed = speed_for_pixels(n);
  // hardware_concurrency may return 0, hence the floor of one thread.
  enc->maxThreads = int(std::max(1u, std::thread::hardware_concurrency()));
  avifRWData out = AVIF_DATA_EMPTY;
  const avifResult res = avifEncoderWrite(enc, image, &out);
  if (res != AVIF_RESULT_OK) {
    avifRWDataFree(&out);
    return err(failed(avifResultToString(res)));
  }
  std::span<uint8_t> bytes(out.data, out.size);
  static const char marker[] = "colrnclx";
  auto it = std::search(bytes.begin(), bytes.end(), marker, marker + 8);
  // Eight marker bytes and the two bytes of the code must lie inside the buffer.
  if (it != bytes.end() && bytes.end() - it >= 10) {
    // The code is stored big-endian; only the primaries change, as the planes keep the BT.709
    // matrix.
    it[8] = uint8_t(primaries >> 8);
    it[9] = uint8_t(primaries);
  }
  // bytes points into out, so the file is written before out is freed.
  auto w = write_file_atomic(path, bytes);
  avifRWDataFree(&out);
  return w;
}

}  // namespace quenlory::avif_out
