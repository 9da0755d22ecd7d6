// Per-photo export options: the Exif block of the photo, or of its creator
// and copyright alone, or nothing; and the photo's planned file name.
#include "export/export_photo_options.h"

#include "catalog/rename.h"
#include "codecs/exif_out.h"
#include "contract/utf8.h"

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

Result<std::string, std::string> out_file_name(const ExportOptions& options, const Photo& photo,
                                               uint64_t index, std::string_view extension) {
  const std::string_view pattern =
      is_blank(options.name_template) ? std::string_view("{name}") : options.name_template;
  auto base = rename::expand_name(pattern, photo, index);
  if (!base) return err(std::move(base).error());
  return *base + "." + std::string(extension);
}

}  // namespace quenlory::export_opts_ui
