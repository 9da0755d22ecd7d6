// JPEG XL export through libjxl 0.7 with its thread runner: colour encoding
// by space, distance from quality, an optional compressed Exif box.
#include "codecs/jxl_out.h"

#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>

#include "codecs/atomic_file.h"
#include "codecs/export.h"

namespace quenlory::jxl_out {

namespace {

// Encodes RGBA floats as a JPEG XL file. write_jxl converts to Rec.2020 first when an ICC profile
// is given, quantises to 8 or 16 bits without alpha, and then sets up the encoder in order:
// runner, Exif box, basic info, colour, frame settings, pixels. The output is gathered in memory
// and written only once the encoder has finished. Encoder errors pass through error_text and
// failed into one message for the user.
CodecError failed(const std::string& detail) {
  return CodecError::unsupported("JPEG XL export failed (" + detail +
                                 "). Choose a smaller size or another format.");
}

const char* error_text(JxlEncoderError e) {
  switch (e) {
    case JXL_ENC_ERR_OOM:
      return "out of memory";
    case JXL_ENC_ERR_JBRD:
      return "JPEG reconstruction data";
    case JXL_ENC_ERR_BAD_INPUT:
      return "bad input";
    case JXL_ENC_ERR_NOT_SUPPORTED:
      return "not supported";
    case JXL_ENC_ERR_API_USAGE:
      return "API usage";
    default:
      return "encoder error";
  }
}

// Describes each space by its primaries and white point, with the sRGB curve for all of them.
// libjxl reads the xy values only where the enum says CUSTOM, as for AdobeRgb and ProPhoto;
// elsewhere the enum decides. Spaces not named in the switch are described as Rec.2020.
JxlColorEncoding encoding_of(ExportSpace s) {
  JxlColorEncoding c{};
  c.color_space = JXL_COLOR_SPACE_RGB;
  c.white_point = JXL_WHITE_POINT_D65;
  c.white_point_xy[0] = 0.3127;
  c.white_point_xy[1] = 0.329;
  c.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  c.gamma = 0;
  c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  auto prim = [&c](JxlPrimaries p, double rx, double ry, double gx, double gy, double bx,
                   double by) {
    c.primaries = p;
    c.primaries_red_xy[0] = rx, c.primaries_red_xy[1] = ry;
    c.primaries_green_xy[0] = gx, c.primaries_green_xy[1] = gy;
    c.primaries_blue_xy[0] = bx, c.primaries_blue_xy[1] = by;
  };
  switch (s) {
    case ExportSpace::Srgb:
      prim(JXL_PRIMARIES_SRGB, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
      break;
    case ExportSpace::DisplayP3:
      prim(JXL_PRIMARIES_P3, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06);
      break;
    case ExportSpace::AdobeRgb:
      prim(JXL_PRIMARIES_CUSTOM, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
      break;
    case ExportSpace::ProPhoto:
      c.white_point = JXL_WHITE_POINT_CUSTOM;
      c.white_point_xy[0] = 0.3457;
      c.white_point_xy[1] = 0.3585;
      prim(JXL_PRIMARIES_CUSTOM, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001);
      break;
    default:
      prim(JXL_PRIMARIES_2100, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046);
      break;
  }
  return c;
}

// Drops alpha and quantises the rest, with m as the largest output value. The comparisons clamp to
// 0..1 and turn NaN into 0, since NaN > 0 is false. With m at 255, 0.5 becomes 128 and 1.7 becomes
// 255.
template <typename T>
std::vector<T> rgb_samples(std::span<const float> rgba, float m) {
  const size_t n = rgba.size() / 4;
  std::vector<T> out(n * 3);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i)
      for (int c = 0; c < 3; ++c) {
        const float v = rgba[i * 4 + c];
        out[i * 3 + c] = T(std::round(m * (v > 0 ? (v < 1 ? v : 1) : 0)));
      }
  });
  return out;
}

}  // namespace

// Lower distance means closer to the original. The two pieces meet at quality 30, where both give
// 6.4; quality 90 gives 1.0 and quality 0 gives 25.
float distance_for_quality(int m) {
  if (m < 30) return 0.017666667f * m * m - 1.15f * m + 25.0f;
  return 0.1f + 0.09f * (100 - m);
}

// Larger pictures get less effort to keep export time bounded: 12 million pixels use 6, 24 million
// use 4 and 45 million use 3.
int effort_for_pixels(uint64_t n) { return n <= 12000000 ? 6 : n <= 30000000 ? 4 : 3; }

