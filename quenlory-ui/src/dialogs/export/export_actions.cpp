// The Export Photo window's choices and what they change in ExportOptions.
#include <algorithm>

#include "ui/dialogs/export/export_window.h"

namespace quenlory::export_window {

// Keeps ExportOptions consistent when the export format changes. depths_of lists the bit depths a
// format offers, and choose_format moves options.bits into that list when the old depth is not in
// it. The first entry of a list is also the fallback depth, so its position matters. The window
// draws its depth pills from the same list, so a pill cannot offer a depth that choose_format
// would refuse.
std::vector<uint8_t> depths_of(ExportFormat format) {
  switch (format) {
    case ExportFormat::Png:
    case ExportFormat::Avif:
    case ExportFormat::Jxl:
    case ExportFormat::Psd:
      return {8, 16};
    case ExportFormat::Tiff:
      return {16, 32};
    case ExportFormat::Dng:
      return {16};
    case ExportFormat::Jpeg:
    case ExportFormat::Webp:
      break;
  }
  return {8};
}

void choose_format(ExportOptions& options, ExportFormat format) {
  options.format = format;
  const std::vector<uint8_t> depths = depths_of(format);
  // Going from Tiff at 32 to Png finds no 32 in {8, 16}, so bits becomes 8; going from Png at 16
  // to Tiff keeps 16.
  if (std::find(depths.begin(), depths.end(), options.bits) == depths.end())
    options.bits = depths.front();
  if (format != ExportFormat::Jpeg) options.hdr_gain_map = false;
}

std::string depth_label(ExportFormat format, uint8_t bits) {
  // Avif still stores 16 in options.bits; only the label differs.
  if (bits == 16 && format == ExportFormat::Avif) return "10-bit";
  if (bits == 32) return "32-bit float";
  return std::to_string(bits) + "-bit";
}

bool has_quality(ExportFormat format) {
  return format == ExportFormat::Jpeg || format == ExportFormat::Webp ||
         format == ExportFormat::Avif || format == ExportFormat::Jxl;
}

}  // namespace quenlory::export_window
