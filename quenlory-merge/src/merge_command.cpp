// Mode words and fixed options of the command line's merges.
#include "merge/merge_command.h"

#include "codecs/decode.h"
#include "merge/focus.h"
#include "merge/panorama.h"

namespace quenlory {

std::optional<MergeMode> parse_merge_mode(std::string_view word) {
  if (word == "hdr") return MergeMode::Hdr;
  if (word == "pano") return MergeMode::Panorama;
  if (word == "focus") return MergeMode::Focus;
  return std::nullopt;
}

// HDR aligns and rejects ghosts beyond 0.42 EV. The panorama chooses its projection from the frame
// count and crops, with edge fill and boundary warp off.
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

// Decodes one file after another and returns the first decode error before any merging starts. The
// input order is kept, and it matters: focus stacking and the panorama relate each frame to its
// neighbour in the list.
Result<MergeResult, std::string> merge_files(MergeMode mode,
                                             const std::vector<std::filesystem::path>& files) {
  std::vector<LinearImage> frames;
  frames.reserve(files.size());
  for (const auto& file : files) {
    auto decoded = decode_photo(file, kMergeCommandEdge);
    if (!decoded) return err(decoded.error().text());
    frames.push_back(std::move(decoded).value());
  }
  auto merged = run_merge(mode, frames);
  if (!merged) return err(merge_error_text(merged.error()));
  return std::move(merged).value();
}

}  // namespace quenlory
