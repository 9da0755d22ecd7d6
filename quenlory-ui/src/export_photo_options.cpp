// Per-photo export options: the Exif block of the photo, or of its creator
// and copyright alone, or nothing.
#include "ui/export_photo_options.h"

#include "codecs/exif_out.h"

namespace quenlory::export_opts_ui {

ExportOptions for_photo(const ExportOptions& options, const Photo& photo) {
  ExportOptions out = options;
  if (!options.keep_metadata) {
    out.exif.clear();
    return out;
  }
  Photo details = photo;
  if (options.copyright_only) {
    details.taken_at.reset();
    details.iso.reset();
    details.aperture.reset();
    details.shutter.reset();
    details.focal.reset();
    details.camera.clear();
    details.lens.clear();
    details.title.clear();
    details.caption.clear();
    details.keywords.clear();
  }
  out.exif = exif_out::exif_block(details, options.space != ExportSpace::Srgb);
  return out;
}

}  // namespace quenlory::export_opts_ui
