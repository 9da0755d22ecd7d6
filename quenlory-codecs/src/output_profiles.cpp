// ICC profiles of the five output spaces, built with lcms2, and the
// conversion of display-encoded pixels into the built-in Rec.2020 profile.
#include <lcms2.h>
#include <tbb/parallel_for.h>

#include <map>
#include <memory>
#include <mutex>

#include "codecs/export.h"

namespace quenlory::exporter {

namespace {

// Builds ICC profiles for the output spaces and converts float RGBA pixels into the Rec.2020 one.
// icc_profile and linear_icc_profile both go through made_once, which calls build and serialise on
// the first request for a space and curve and answers later ones from a locked map.
// convert_to_rec2020 opens its source and target bytes in an lcms2 context of its own, so error
// text belongs to one call, and then runs a single transform over chunks in parallel.
struct Space {
  cmsCIExyY white;
  cmsCIExyYTRIPLE primaries;
  const char* name;
};

// Chromaticities are xy pairs with Y set to 1. ProPhoto alone sits on a D50 white, and the default
// case serves Rec.2020.
Space space_of(ExportSpace s) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0}, d50{0.3457, 0.3585, 1.0};
  switch (s) {
    case ExportSpace::Srgb:
      return {d65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, "sRGB"};
    case ExportSpace::DisplayP3:
      return {d65, {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}}, "Display P3"};
    case ExportSpace::AdobeRgb:
      return {d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, "Adobe RGB"};
    case ExportSpace::ProPhoto:
      return {d50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, "ProPhoto RGB"};
    default:
      return {d65, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, "Rec.2020"};
  }
}

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// The first save, with a null buffer, only reports the size and the second writes the bytes. A
// null handle from a failed build ends as nullopt here.
std::optional<std::vector<uint8_t>> serialise(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  if (!p || !cmsSaveProfileToMem(p, nullptr, &size) || size == 0) return std::nullopt;
  std::vector<uint8_t> out(size);
  if (!cmsSaveProfileToMem(p, out.data(), &size)) return std::nullopt;
  out.resize(size);
  return out;
}

void set_description(cmsHPROFILE p, const std::string& text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text.c_str());
  // lcms2 stores its own copy of the tag, so the text object is still ours to free.
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

// params of the sRGB curve as lcms2 parametric type 4
const cmsFloat64Number kSrgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

// Without linear, every space carries the sRGB transfer curve over its own primaries. With it,
// parametric type 1 at gamma 1.0 is the identity.
Profile build(ExportSpace s, bool linear) {
  if (s == ExportSpace::Srgb && !linear) return Profile(cmsCreate_sRGBProfile());
  const Space sp = space_of(s);
  const cmsFloat64Number gamma1[1] = {1.0};
  cmsToneCurve* curve = linear ? cmsBuildParametricToneCurve(nullptr, 1, gamma1)
                               : cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
  if (!curve) return nullptr;
  // One curve serves all three channels, and the profile keeps its own copy, so the curve is freed
  // whether or not the profile was made.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile p(cmsCreateRGBProfile(&sp.white, &sp.primaries, curves));
  cmsFreeToneCurve(curve);
  if (p) set_description(p.get(), std::string(sp.name) + (linear ? " (linear)" : ""));
  return p;
}

// A space's profile is made once a run: lcms2 stamps each new profile with
// the time, so profiles made apart would give different bytes for the same
// document.
std::optional<std::vector<uint8_t>> made_once(ExportSpace space, bool linear) {
  static std::mutex mutex;
  static std::map<std::pair<ExportSpace, bool>, std::optional<std::vector<uint8_t>>> made;
  std::lock_guard lock(mutex);
  // A new entry starts as nullopt, so a failed build is remembered and not tried again. The lock
  // is held through the build, which keeps two threads from making the same profile twice.
  auto [it, fresh] = made.try_emplace({space, linear});
  if (fresh) {
    Profile p = build(space, linear);
    it->second = serialise(p.get());
  }
  return it->second;
}

}  // namespace

std::optional<std::vector<uint8_t>> icc_profile(ExportSpace space) {
  return made_once(space, false);
}

std::optional<std::vector<uint8_t>> linear_icc_profile(ExportSpace space) {
  return made_once(space, true);
}

namespace {
void capture_error(cmsContext ctx, cmsUInt32Number, const char* text) {
  auto* out = static_cast<std::string*>(cmsGetContextUserData(ctx));
  // Keeps the first message of a call and ignores those that follow it.
  if (out && out->empty()) *out = text;
}
}  // namespace

// A given profile describes the pixels and takes precedence over space, which is used only when
// profile is empty.
CodecResult<std::vector<float>> convert_to_rec2020(std::span<const float> rgba, ExportSpace space,
                                                   std::span<const uint8_t> profile,
                                                   ExportFormat target) {
  auto fail = [target](const std::string& detail) {
    return err(CodecError::unsupported(
        (target == ExportFormat::Jxl ? "JPEG XL export failed (" : "AVIF export failed (") +
        detail + "). Choose a smaller size or another format."));
  };
  std::vector<uint8_t> src_bytes(profile.begin(), profile.end());
  if (src_bytes.empty()) {
    auto own = icc_profile(space);
    if (!own) return fail("no profile");
    src_bytes = std::move(*own);
  }
  if (src_bytes.size() > 10485760) return fail("profile larger than 10 MiB");
  auto dst_bytes = icc_profile(ExportSpace::Rec2020);
  if (!dst_bytes) return fail("no profile");

  std::string message;
  cmsContext ctx = cmsCreateContext(nullptr, &message);
  if (!ctx) return fail("no colour context");
  cmsSetLogErrorHandlerTHR(ctx, capture_error);
  // Destruction runs backwards: dst and src close before guard deletes their context, and message,
  // which the error handler writes to, outlives them all.
  struct CtxGuard {
    cmsContext c;
    ~CtxGuard() { cmsDeleteContext(c); }
  } guard{ctx};
  Profile src(cmsOpenProfileFromMemTHR(ctx, src_bytes.data(), cmsUInt32Number(src_bytes.size())));
  if (!src) return fail(message.empty() ? "invalid ICC profile" : message);
  Profile dst(cmsOpenProfileFromMemTHR(ctx, dst_bytes->data(), cmsUInt32Number(dst_bytes->size())));
  if (!dst) return fail(message.empty() ? "invalid ICC profile" : message);
  // cmsFLAGS_COPY_ALPHA carries the fourth channel over, and cmsFLAGS_NOCACHE lets the parallel
  // tasks share one transform handle.
  cmsHTRANSFORM xf =
      cmsCreateTransformTHR(ctx, src.get(), TYPE_RGBA_FLT, dst.get(), TYPE_RGBA_FLT,
                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
  if (!xf) return fail(message.empty() ? "cannot build the colour transform" : message);
  std::vector<float> out(rgba.size());
  const size_t pixels = rgba.size() / 4;
  constexpr size_t kChunk = 8192;
  tbb::parallel_for(size_t(0), (pixels + kChunk - 1) / kChunk, [&](size_t c) {
    // The last chunk takes what is left: 20000 pixels make 3 chunks, the last with 20000 - 16384 =
    // 3616.
    const size_t first = c * kChunk, n = std::min(kChunk, pixels - first);
    cmsDoTransform(xf, &rgba[first * 4], &out[first * 4], cmsUInt32Number(n));
  });
  cmsDeleteTransform(xf);
  return out;
}

}  // namespace quenlory::exporter
