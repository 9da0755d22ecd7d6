// The options of one photo's export: the shared choices with that photo's
// Exif block, which keeps only creator and copyright when asked to.
#pragma once

#include "contract/api.h"

namespace quenlory::export_opts_ui {

ExportOptions for_photo(const ExportOptions& options, const Photo& photo);

}  // namespace quenlory::export_opts_ui
