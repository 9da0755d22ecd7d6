// CMYK pictures through their own CMYK profile: the samples become RGB
// in Rec.2020 primaries with the sRGB curve, described by a profile built here.
#include <lcms2.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <memory>

#include "codecs/icc.h"

namespace quenlory::icc {
namespace {

using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

}  // namespace

void* rec2020_profile(bool linear) {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve =
      linear ? cmsBuildGamma(nullptr, 1.0) : cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return p;
}

std::optional<std::vector<uint8_t>> cmyk_to_rgb(std::span<const uint8_t> icc, const void* cmyk,
                                                bool sixteen_bit, bool inverted, size_t pixels,
                                                void* rgb, bool rgb16) {
  if (icc.empty()) return std::nullopt;
  ProfilePtr src(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())), &cmsCloseProfile);
  if (!src || cmsGetColorSpace(src.get()) != cmsSigCmykData) return std::nullopt;
  // Wide enough for any print gamut; the curve spends the bits evenly.
  ProfilePtr dst(rec2020_profile(false), &cmsCloseProfile);
  if (!dst) return std::nullopt;
  cmsUInt32Number in_format = sixteen_bit ? TYPE_CMYK_16 : TYPE_CMYK_8;
  if (inverted) in_format |= FLAVOR_SH(1);  // 0 is full ink
  // Paper keeps the tone its profile gives it rather than being forced to white.
  cmsHTRANSFORM t =
      cmsCreateTransform(src.get(), in_format, dst.get(), rgb16 ? TYPE_RGB_16 : TYPE_RGB_8,
                         INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOWHITEONWHITEFIXUP);
  if (!t) return std::nullopt;
  cmsUInt32Number size = 0;
  std::vector<uint8_t> out;
  if (cmsSaveProfileToMem(dst.get(), nullptr, &size)) {
    out.resize(size);
    if (!cmsSaveProfileToMem(dst.get(), out.data(), &size)) out.clear();
  }
  if (out.empty()) {
    cmsDeleteTransform(t);
    return std::nullopt;
  }
  const size_t bytes = sixteen_bit ? 8 : 4;
  constexpr size_t kRun = 8192;  // pixels per task
  tbb::parallel_for(size_t(0), (pixels + kRun - 1) / kRun, [&](size_t r) {
    const size_t a = r * kRun, len = std::min(kRun, pixels - a);
    cmsDoTransform(t, static_cast<const uint8_t*>(cmyk) + a * bytes,
                   static_cast<uint8_t*>(rgb) + a * 3 * (rgb16 ? 2 : 1), cmsUInt32Number(len));
  });
  cmsDeleteTransform(t);
  return out;
}

}  // namespace quenlory::icc
