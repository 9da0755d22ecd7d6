// Mode words and fixed options of the command line's merges.
#include "merge/merge_command.h"

#include "merge/focus.h"
#include "merge/panorama.h"

namespace quenlory {

std::optional<MergeMode> parse_merge_mode(std::string_view word) {
  if (word == "hdr") return MergeMode::Hdr;
  if (word == "pano") return MergeMode::Panorama;
  if (word == "focus") return MergeMode::Focus;
  return std::nullopt;
}

MergeOutcome run_merge(MergeMode mode, const std::vector<LinearImage>& frames) {
  switch (mode) {
    case MergeMode::Hdr:
      return merge_hdr_opts(frames, true, 0.42f);
    case MergeMode::Focus:
      return focus::merge_focus_opts(frames, focus::FocusOpts{2, 50.0f, 70.0f, true});
    case MergeMode::Panorama:
      break;
  }
  return panorama::stitch_panorama_advanced(frames, 0, true, false, 0.0f);
}

}  // namespace quenlory
