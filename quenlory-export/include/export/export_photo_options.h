// The options of one photo's export: the shared choices with that photo's
// Exif block, which keeps only creator and copyright when asked to, and the
// file name planned for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/api.h"
#include "contract/result.h"

namespace quenlory::export_opts_ui {

ExportOptions for_photo(const ExportOptions& options, const Photo& photo);

// The name template expanded for the photo at `index` in the job, a dot and
// `extension`; a blank template counts as "{name}". Fails with the
// template's message.
Result<std::string, std::string> out_file_name(const ExportOptions& options, const Photo& photo,
                                               uint64_t index, std::string_view extension);

}  // namespace quenlory::export_opts_ui