CodecResult<void> write_jxl(const std::string& path, uint32_t width, uint32_t height,
                            std::span<const float> rgba, ExportSpace space, uint8_t quality,
                            uint8_t bits, std::span<const uint8_t> icc,
                            std::span<const uint8_t> exif) {
  const size_t n = size_t(width) * height;
  // The span must hold at least width * height pixels; anything beyond them is ignored.
  rgba = rgba.first(n * 4);
  std::vector<float> converted;
  JxlColorEncoding colour = encoding_of(space);
  // The profile is not embedded: the pixels are converted and the file is labelled Rec.2020
  // instead. rgba then points into converted, which must live until the samples are made.
  if (!icc.empty()) {
    auto c = exporter::convert_to_rec2020(rgba, space, icc, ExportFormat::Jxl);
    if (!c) return err(std::move(c).error());
    converted = std::move(*c);
    rgba = converted;
    colour = encoding_of(ExportSpace::Rec2020);
  }
  const bool sixteen = bits == 16;
  std::vector<uint8_t> samples8;
  std::vector<uint16_t> samples16;
  if (sixteen)
    samples16 = rgb_samples<uint16_t>(rgba, 65535.0f);
  else
    samples8 = rgb_samples<uint8_t>(rgba, 255.0f);
  // Frees the floats before the encoder allocates its own memory.
  converted = {};

  void* runner =
      JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  // Cleans up on every early return, the encoder before the runner it uses.
  struct Guard {
    JxlEncoder* e;
    void* r;
    ~Guard() {
      if (e) JxlEncoderDestroy(e);
      if (r) JxlThreadParallelRunnerDestroy(r);
    }
  } guard{enc, runner};
  if (!enc) return err(failed("cannot create the encoder"));
  auto check = [&](JxlEncoderStatus s) { return s == JXL_ENC_SUCCESS; };
  auto enc_failed = [&]() { return err(failed(error_text(JxlEncoderGetError(enc)))); };
  // Without a runner the encoder still works, on the calling thread alone.
  if (runner && !check(JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner)))
    return enc_failed();

  std::span<const uint8_t> block = exif;
  static const uint8_t head[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The box holds bare TIFF data, so the JPEG-style Exif prefix is removed when present.
  if (block.size() >= 6 && std::memcmp(block.data(), head, 6) == 0) block = block.subspan(6);
  if (!block.empty()) {
    // The box begins with a 4-byte offset to the TIFF header; zero means it follows at once.
    std::vector<uint8_t> box(4, 0);
    box.insert(box.end(), block.begin(), block.end());
    // Boxes have to be enabled before one is added. JXL_TRUE asks for the box to be compressed.
    if (!check(JxlEncoderUseBoxes(enc)) ||
        !check(JxlEncoderAddBox(enc, "Exif", box.data(), box.size(), JXL_TRUE)))
      return enc_failed();
    JxlEncoderCloseBoxes(enc);
  }

  const int q = exporter::quality_in_use(quality);
  const bool lossless = q == 100;
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = width;
  info.ysize = height;
  info.bits_per_sample = sixteen ? 16 : 8;
  info.exponent_bits_per_sample = 0;
  info.num_color_channels = 3;
  info.num_extra_channels = 0;
  info.alpha_bits = 0;
  // Lossless coding needs the samples kept in their own colour space; lossy coding lets libjxl
  // convert to its internal XYB.
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  if (!check(JxlEncoderSetBasicInfo(enc, &info))) return enc_failed();
  if (!check(JxlEncoderSetColorEncoding(enc, &colour))) return enc_failed();
  JxlEncoderFrameSettings* fs = JxlEncoderFrameSettingsCreate(enc, nullptr);
  if (!fs) return enc_failed();
  if (!check(
          JxlEncoderFrameSettingsSetOption(fs, JXL_ENC_FRAME_SETTING_EFFORT, effort_for_pixels(n))))
    return enc_failed();
  if (lossless) {
    if (!check(JxlEncoderSetFrameDistance(fs, 0.0f)) ||
        !check(JxlEncoderSetFrameLossless(fs, JXL_TRUE)))
      return enc_failed();
  } else if (!check(JxlEncoderSetFrameDistance(fs, distance_for_quality(q)))) {
    return enc_failed();
  }
  // Native byte order, because the 16-bit samples are passed as they lie in memory.
  const JxlPixelFormat fmt{3, sixteen ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const void* data = sixteen ? static_cast<const void*>(samples16.data()) : samples8.data();
  const size_t size = sixteen ? samples16.size() * 2 : samples8.size();
  if (!check(JxlEncoderAddImageFrame(fs, &fmt, data, size))) return enc_failed();
  JxlEncoderCloseInput(enc);
  samples8 = {};  // the encoder holds its own copy now
  samples16 = {};

  std::vector<uint8_t> out(1 << 16);
  uint8_t* next = out.data();
  size_t avail = out.size();
  JxlEncoderStatus st;
  // The buffer doubles each time it fills, from 65536 to 131072 and so on. resize may move the
  // storage, so next is rebuilt from the count of bytes already written.
  while ((st = JxlEncoderProcessOutput(enc, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
    const size_t used = next - out.data();
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  if (st != JXL_ENC_SUCCESS) return enc_failed();
  // Trims the unused tail, which would otherwise end up in the file.
  out.resize(next - out.data());
  JxlEncoderDestroy(enc);
  JxlThreadParallelRunnerDestroy(runner);
  // Both are already destroyed, ahead of the file write; clearing the pointers keeps the guard
  // from destroying them again.
  guard.e = nullptr;
  guard.r = nullptr;
  return write_file_atomic(path, out);
}

}  // namespace quenlory::jxl_out
