// The library screen: its frame, sidebar, tool bar, grid, filter row and
// info panel (drawn in *_view.cpp), and the actions their clicks call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "catalog/query.h"
#include "ui/app/photo_action.h"
#include "ui/app/shortcuts.h"
#include "ui/kit/icons.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::library {

void show_library(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
// One sidebar row; true when clicked this frame.
bool sidebar_row(icons::Icon icon, std::string_view name, std::optional<int64_t> count,
                 bool selected, const Palette& p);
void sidebar(QuenloryApp& app, const Palette& p);
// Laid out leftwards from the right end of the header, centred on `right_centre`.
void toolbar(QuenloryApp& app, const Palette& p, ImVec2 right_centre);
void photo_info_panel(const Palette& p, const Photo& photo, QuenloryApp& app);
void filter_pills(QuenloryApp& app, const Palette& p);
// Drawn leftwards from `right`, centred on `centre_y`.
void lightroom_import_link(QuenloryApp& app, const Palette& p, float right, float centre_y);

// Actions of the clicks.
void set_scope(QuenloryApp& app, const LibraryScope& scope);
void step_sort(QuenloryApp& app);
void flip_direction(QuenloryApp& app);
// The size a pointer at x gives on a slider from left to right.
float thumb_size_at(float x, float left, float right);
// "Open in Edit" and a double click: the edit screen on the active photo.
void open_in_edit(QuenloryApp& app);
// The library keys the frame took, and the colour label keys.
void run_key_action(QuenloryApp& app, shortcuts::LibraryAction action);
void label_key(QuenloryApp& app, shortcuts::Action action);
// Sets the label of the targets (an empty name clears it) and refreshes.
void set_selection_label(QuenloryApp& app, const std::string& label);

}  // namespace quenlory::library

namespace quenlory::library_grid {

// What the cards of one frame asked for, applied after the scroll area.
struct GridClicks {
  std::vector<int64_t> drawn;
  std::vector<std::pair<int64_t, std::string>> requests;
  std::optional<int64_t> clicked;
  std::optional<int64_t> double_clicked;
  std::optional<std::pair<int64_t, uint8_t>> star;
  bool command = false;
  bool shift = false;
  std::optional<PhotoAction> action;  // chosen in a photo menu
};

void show_grid(QuenloryApp& app, const Palette& p);
void apply_clicks(QuenloryApp& app, const GridClicks& clicks);

}  // namespace quenlory::library_grid

namespace quenlory::photo_meta {

// The five colour labels in menu order.
struct LabelColour {
  const char* name;
  Rgba colour;
};
extern const LabelColour kLabels[5];
std::optional<Rgba> label_colour(std::string_view name);

void paint_card_marks(ImDrawList* painter, ImVec2 box_min, ImVec2 box_max, const Photo& photo,
                      const Palette& p);

}  // namespace quenlory::photo_meta

namespace quenlory::filter_bar {

// Filter edits; each returns whether the query changed.
bool toggle_flag(PhotoQuery& q, PickFlag flag);
bool set_min_rating(PhotoQuery& q, uint8_t stars);
bool toggle_unrated(PhotoQuery& q);
bool toggle_label(PhotoQuery& q, const std::string& label);
bool toggle_edited(PhotoQuery& q);
// A value menu's pick: none is its "Any" entry.
bool pick_value(std::optional<std::string>& field, const std::optional<std::string>& value);
// The exposure row's check box and its two numbers.
bool set_range_enabled(std::optional<Range>& field, bool on, const std::optional<Range>& bounds);
bool edit_range(std::optional<Range>& field, double low, double high, const Range& bounds);
bool clear_exposure(PhotoQuery& q);

bool metadata_filters(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::filter_bar
