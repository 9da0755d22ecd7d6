// The texts of the Tasks list: job titles, progress lines and failures
// grouped by their error text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contract/api.h"
#include "export/export_job.h"

namespace quenlory::export_queue {

// "Export 3 photos as JPG".
std::string export_title(uint64_t count, ExportFormat format);

// "{} / {}" while running, "Cancelled · {} / {}" or "Done · {} / {}" when done.
std::string progress_text(uint64_t progress, uint64_t total, bool done, bool cancelled);

struct FailureGroup {
  std::string text;
  std::vector<std::string> names;
};

// Failures with equal texts together, in the order of each text's first
// failure; names in the order they came.
std::vector<FailureGroup> group_failures(const std::vector<Failure>& failures);

// "IMG_1.jpg: text" or "IMG_1.jpg and 3 more: text".
std::string failure_line(const FailureGroup& group);

}  // namespace quenlory::export_queue
