// Photo camera summary and export option defaults.
#include "contract/api.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenlory {
namespace {

struct SummaryCase {
  std::optional<double> focal, aperture, shutter, iso;
  const char* want;
};

TEST(PhotoTest, ExifSummary) {
  const SummaryCase cases[] = {
      {35, 2.8, 0.004, 400, "35 mm \u00b7 f/2.8 \u00b7 1/250 s \u00b7 ISO 400"},
      {23.5, {}, {}, {}, "24 mm"},
      {{}, {}, 0.3, {}, "1/3 s"},
      {{}, {}, 0.5, {}, "0.5 s"},
      {{}, {}, 1.0, {}, "1.0 s"},
      {{}, 11, {}, {}, "f/11.0"},
      {{}, {}, {}, 100, "ISO 100"},
      {{}, {}, {}, {}, ""},
      {0, 0, 0, 0, ""},
      {-5, std::nan(""), {}, 1e12, "ISO 2147483647"},
  };
  for (const auto& c : cases) {
    Photo p;
    p.focal = c.focal;
    p.aperture = c.aperture;
    p.shutter = c.shutter;
    p.iso = c.iso;
    EXPECT_EQ(p.exif_summary(), c.want);
  }
}

}  // namespace
}  // namespace quenlory
