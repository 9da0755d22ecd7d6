// Gain PNG writer and reader.
#include "codecs/gain.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "export_raster.h"

namespace quenlory::gain {

CodecResult<void> write_gain_png(const std::string& path, const LinearImage& first,
                                 const LinearImage& second, float range) {
  if (first.width != second.width || first.height != second.height)
    return err(CodecError::unsupported("gain needs pictures of one size"));
  const size_t n = size_t(first.width) * first.height;
  if (first.pixels.size() < n * 4 || second.pixels.size() < n * 4)
    return err(CodecError::unsupported("invalid image dimensions"));
  // std::clamp below needs its lower bound not above its upper one, which a negative range would
  // break.
  range = std::max(range, 0.0f);
  std::vector<uint16_t> samples(n * 4);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      for (int c = 0; c < 3; ++c) {
        const float a = std::max(first.pixels[i * 4 + c], 0.0f);
        const float b = std::max(second.pixels[i * 4 + c], 0.0f);
        float g = std::log2((b + 0.015f) / (a + 0.015f));
        // NaN passes through std::max and std::clamp, so it is caught here before the integer
        // cast.
        g = std::isnan(g) ? 0.0f : std::clamp(g, -range, range);
        const float s = std::clamp(g * 0.125f + 0.5f, 0.0f, 1.0f);
        samples[i * 4 + c] = uint16_t(std::min(std::round(s * 65535.0f), 65535.0f));
      }
      samples[i * 4 + 3] = 65535;
    }
  });
  return exporter::save_png_rgba16(path, samples.data(), first.width, first.height);
}

// Undoes the scaling of write_gain_png: samples 0 to 65535 become -4 to 4 stops, so larger gains
// come back cut to that. Alpha is set to 1.
CodecResult<GainValues> read_gain_png(const std::string& path) {
  auto png = exporter::read_png_rgba16(path);
  if (!png) return err(std::move(png).error());
  GainValues out{png->width, png->height, std::vector<float>(png->samples.size())};
  for (size_t i = 0; i < out.values.size(); ++i)
    out.values[i] = i % 4 == 3 ? 1.0f : (png->samples[i] / 65535.0f - 0.5f) * 2.0f * 4.0f;
  return out;
}

}  // namespace quenlory::gain
