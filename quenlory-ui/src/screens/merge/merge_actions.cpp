// What the merge screen's clicks change: the candidates and the photos in
// use, the left-out set and the start of the merge worker.
#include <algorithm>
#include <thread>

#include "merge/merge.h"
#include "ui/app/app.h"
#include "ui/screens/merge/merge.h"
#include "ui/screens/merge/merge_ui.h"

namespace quenlory {
namespace screens {

// Works out which photos a merge takes and starts it on a detached thread. merge_sources puts the
// selection in merge order, merge_used drops the left-out photos and cuts at the mode's limit, and
// run_merge packs the paths and options into a job of its own. The mode texts supply both the
// labels and that limit, so the strip's count and the merge agree.
const MergeModeTexts& merge_mode_texts(uint8_t mode) {
  static const MergeModeTexts kModes[] = {
      {"HDR Merge", "HDR Merge Options", "HDR photos", "One bracketed series, same size",
       "Merge HDR", 10},
      {"Panorama", "Panorama Options", "Panorama photos", "Overlap of about a third works best",
       "Merge Panorama", 60},
      {"Focus Stack", "Focus Stack Options", "Focus photos",
       "Same framing, focus moved step by step", "Merge Focus Stack", 100},
  };
  // A mode above 2 reads as Focus Stack, matching the clamp on job.kind in run_merge.
  return kModes[std::min<uint8_t>(mode, 2)];
}

std::vector<std::pair<std::string, std::string>> merge_summary(uint8_t mode, uint8_t projection,
                                                               const std::string& photos_text) {
  static const char* kProjections[] = {"Auto", "Spherical", "Cylindrical", "Perspective"};
  std::vector<std::pair<std::string, std::string>> rows = {{"Working space", "Linear Rec.2020"}};
  if (mode == 1) rows.emplace_back("Projection", kProjections[std::min<uint8_t>(projection, 3)]);
  rows.emplace_back("Selected photos", photos_text);
  return rows;
}

// erase returns how many entries it removed, so 0 means the id was absent and has to be added. Two
// calls restore the first state.
void toggle_left_out(QuenloryApp& app, int64_t id) {
  if (!app.merge_left_out.erase(id)) app.merge_left_out.insert(id);
}

}  // namespace screens

std::vector<Photo> QuenloryApp::merge_sources() const {
  std::vector<Photo> out;
  // Selected ids for which listed_photo finds nothing are dropped here.
  for (int64_t id : selection())
    if (const Photo* p = listed_photo(id)) out.push_back(*p);
  return merge_ui::merge_order(std::move(out));
}

// Left-out photos don't use up the limit. With 12 HDR sources and one left out, the first 10 of
// the other 11 are taken.
std::vector<Photo> QuenloryApp::merge_used() const {
  std::vector<Photo> out;
  const size_t limit = screens::merge_mode_texts(merge_mode).limit;
  for (const Photo& p : merge_sources()) {
    if (out.size() >= limit) break;
    if (!merge_left_out.count(p.id)) out.push_back(p);
  }
  return out;
}

void QuenloryApp::run_merge() {
  if (merging) return;
  const std::vector<Photo> used = merge_used();
  if (used.size() < 2) {
    merge_note = "Pick at least two photos in the Library.";
    return;
  }
  merge_ui::MergeJob job;
  uint32_t width = 0, height = 0;
  // The largest width and height are taken separately: 6000 x 4000 and 4000 x 6000 give 6000 x
  // 6000 for decode_edge.
  for (const Photo& p : used) {
    job.sources.emplace_back(p.path);
    width = std::max(width, p.width);
    height = std::max(height, p.height);
  }
  job.decode_edge = decode_edge(used.size(), width, height);
  job.kind = std::min<uint8_t>(merge_mode, 2);
  // These values are matched by position, so their order must follow the fields of the options
  // type. The boundary warp is held as a percentage and passed as a fraction, 50 becoming 0.5.
  job.options = {merge_hdr_align,    merge_deghost_ev, pano_projection,
                 merge_auto_crop,    merge_fill_edges, merge_boundary_warp / 100.0f,
                 merge_blend_radius, merge_halo,       merge_contrast,
                 merge_focus_align};
  job.tx = worker_tx;
  // Set before the thread starts, so another click returns at the top of this method. The job is
  // moved into the thread and shares no reference to app.
  merging = true;
  merge_note = "Merging " + std::to_string(used.size()) + " photos on all CPU cores\xE2\x80\xA6";
  std::thread(merge_ui::run_merge, std::move(job)).detach();
}

}  // namespace quenlory
