// JPEG XL through libjxl: frame 0 rendered as linear Rec.2020 floats in
// display orientation; grey stays grey, CMYK is refused.
#include "still_jxl.h"

#include <jxl/decode.h>
#include <tbb/parallel_for.h>
#include <algorithm>

#include <memory>
#include <string>

#include "codecs/still.h"
#include "still_codec.h"

namespace quenlory::still {
namespace {

// Turns a JPEG XL file into RGBA floats, or reads only its oriented size. Both entry points load
// bytes, build a decoder with make_decoder and take the first event through basic_info; decode_jxl
// then runs the event loop until frame 0 is complete. The icc vector carries the colour outcome
// out of that loop: empty means the samples already are linear Rec.2020, otherwise to_linear
// converts them. The decoder reads the file bytes in place, so they must outlive it.
CodecError jxl_error(const std::string& text) {
  return CodecError::unsupported("JPEG XL: " + text);
}

using Decoder = std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)>;

// Returns a null Decoder when creation, subscription or input setup fails, so callers need a
// single check. The events mask decides which statuses JxlDecoderProcessInput will stop at.
Decoder make_decoder(std::span<const uint8_t> bytes, int events) {
  Decoder d(JxlDecoderCreate(nullptr), &JxlDecoderDestroy);
  if (!d) return d;
  if (JxlDecoderSubscribeEvents(d.get(), events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
    d.reset();
  else
    JxlDecoderCloseInput(d.get());
  return d;
}

// Orientations from TRANSPOSE (5) up to 8 swap the axes: a stored 4000 by 3000 picture with
// orientation 6 is reported as 3000 by 4000.
std::pair<uint32_t, uint32_t> oriented(const JxlBasicInfo& info) {
  if (info.orientation >= JXL_ORIENT_TRANSPOSE) return {info.ysize, info.xsize};
  return {info.xsize, info.ysize};
}

// Expects the status of the first JxlDecoderProcessInput call, since basic info is the earliest
// subscribed event. Any other status becomes an error, with truncation told apart from a bad
// header.
CodecResult<JxlBasicInfo> basic_info(JxlDecoder* d, JxlDecoderStatus s) {
  JxlBasicInfo info;
  if (s != JXL_DEC_BASIC_INFO || JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS)
    return err(
        jxl_error(s == JXL_DEC_NEED_MORE_INPUT ? "unexpected end of file" : "invalid header"));
  return info;
}

}  // namespace

CodecResult<std::pair<uint32_t, uint32_t>> jxl_size(const std::filesystem::path& path) {
  // 64 KiB is read instead of the whole file; a header that does not fit in it ends in an error.
  auto bytes = read_prefix(path, 1 << 16);
  if (!bytes) return err(bytes.error());
  Decoder d = make_decoder(*bytes, JXL_DEC_BASIC_INFO);
  if (!d) return err(jxl_error("decoder could not be created"));
  auto info = basic_info(d.get(), JxlDecoderProcessInput(d.get()));
  if (!info) return err(info.error());
  return oriented(*info);
}

CodecResult<LinearImage> decode_jxl(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return err(bytes.error());
  Decoder d =
      make_decoder(*bytes, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  if (!d) return err(jxl_error("decoder could not be created"));
  auto info = basic_info(d.get(), JxlDecoderProcessInput(d.get()));
  if (!info) return err(info.error());
  const bool grey = info->num_color_channels == 1;
  bool alpha = false, black = false;
  // Alpha and the black ink of CMYK are extra channels in JPEG XL, outside num_color_channels. A
  // channel whose info cannot be read counts as neither.
  for (uint32_t i = 0; i < info->num_extra_channels; ++i) {
    JxlExtraChannelInfo ec;
    if (JxlDecoderGetExtraChannelInfo(d.get(), i, &ec) != JXL_DEC_SUCCESS) continue;
    alpha = alpha || ec.type == JXL_CHANNEL_ALPHA;
    black = black || ec.type == JXL_CHANNEL_BLACK;
  }
  if (black && !grey) return err(jxl_error("CMYK pictures are not supported"));
  const auto size = oriented(*info);
  const uint32_t w = size.first, h = size.second;
  // Widened to 64 bits before multiplying, so the product cannot wrap. This must pass before any
  // pixel buffer is sized.
  if (w == 0 || h == 0 || uint64_t(w) * h > kMaxPixels)
    return err(jxl_error("invalid picture size"));
  // Interleaved output holds 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA) floats per pixel;
  // the copy loop below relies on this layout.
  const uint32_t channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
  const JxlPixelFormat format{channels, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
  std::vector<float> samples;
  std::vector<uint8_t> icc;  // set when the decoder keeps the file's own colour space
  for (;;) {
    const JxlDecoderStatus s = JxlDecoderProcessInput(d.get());
    // The colour request has to be made at this event, before the pixels are decoded.
    if (s == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding enc{};
      enc.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
      enc.white_point = JXL_WHITE_POINT_D65;
      enc.primaries = JXL_PRIMARIES_2100;
      enc.transfer_function = JXL_TRANSFER_FUNCTION_LINEAR;
      enc.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
      if (JxlDecoderSetPreferredColorProfile(d.get(), &enc) != JXL_DEC_SUCCESS) {
        // Pictures stored in their original colour space decode in it: convert through its profile.
        size_t n = 0;
        if (JxlDecoderGetICCProfileSize(d.get(), &format, JXL_COLOR_PROFILE_TARGET_DATA, &n) ==
                JXL_DEC_SUCCESS &&
            n > 0) {
          icc.resize(n);
          if (JxlDecoderGetColorAsICCProfile(d.get(), &format, JXL_COLOR_PROFILE_TARGET_DATA,
                                             icc.data(), n) != JXL_DEC_SUCCESS)
            icc.clear();
        }
        // One byte serves as a marker: icc is no longer empty, so to_linear still runs, but it is
        // too short to be passed as a profile.
        if (icc.empty()) icc.push_back(0);  // no usable profile: the sRGB assumption
      }
    } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t size = 0;
      // libjxl's size must match the oriented dimensions exactly, because the copy loop indexes
      // samples by w, h and channels.
      if (JxlDecoderImageOutBufferSize(d.get(), &format, &size) != JXL_DEC_SUCCESS ||
          size != size_t(w) * h * channels * sizeof(float))
        return err(jxl_error("unexpected output size"));
      // The decoder writes straight into this vector, so it must not be resized again before
      // JXL_DEC_FULL_IMAGE.
      samples.resize(size / sizeof(float));
      if (JxlDecoderSetImageOutBuffer(d.get(), &format, samples.data(), size) != JXL_DEC_SUCCESS)
        return err(jxl_error("output buffer refused"));
    } else if (s == JXL_DEC_FULL_IMAGE) {
      break;  // frame 0
    } else if (s == JXL_DEC_NEED_MORE_INPUT) {
      return err(jxl_error("unexpected end of file"));
    } else if (s == JXL_DEC_SUCCESS) {
      return err(jxl_error("no frame"));
    } else if (s == JXL_DEC_ERROR) {
      return err(jxl_error("the codestream is invalid"));
    }
  }
  // Frees the decoder's memory before the RGBA buffer is allocated.
  d.reset();
  LinearImage im;
  im.width = im.full_width = w;
  im.height = im.full_height = h;
  // Filling with 1.0 makes pixels opaque when there is no alpha, since the loop then leaves o[3]
  // alone.
  im.pixels.assign(size_t(w) * h * 4, 1.0f);
  const bool floating = info->exponent_bits_per_sample > 0;
  // Rows write disjoint ranges of im.pixels, so they can run in parallel without locking.
  tbb::parallel_for(uint32_t(0), h, [&](uint32_t y) {
    for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; ++i) {
      const float* s = &samples[i * channels];
      float* o = &im.pixels[i * 4];
      if (grey) {
        o[0] = o[1] = o[2] = s[0];
        if (alpha) o[3] = s[1];
      } else {
        o[0] = s[0], o[1] = s[1], o[2] = s[2];
        if (alpha) o[3] = s[3];
      }
    }
  });
  if (icc.empty()) return im;
  std::optional<std::span<const uint8_t>> profile;
  // A size of 1 is the marker from the loop, and profile then stays unset.
  if (icc.size() > 1) profile = std::span<const uint8_t>(icc);
  return to_linear(w, h, std::move(im.pixels), profile, floating, w, h);
}

}  // namespace quenlory::still
