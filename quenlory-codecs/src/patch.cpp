// Erase-patch PNG writer and reader, and the display-to-working conversion
// of AI result colours.
#include "codecs/patch.h"

#include <algorithm>
#include <cmath>

#include "export_raster.h"

namespace quenlory::patch {

namespace {
// Stores an erase patch as a 16-bit RGBA PNG with a header row above its pixels, reads it back,
// and separately turns display colours into linear Rec.2020. The header holds four fixed samples
// and then six 32-bit fields, each as a low and a high half. write_patch_png and read_patch_png
// mirror each other in layout and value coding, so they must change together.
uint16_t cap(float v) { return uint16_t(std::min(std::round(v * 65535.0f), 65535.0f)); }
}  // namespace

CodecResult<void> write_patch_png(const std::string& path, const ErasePatch& p) {
  // The header fills 16 samples, which is four RGBA pixels, hence the least width of 4.
  if (p.width < 4 || p.height < 1 || p.values.size() != size_t(p.width) * p.height * 4)
    return err(CodecError::unsupported("erase patch " + std::to_string(p.width) + "x" +
                                       std::to_string(p.height) + " with " +
                                       std::to_string(p.values.size()) + " values"));
  std::vector<uint16_t> s(size_t(p.width) * (p.height + 1) * 4, 0);
  const uint32_t fields[6] = {p.frame_width, p.frame_height, p.x, p.y, p.width, p.height};
  s[0] = 0x5345;  // "ES"
  s[1] = 0x4552;  // "RE"
  s[2] = 1;
  s[3] = 0;
  for (int k = 0; k < 6; ++k) {
    // Low half first: 70000 is stored as 4464 and 1.
    s[4 + 2 * k] = uint16_t(fields[k]);
    s[5 + 2 * k] = uint16_t(fields[k] >> 16);
  }
  uint16_t* rows = &s[size_t(p.width) * 4];
  for (size_t i = 0; i < p.values.size(); ++i) {
    // Colour from 0 to 64 goes through a square root, which gives dark values finer steps: 1.0
    // becomes 0.125, sample 8192, and reads back as about 1. NaN and negatives become 0, and alpha
    // stays linear.
    const float v = p.values[i];
    if (i % 4 == 3)
      rows[i] = cap(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f));
    else
      rows[i] = cap(std::sqrt(std::min((v > 0 ? v : 0.0f) / 64.0f, 1.0f)));
  }
  return exporter::save_png_rgba16(path, s.data(), p.width, p.height + 1);
}

CodecResult<ErasePatch> read_patch_png(const std::string& path) {
  auto png = exporter::read_png_rgba16(path);
  if (!png) return err(std::move(png).error());
  const auto not_patch = [] {
    return err(CodecError::unsupported("not a Generative Erase result"));
  };
  // Must come before the header is indexed, as field(5) reaches sample 15.
  if (png->width <= 3 || png->height <= 1) return not_patch();
  const auto& s = png->samples;
  auto field = [&](int k) { return uint32_t(s[4 + 2 * k]) | uint32_t(s[5 + 2 * k]) << 16; };
  if (s[0] != 0x5345 || s[1] != 0x4552 || s[2] != 1 || s[3] != 0) return not_patch();
  ErasePatch p;
  p.frame_width = field(0);
  p.frame_height = field(1);
  p.x = field(2);
  p.y = field(3);
  p.width = field(4);
  p.height = field(5);
  if (p.width != png->width || p.height != png->height - 1) return not_patch();
  const size_t n = size_t(p.width) * p.height * 4;
  p.values.resize(n);
  const uint16_t* rows = &s[size_t(p.width) * 4];
  for (size_t i = 0; i < n; ++i) {
    const float x = rows[i] / 65535.0f;
    p.values[i] = i % 4 == 3 ? x : x * x * 64.0f;
  }
  return p;
}

std::array<float, 3> display_to_working(bool scene_referred, float r, float g, float b) {
  float c[3] = {r, g, b};
  for (float& v : c) {
    v = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    v = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (scene_referred) {
      // Solves y = x(2.51x + 0.03) / (x(2.43x + 0.59) + 0.14) for x by taking the positive root of
      // gg x² + f x - 0.14y = 0. The cap of 0.995 on y limits the result to about 6.3.
      const float y = std::clamp(v, 0.0f, 0.995f);
      const float f = 0.03f - 0.59f * y, gg = 2.51f - 2.43f * y;
      v = std::max((std::sqrt(std::max(f * f + 4 * gg * 0.14f * y, 0.0f)) - f) / (2 * gg), 0.0f);
    }
  }
  const float* m = colour::kRec709ToRec2020;
  return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
          m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
}

}  // namespace quenlory::patch
