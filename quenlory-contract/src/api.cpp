// The photo record's camera summary and the value names of the api records.
#include "contract/api.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quenlory {
namespace {

// Nearest whole number, halves away from zero, saturating at the int32 range.
int64_t round_saturated(double v) {
  double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(r);
}

bool positive(const std::optional<double>& v) { return v && *v > 0; }

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::string Photo::exif_summary() const {
  std::vector<std::string> parts;
  if (positive(focal)) parts.push_back(std::to_string(round_saturated(*focal)) + " mm");
  if (positive(aperture)) parts.push_back("f/" + one_decimal(*aperture));
  if (positive(shutter)) {
    if (*shutter < 0.5)
      parts.push_back("1/" + std::to_string(round_saturated(1.0 / *shutter)) + " s");
    else
      parts.push_back(one_decimal(*shutter) + " s");
  }
  if (positive(iso)) parts.push_back("ISO " + std::to_string(round_saturated(*iso)));
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " \u00b7 ";
    out += p;
  }
  return out;
}

const char* photo_kind_name(PhotoKind kind) {
  switch (kind) {
    case PhotoKind::Raw:
      return "raw";
    case PhotoKind::Image:
      return "image";
    case PhotoKind::Video:
      return "video";
  }
  return "image";
}

const char* pick_flag_name(PickFlag flag) {
  switch (flag) {
    case PickFlag::None:
      return "none";
    case PickFlag::Pick:
      return "pick";
    case PickFlag::Reject:
      return "reject";
  }
  return "none";
}

const char* export_format_name(ExportFormat format) {
  static const char* const names[] = {"Jpeg", "Png", "Tiff", "Webp", "Avif", "Jxl", "Dng", "Psd"};
  return names[static_cast<int>(format)];
}

const char* export_space_name(ExportSpace space) {
  static const char* const names[] = {"Srgb", "DisplayP3", "AdobeRgb", "ProPhoto", "Rec2020"};
  return names[static_cast<int>(space)];
}

}  // namespace quenlory
