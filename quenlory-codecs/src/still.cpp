// The still-picture decoder: recognition by the first bytes, the codec-layer
// road (scaled decode, orientation, ICC) and the conversion into linear Rec.2020.
#include "codecs/still.h"

#include <lcms2.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "codecs/heif.h"
#include "codecs/icc.h"
#include "codecs/psd_in.h"
#include "still_codec.h"
#include "still_jxl.h"

namespace quenlory::still {
namespace {

using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

// Turns a picture file into linear Rec.2020 RGBA floats. decode_still picks a decoder from the
// leading bytes: PSD, JPEG XL and ftyp files go to decoders of their own, the rest through
// decode_library, which decodes, shrinks, orients and then converts colour. The conversion goes
// through lcms2 when a profile is present and usable, and otherwise through the sRGB curve and the
// Rec.709 matrix. An 8-bit picture without a profile takes a shorter way, because Srgb8Stream may
// convert its rows while the decoder is still running.
ProfilePtr linear_rec2020() { return ProfilePtr(icc::rec2020_profile(true), &cmsCloseProfile); }

// A missing colorant tag counts as a zero column, so the caller has one test for both.
bool zero_column(cmsHPROFILE p, cmsTagSignature sig) {
  auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, sig));
  return !xyz || (std::fabs(xyz->X) < 1e-4 && std::fabs(xyz->Y) < 1e-4 && std::fabs(xyz->Z) < 1e-4);
}

// Float samples keep their linear values: only a matrix-shaper RGB profile
// qualifies, with its curves replaced by the identity.
bool prepare_float_profile(cmsHPROFILE p) {
  if (cmsGetColorSpace(p) != cmsSigRgbData) return false;
  for (auto sig : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
    if (zero_column(p, sig)) return false;
  // All three curves must exist before any is overwritten, so a profile without them is turned
  // down unchanged.
  for (auto sig : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
    if (!cmsIsTag(p, sig)) return false;
  // Gamma 1.0 is the identity. cmsWriteTag stores a copy, so one curve serves all three tags and
  // is freed here.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  bool ok = true;
  for (auto sig : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
    ok = ok && cmsWriteTag(p, sig, linear);
  cmsFreeToneCurve(linear);
  return ok;
}

// Returns false with rgba untouched, since the result is built in a second vector and moved in
// last. to_linear depends on this when it falls back to sRGB on the same samples.
bool icc_convert(std::vector<float>& rgba, std::span<const uint8_t> icc, bool floating_point) {
  ProfilePtr src(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())), &cmsCloseProfile);
  if (!src) return false;
  if (floating_point && !prepare_float_profile(src.get())) return false;
  ProfilePtr dst = linear_rec2020();
  if (!dst) return false;
  // A grey profile reads the red sample of each pixel (the decoders spread grey
  // over red, green and blue); alpha is copied over afterwards.
  const bool grey = !floating_point && cmsGetColorSpace(src.get()) == cmsSigGrayData;
  // One grey float plus three skipped ones make the same 16-byte step as an RGBA pixel, so both
  // layouts share the buffer and its indexing.
  const cmsUInt32Number in_format =
      grey ? FLOAT_SH(1) | COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(4)
           : TYPE_RGBA_FLT;
  // Without the one-pixel cache the transform holds no changing state, so the tasks below can
  // share it. The grey layout has three extra channels in and one out, so it does not ask lcms2 to
  // copy alpha.
  const cmsUInt32Number flags = grey ? cmsFLAGS_NOCACHE : cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE;
  cmsHTRANSFORM t =
      cmsCreateTransform(src.get(), in_format, dst.get(), TYPE_RGBA_FLT, INTENT_PERCEPTUAL, flags);
  if (!t) return false;
  std::vector<float> out(rgba.size());
  constexpr size_t kRun = 8192;  // pixels per task
  const size_t n = rgba.size() / 4;
  // The task count is rounded up and the last run is cut to what is left: 20000 pixels make three
  // tasks of 8192, 8192 and 3616.
  tbb::parallel_for(size_t(0), (n + kRun - 1) / kRun, [&](size_t r) {
    const size_t a = r * kRun, len = std::min(kRun, n - a);
    cmsDoTransform(t, &rgba[a * 4], &out[a * 4], cmsUInt32Number(len));
    if (grey)
      for (size_t i = a; i < a + len; ++i) out[i * 4 + 3] = rgba[i * 4 + 3];
  });
  cmsDeleteTransform(t);
  rgba = std::move(out);
  return true;
}

}  // namespace

