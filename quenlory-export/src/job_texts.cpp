// Titles, progress lines and grouped failures of the Tasks list.
#include "export/job_texts.h"

#include <algorithm>
#include <cctype>

namespace quenlory::export_queue {

// Builds the strings shown for queued jobs: a title, a progress line, and failures folded together
// by identical text. The groups made by group_failures are what failure_line prints, one line per
// group, and nothing here keeps state.
std::string export_title(uint64_t count, ExportFormat format) {
  std::string ext(format_extension(format));
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return "Export " + std::to_string(count) + (count == 1 ? " photo as " : " photos as ") + ext;
}

std::string progress_text(uint64_t progress, uint64_t total, bool done, bool cancelled) {
  std::string counts = std::to_string(progress) + " / " + std::to_string(total);
  if (!done) return counts;
  return (cancelled ? "Cancelled \xC2\xB7 " : "Done \xC2\xB7 ") + counts;
}

std::vector<FailureGroup> group_failures(const std::vector<Failure>& failures) {
  std::vector<FailureGroup> groups;
  for (const auto& [name, text] : failures) {
    // Matched by exact text with a linear search, so groups stay in order of first occurrence; a
    // name that fails twice with the same text is listed twice.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const FailureGroup& g) { return g.text == text; });
    if (it == groups.end()) it = groups.insert(groups.end(), FailureGroup{text, {}});
    it->names.push_back(name);
  }
  return groups;
}

std::string failure_line(const FailureGroup& group) {
  std::string names = group.names.empty() ? std::string() : group.names.front();
  // Names a, b and c give "a and 2 more: text"; a group without names gives ": text".
  if (group.names.size() > 1) names += " and " + std::to_string(group.names.size() - 1) + " more";
  return names + ": " + group.text;
}

}  // namespace quenlory::export_queue
