// The merge worker: the sources decoded within the merge's pixel budget, the
// chosen merge with the screen's options, the TIFF written beside the first
// source under a claimed name, and one message back to the window.
#include <algorithm>
#include <cmath>

#include "codecs/decode.h"
#include "codecs/export.h"
#include "contract/utf8.h"
#include "merge/focus.h"
#include "merge/merge.h"
#include "merge/panorama.h"
#include "platform/unique_path.h"
#include "ui/screens/merge/merge_ui.h"

namespace quenlory::merge_ui {

namespace fs = std::filesystem;

// Names the output after the first source: "a/IMG_1.CR2" with kind 1 asks for "IMG_1-Pano" in
// folder "a". A name that is empty, a bare dot entry or not valid UTF-8 falls back to "Merge", and
// a bare file name uses the current folder.
Result<fs::path, std::string> merged_path(const fs::path& source, uint8_t kind) {
  static const char* kWords[] = {"HDR", "Pano", "Focus"};
  fs::path folder = source.parent_path();
  if (folder.empty()) folder = ".";
  std::string stem = "Merge";
  const std::string name = source.filename().string();
  if (!name.empty() && name != "." && name != ".." && is_valid_utf8(name)) {
    // Only the last extension is cut, so "a.b.tif" gives "a.b". A dot in first place is part of
    // the name, so ".raw" stays whole and does not leave an empty stem.
    const size_t dot = name.rfind('.');
    stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }
  // Kinds above 2 are held at "Focus", matching the default branch of the switch in
  // merge_and_save.
  return platform::reserve_unique_path(folder, stem + "-" + kWords[std::min<uint8_t>(kind, 2)],
                                       "tif");
}

// Sets the export options and, for 16-bit output, makes an encoded copy of the pixels. A
// scene-referred merge is planned at 32 bits with encoded left empty, which tells merge_and_save
// to write the linear pixels as they are.
SavePlan save_plan(const LinearImage& merged) {
  SavePlan plan;
  plan.options = ExportOptions::defaults();
  plan.options.name_template = "{name}";
  plan.options.format = ExportFormat::Tiff;
  plan.options.space = ExportSpace::Rec2020;
  plan.options.quality = 100;
  plan.options.bits = merged.scene_referred ? 32 : 16;
  if (plan.options.bits == 32) return plan;
  plan.encoded.resize(merged.pixels.size());
  // Colour is held to 0..1 and put through the sRGB curve: 0.002 lies on the straight part and
  // gives about 0.026, while 0.5 gives about 0.735. The fourth value of each pixel is copied
  // unchanged.
  for (size_t i = 0; i + 3 < merged.pixels.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      const float x = merged.pixels[i + c];
      const float v = x > 0 ? std::min(x, 1.0f) : 0.0f;  // NaN gives 0
      plan.encoded[i + c] =
          v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    }
    plan.encoded[i + 3] = merged.pixels[i + 3];
  }
  return plan;
}

// Scales the blend radius from a 6000-pixel-wide frame to the decoded width, so a smaller decode
// blends over the same share of the picture: 8 at width 3000 gives 4. Results below 1 are raised
// to 1.
size_t focus_radius(float blend_radius, uint32_t width) {
  const double r = std::round(double(blend_radius) * double(width) / 6000.0);
  return size_t(std::max(r, 1.0));
}

namespace {

// Needs at least one source, since front() is used on both the frames and the paths; run_merge
// checks that first.
Result<MergeSaved, std::string> merge_and_save(const MergeJob& job) {
  std::vector<LinearImage> frames;
  frames.reserve(job.sources.size());
  for (const fs::path& source : job.sources) {
    auto decoded = decode_photo(source, job.decode_edge);
    // One unreadable source ends the whole merge, before any output name is claimed.
    if (!decoded) return err("Could not open " + source.string() + ": " + decoded.error().text());
    frames.push_back(std::move(*decoded));
  }
  const MergeOptions& o = job.options;
  MergeOutcome merged = [&]() -> MergeOutcome {
    switch (job.kind) {
      case 0:
        return merge_hdr_opts(frames, o.hdr_align, o.deghost_ev);
      case 1:
        return panorama::stitch_panorama_advanced(frames, o.projection, o.auto_crop, o.fill_edges,
                                                  o.boundary_warp);
      default: {
        focus::FocusOpts f;
        f.radius = focus_radius(o.blend_radius, frames.front().width);
        f.halo_suppression = o.halo;
        f.contrast_weight = o.contrast;
        f.align = o.focus_align;
        return focus::merge_focus_opts(frames, f);
      }
    }
  }();
  // The decoded sources are released here so they do not sit in memory beside the merged image and
  // its encoded copy.
  frames.clear();
  frames.shrink_to_fit();
  if (!merged) return err(merge_error_text(merged.error()));
  // The name is claimed only after the merge has succeeded, so a failed merge leaves no file
  // behind.
  auto out = merged_path(job.sources.front(), job.kind);
  if (!out) return err("Could not save " + job.sources.front().string() + ": " + out.error());
  const LinearImage& image = merged->image;
  const SavePlan plan = save_plan(image);
  // This reference points into either merged or plan, so both must stay alive until the write is
  // over.
  const std::vector<float>& pixels = plan.encoded.empty() ? image.pixels : plan.encoded;
  auto written =
      exporter::write_export(out->string(), image.width, image.height, pixels, plan.options, false);
  if (!written) {
    // An error from the removal is dropped, and the user sees the write error that caused it.
    std::error_code ec;
    fs::remove(*out, ec);  // the claim, never a file of someone else's
    return err("Could not save " + out->string() + ": " + written.error().text());
  }
  MergeSaved saved;
  saved.preview = image.resize_max_edge(2048);
  saved.summary = merged->report;
  saved.saved = *out;
  saved.bits = plan.options.bits;
  return saved;
}

}  // namespace

void run_merge(MergeJob job) {
  if (job.sources.empty()) {
    job.tx.send(MergeDoneMsg{err(merge_error_text(MergeError::too_few_photos()))});
    return;
  }
  auto outcome = merge_and_save(job);
  job.tx.send(MergeDoneMsg{std::move(outcome)});
}

// Undated photos count as time 0 and so come before those taken after 1970. Equal times are
// ordered by name, and full ties keep their incoming order.
std::vector<Photo> merge_order(std::vector<Photo> photos) {
  std::erase_if(photos, [](const Photo& p) { return p.kind == PhotoKind::Video; });
  std::stable_sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) {
    const int64_t ta = a.taken_at.value_or(0), tb = b.taken_at.value_or(0);
    if (ta != tb) return ta < tb;
    return a.name < b.name;
  });
  return photos;
}

}  // namespace quenlory::merge_ui
