// Compare and cull: the comparison's rules, the pane geometry and the actions
// the screen's clicks and keys call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "contract/api.h"
#include "ui/kit/palette.h"

namespace quenlory {

struct QuenloryApp;

struct CompareMsg {
  std::vector<uint8_t> pixels;  // RGBA8 rows from the top
  int64_t photo_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

namespace cull {

// The comparison built on entering: the selection in list order (first four)
// or two photos from the anchor.
std::vector<int64_t> rebuild(const std::vector<int64_t>& list, const std::vector<int64_t>& selected,
                             std::optional<int64_t> active);
std::optional<std::vector<int64_t>> after_keep(const std::vector<int64_t>& compared,
                                               const std::vector<int64_t>& list);
// (new comparison, candidate).
std::optional<std::pair<std::vector<int64_t>, int64_t>> swap(const std::vector<int64_t>& compared,
                                                             const std::vector<int64_t>& list,
                                                             int64_t focused, int step);
// The photo "Add photo" appends, or none.
std::optional<int64_t> photo_to_add(const std::vector<int64_t>& compared,
                                    const std::vector<int64_t>& list);

struct PaneGeometry {
  float scale = 1.0f;
  float width = 0.0f;  // drawn size
  float height = 0.0f;
  float x = 0.0f;  // drawn picture's corner relative to the inner area
  float y = 0.0f;
};
// tw x th texels in an inner area of iw x ih points; full = the source's long side.
PaneGeometry pane_geometry(float iw, float ih, uint32_t tw, uint32_t th, uint32_t full,
                           float pixels_per_point, bool zoom, std::array<float, 2> focus);
// The focus a double click at (px, py), relative to the drawn picture, sets.
std::array<float, 2> focus_at(float px, float py, float drawn_w, float drawn_h);
std::array<float, 2> drag_focus(std::array<float, 2> focus, float dx, float dy, float drawn_w,
                                float drawn_h);
// Pane width and height for n panes in W x H.
std::pair<float, float> pane_size(float w, float h, size_t n);

// The screen, one frame, inside the current window.
void show_compare(QuenloryApp& app, const Palette& p);

// Actions.
void enter(QuenloryApp& app);  // the rebuild, when due this frame
void cull_flag(QuenloryApp& app, int64_t id, PickFlag flag);
void cull_keep(QuenloryApp& app);
void cull_swap(QuenloryApp& app, int64_t id, int step);
void add_photo(QuenloryApp& app);
void take_out(QuenloryApp& app, int64_t id);
void set_rating(QuenloryApp& app, const Photo& ph, uint8_t stars);
void set_label(QuenloryApp& app, const Photo& ph, const std::string& label);
void focus_step(QuenloryApp& app, int step);
void back_to_library(QuenloryApp& app);
// Starts loaders for compared photos without a picture; takes arrived ones.
void load_pictures(QuenloryApp& app);
std::optional<Photo> load_photo(QuenloryApp& app, int64_t id);

}  // namespace cull
}  // namespace quenlory
