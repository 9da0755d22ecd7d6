// White-balance presets: mired shifts and the label that a setting matches.
#include "ui/screens/develop/wb_presets.h"

#include <gtest/gtest.h>

namespace quenlory {
namespace {

TEST(WhiteBalancePresets, TempForKelvinAtAsShot) {
  // A temperature above the as-shot one gives a positive value and one below it a negative value,
  // to two decimals. The last two rows reach the limits of 100 and -100.
  struct Case {
    double kelvin, as_shot, temp;
  } cases[] = {
      {5200, 5200, 0},      {5200, 5000, 7.53}, {7000, 5000, 37.35},
      {2850, 5000, -61.69}, {1e6, 2000, 100},   {2000, 50000, -100},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(wb::temp_for(c.kelvin, c.as_shot), c.temp) << c.kelvin << " at " << c.as_shot;
  }
  // Kelvin outside 2000..50000 counts as its nearest end.
  EXPECT_DOUBLE_EQ(wb::temp_for(1000, 5000), wb::temp_for(2000, 5000));
  EXPECT_DOUBLE_EQ(wb::temp_for(90000, 5000), wb::temp_for(50000, 5000));
}

TEST(WhiteBalancePresets, LabelOfASetting) {
  // The same label needs a different temp for each as-shot value: 5200 K is 7.53 at 5000 but 0 at
  // 5200, where "As shot" wins over "Daylight". A tint of 0.04 still counts as 0. Tint 14 fits
  // 4000 K, and with Daylight's temp it gives "Custom".
  struct Case {
    double temp, tint, as_shot;
    const char* label;
  } cases[] = {
      {0, 0, 5200, "As shot"},       {0, 0.04, 5000, "As shot"},
      {7.53, 0, 5000, "Daylight"},   {37.35, 0, 5000, "Shade"},
      {-61.69, 0, 5000, "Tungsten"}, {wb::temp_for(4000, 5000), 14, 5000, "Fluorescent"},
      {7.53, 14, 5000, "Custom"},    {12.0, 0, 5000, "Custom"},
  };
  for (const auto& c : cases) EXPECT_EQ(wb::preset_label(c.temp, c.tint, c.as_shot), c.label);
}

}  // namespace
}  // namespace quenlory