const std::vector<float>& srgb16_curve() {
  // Built by the first caller and kept for the life of the process; initialisation of a local
  // static is thread-safe.
  static const std::vector<float> curve = [] {
    std::vector<float> c(65536);
    for (uint32_t k = 0; k < c.size(); ++k) c[k] = colour::srgb_decode(float(k) / 65535.0f);
    return c;
  }();
  return curve;
}

namespace {

// The curve's value where v is such a sample, else the curve itself.
float srgb_sample(float v, const std::vector<float>& curve) {
  // The nearest sample is used only if it gives back exactly v: 128/255 lands on k = 32896 and
  // reads the table, while 0.3 lies between two samples and is computed. The range test comes
  // first because converting a negative, huge or NaN float to an integer is undefined.
  const float k = std::nearbyint(v * 65535.0f);
  if (k >= 0.0f && k <= 65535.0f && float(uint32_t(k)) / 65535.0f == v) return curve[size_t(k)];
  return colour::srgb_decode(v);
}

void srgb_fallback(std::vector<float>& rgba, bool floating_point) {
  const size_t n = rgba.size() / 4;
  // A picture of fewer samples than the table decodes them directly.
  const std::vector<float>* curve = !floating_point && n * 3 > 65536 ? &srgb16_curve() : nullptr;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      float* p = &rgba[i * 4];
      // Copied out first, because the matrix writes to p while it still needs all three inputs.
      // Alpha in p[3] is left as it is, and float samples get the matrix alone.
      float c[3] = {p[0], p[1], p[2]};
      if (curve)
        for (float& v : c) v = srgb_sample(v, *curve);
      else if (!floating_point)
        for (float& v : c) v = colour::srgb_decode(v);
      rec709_to_rec2020(c, p);
    }
  });
}

}  // namespace

// Only wraps the samples, which must already be linear Rec.2020. Samples from a float source mark
// the picture as scene referred.
LinearImage linear_image(uint32_t width, uint32_t height, std::vector<float> rgba,
                         bool floating_point, uint32_t full_width, uint32_t full_height) {
  LinearImage im;
  im.pixels = std::move(rgba);
  im.width = width;
  im.height = height;
  im.full_width = full_width;
  im.full_height = full_height;
  im.scene_referred = floating_point;
  return im;
}

