// The merge worker and the options of the merge screen: the job a start
// hands to its thread, the output name beside the first source, what is
// written (16-bit display-encoded or 32-bit linear TIFF) and the options panel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "codecs/linear_image.h"
#include "contract/api.h"
#include "contract/result.h"
#include "ui/app/worker_msg.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::merge_ui {

struct MergeOptions {
  bool hdr_align = true;
  float deghost_ev = 0.42f;
  uint8_t projection = 0;
  bool auto_crop = true;
  bool fill_edges = false;
  float boundary_warp = 0;  // a fraction, percent / 100
  float blend_radius = 16;
  float halo = 50;
  float contrast = 70;
  bool focus_align = true;
};

struct MergeJob {
  std::vector<std::filesystem::path> sources;  // in merge order
  std::optional<uint32_t> decode_edge;
  uint8_t kind = 1;  // 0 HDR, 1 panorama, 2 focus stack
  MergeOptions options;
  WorkerSender tx;
};

// "IMG_7-HDR.tif" beside the source, then "IMG_7-HDR-2.tif", ...; the name
// is claimed by an exclusive create and the writer replaces the empty file.
Result<std::filesystem::path, std::string> merged_path(const std::filesystem::path& source,
                                                       uint8_t kind);

struct SavePlan {
  ExportOptions options;
  std::vector<float> encoded;  // the 16-bit plan's display-encoded copy; empty for 32 bits
};
// 32-bit linear Rec.2020 for scene-referred (RAW) merges, else 16-bit with
// the sRGB curve.
SavePlan save_plan(const LinearImage& merged);

// The focus blend radius at the first frame's width: radius x width / 6000,
// rounded, at least 1.
size_t focus_radius(float blend_radius, uint32_t width);

// The worker's body: decode, merge, write, one MergeDone message.
void run_merge(MergeJob job);

// The candidates of the photos: no videos, by capture time (none first),
// then by file name.
std::vector<Photo> merge_order(std::vector<Photo> photos);

void section_title(std::string_view text, const Palette& p);
void toggle_row(std::string_view name, std::string_view hint, bool& field, const Palette& p);
void projection_pills(uint8_t& projection, const Palette& p);
// The current merge kind's options, written into the application's fields.
void show_options(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::merge_ui
