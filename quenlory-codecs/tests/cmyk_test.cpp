// CMYK JPEG and TIFF files with an embedded CMYK profile, against ImageMagick's
// own conversion of the same files through that profile to sRGB.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "codecs/decode.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::pixel;
using testing::q;
using testing::run;

// Hands the sRGB to Lab transform to the sampling callback, which takes only an untyped pointer.
struct Cargo {
  cmsHTRANSFORM to_lab;
};

// A press that is not the plain ink product: lighter mid-tones, weaker black.
cmsInt32Number sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  float ink[4];
  for (int i = 0; i < 4; ++i) ink[i] = in[i] / 65535.0f;
  float rgb[3];
  // No ink gives 0.97 in each channel, and full black alone gives 0.2^0.7 * 0.95 + 0.02, about
  // 0.33. A reader that ignored the profile and multiplied the inks would get 1 and 0, far outside
  // the test's tolerance.
  for (int c = 0; c < 3; ++c)
    rgb[c] = std::pow((1 - ink[c]) * (1 - 0.8f * ink[3]), 0.7f) * 0.95f + 0.02f;
  cmsDoTransform(static_cast<Cargo*>(cargo)->to_lab, rgb, out, 1);
  return TRUE;
}

// Builds a CMYK output profile with only the device-to-Lab direction, which is enough to use it as
// a source.
void write_cmyk_profile(const std::filesystem::path& path) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  Cargo cargo{cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC,
                                 cmsFLAGS_NOCACHE)};
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  // Fills the 9^4 grid nodes by calling sample for each, so the transform in cargo must still be
  // open here.
  cmsStageSampleCLut16bit(clut, sample, &cargo, 0);
  // Curves, grid, curves is the stage order a LUT tag can store; null curves are identities. The
  // pipeline owns the stages once inserted, so freeing lut later frees them too.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
  cmsPipelineFree(lut);
  cmsCloseProfile(p);
  cmsDeleteTransform(cargo.to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
}

TEST(CmykDecode, EmbeddedCmykProfileMatchesImageMagick) {
  testing::TempDir dir;
  write_cmyk_profile(dir / "press.icc");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_TRUE(cmsSaveProfileToFile(srgb, (dir / "srgb.icc").c_str()));
  cmsCloseProfile(srgb);
  const std::string patches =
      "-size 8x8 xc:'cmyk(90%,10%,5%,10%)' xc:'cmyk(0,70%,85%,0)' xc:'cmyk(20%,20%,20%,60%)' "
      "xc:'cmyk(0,0,0,0)' +append ";
  for (const char* name : {"press.jpg", "press.tif", "press16.tif"}) {
    SCOPED_TRACE(name);
    const std::string extra = std::string(name) == "press16.tif" ? "-depth 16 " : "";
    const std::string quality = std::string(name) == "press.jpg" ? "-quality 100 " : "";
    // The picture has no profile yet, so -profile here only attaches the press profile. In the
    // next command the file already carries it, so -profile converts to sRGB.
    run("convert " + patches + "-colorspace CMYK -profile " + q(dir / "press.icc") + " " + extra +
        quality + q(dir / name));
    run("convert " + q(dir / name) + " -profile " + q(dir / "srgb.icc") + " -depth 16 " +
        q(dir / (std::string(name) + ".png")));
    auto ours = decode_photo(dir / name);
    ASSERT_TRUE(ours.ok()) << ours.error().text();
    auto ref = decode_photo(dir / (std::string(name) + ".png"));
    ASSERT_TRUE(ref.ok()) << ref.error().text();
    ASSERT_EQ(ours->width, 32u);
    // The four 8 px patches lie side by side, so columns 4, 12, 20 and 28 on row 4 are their
    // centres, clear of the edges where JPEG would blend neighbours.
    for (uint32_t x = 4; x < 32; x += 8)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel(*ours, x, 4)[c], pixel(*ref, x, 4)[c], 0.01f) << "x " << x << " c " << c;
  }
}

}  // namespace
}  // namespace quenlory