namespace {

CodecResult<LinearImage> decode_library(const std::filesystem::path& path,
                                        std::span<const uint8_t> head,
                                        std::optional<uint32_t> max_edge) {
  // The extension is asked only when the content is not recognised, so a misnamed file still
  // decodes by what it holds.
  auto f = format_from_content(head);
  if (!f) f = format_from_extension(path);
  if (!f) return err(unknown_format());
  // Looked up before the decode, because the stream must know from the start whether there is a
  // profile. One delivered by the decoder replaces it below.
  std::vector<uint8_t> profile = icc::tiff_icc(path).value_or(std::vector<uint8_t>{});
  Srgb8Stream stream(profile.empty(), max_edge);
  const RowsDone rows_done = [&stream](const Pixels& p, uint32_t rows) {
    stream.rows_done(p, rows);
  };
  auto pix = decode_format(*f, path, max_edge, &rows_done);
  if (!pix) return err(pix.error());
  Pixels& p = *pix;
  if (!p.icc.empty()) profile = std::move(p.icc);  // CMYK decoders give their RGB one
  uint32_t fw = p.full_width ? p.full_width : p.width,
           fh = p.full_height ? p.full_height : p.height;
  // fit_square would also enlarge, so it runs only for a picture that is too big. A JPEG of 6000 x
  // 4000 with max_edge 1000 arrives here at 2/8 scale, 1500 x 1000, and still needs this step.
  if (max_edge && *max_edge > 0 && *max_edge < std::max(p.width, p.height))
    p = fit_square(p, *max_edge);
  // Orientations 5 to 8 exchange width and height. This must come before orient(), which resets
  // the orientation to 1.
  if (p.orientation >= 5) std::swap(fw, fh);
  orient(p);
  if (profile.empty() && p.bits == 8)
    return linear_image(p.width, p.height, stream.finish(p), false, fw, fh);
  const bool fp = p.bits == 32;
  std::vector<float> rgba = to_rgba_f32(p);
  std::optional<std::span<const uint8_t>> icc;
  if (!profile.empty()) icc = std::span<const uint8_t>(profile);
  return to_linear(p.width, p.height, std::move(rgba), icc, fp, fw, fh);
}

// Never enlarges, and passes an error through unchanged.
CodecResult<LinearImage> shrink(CodecResult<LinearImage> r, std::optional<uint32_t> max_edge) {
  if (!r || !max_edge || *max_edge == 0 || *max_edge >= std::max(r->width, r->height)) return r;
  return r->resize_max_edge(*max_edge);
}

}  // namespace

CodecResult<std::vector<uint8_t>> read_head(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return err(CodecError::io("Is a directory"));
  return read_prefix(path, 64);
}

LinearImage to_linear(uint32_t width, uint32_t height, std::vector<float> rgba,
                      std::optional<std::span<const uint8_t>> icc, bool floating_point,
                      uint32_t full_width, uint32_t full_height) {
  if (!icc || !icc_convert(rgba, *icc, floating_point)) srgb_fallback(rgba, floating_point);
  return linear_image(width, height, std::move(rgba), floating_point, full_width, full_height);
}

// Everything without an ftyp box goes to the JPEG road, which answers NotPlain for other formats.
CodecResult<BandDecode> decode_plain(const std::filesystem::path& path, const BandSink& sink) {
  auto head = read_head(path);
  if (!head) return err(head.error());
  const auto& h = *head;
  if (h.size() >= 8 && std::memcmp(h.data() + 4, "ftyp", 4) == 0)
    return imageio::decode_plain(path, sink);
  return decode_plain_jpeg(path, sink);
}

CodecResult<LinearImage> decode_still(const std::filesystem::path& path,
                                      std::optional<uint32_t> max_edge) {
  auto head = read_head(path);
  if (!head) return err(head.error());
  const auto& h = *head;
  // A head too short for the signature compares as false, so no read passes its end.
  auto at = [&](size_t i, std::string_view s) {
    return h.size() >= i + s.size() && std::memcmp(h.data() + i, s.data(), s.size()) == 0;
  };
  if (at(0, "8BPS")) {
    auto file = read_file(path);
    if (!file) return err(file.error());
    return shrink(psd_in::decode_psd(*file), max_edge);
  }
  if (h.size() < 2) return decode_library(path, h, max_edge);
  // FF 0A opens a bare JPEG XL codestream; the boxed form is recognised further down by its name
  // at byte 4.
  if (h[0] == 0xFF && h[1] == 0x0A) return shrink(decode_jxl(path), max_edge);
  if (h.size() < 8) return decode_library(path, h, max_edge);
  if (at(4, "JXL ")) return shrink(decode_jxl(path), max_edge);
  // This decoder takes max_edge itself, so its result is not passed through shrink.
  if (at(4, "ftyp")) return imageio::decode(path, max_edge);
  return decode_library(path, h, max_edge);
}

}  // namespace quenlory::still
