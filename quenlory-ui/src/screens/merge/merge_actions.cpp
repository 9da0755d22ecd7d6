// What the merge screen's clicks change: the photos in use, the left-out
// set and the merge worker over the merge command.
#include <algorithm>
#include <thread>

#include "codecs/export.h"
#include "merge/merge_command.h"
#include "platform/unique_path.h"
#include "ui/app/app.h"
#include "ui/screens/merge/merge.h"

namespace quenlory {
namespace screens {

const MergeModeTexts& merge_mode_texts(uint8_t mode) {
  static const MergeModeTexts kModes[] = {
      {"HDR Merge", "HDR Merge Options", "HDR photos", "One bracketed series, same size",
       "Merge HDR", 10},
      {"Panorama", "Panorama Options", "Panorama photos", "Overlap of about a third works best",
       "Merge Panorama", 60},
      {"Focus Stack", "Focus Stack Options", "Focus photos",
       "Same framing, focus moved step by step", "Merge Focus Stack", 100},
  };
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

void toggle_left_out(QuenloryApp& app, int64_t id) {
  if (!app.merge_left_out.erase(id)) app.merge_left_out.insert(id);
}

}  // namespace screens

std::vector<Photo> QuenloryApp::merge_sources() const {
  std::vector<Photo> out;
  for (const Photo& p : photos)
    if (selected_ids.count(p.id)) out.push_back(p);
  return out;
}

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
  merging = true;
  merge_note = "Merging " + std::to_string(used.size()) + " photos on all CPU cores\xE2\x80\xA6";
  std::vector<std::filesystem::path> files;
  for (const Photo& p : used) files.emplace_back(p.path);
  static const MergeMode kModes[] = {MergeMode::Hdr, MergeMode::Panorama, MergeMode::Focus};
  static const char* kSuffix[] = {"-hdr", "-pano", "-focus"};
  const uint8_t mode = std::min<uint8_t>(merge_mode, 2);
  std::thread([tx = worker_tx, files = std::move(files), mode] {
    auto merged = merge_files(kModes[mode], files);
    if (!merged) {
      tx.send(MergeDoneMsg{err(merged.error())});
      return;
    }
    const std::filesystem::path& first = files.front();
    auto out = platform::reserve_unique_path(first.parent_path(),
                                             first.stem().string() + kSuffix[mode], "tif");
    if (!out) {
      tx.send(MergeDoneMsg{err(out.error())});
      return;
    }
    const LinearImage& image = merged->image;
    const std::vector<uint8_t> bytes = image.to_srgb_u8();
    std::vector<float> pixels(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) pixels[i] = float(bytes[i]) / 255.0f;
    ExportOptions options = ExportOptions::defaults();
    options.format = ExportFormat::Tiff;
    options.bits = 16;
    auto written =
        exporter::write_export(out->string(), image.width, image.height, pixels, options, false);
    if (!written) {
      std::filesystem::remove(*out);
      tx.send(MergeDoneMsg{err(written.error().text())});
      return;
    }
    MergeSaved saved;
    saved.preview = std::move(merged->image);
    saved.summary = merged->report;
    saved.saved = *out;
    saved.bits = 16;
    tx.send(MergeDoneMsg{std::move(saved)});
  }).detach();
}

}  // namespace quenlory
