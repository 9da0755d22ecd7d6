// The library screen's arithmetic, apart from drawing: grid geometry, the
// star zone of a card, caption cuts, the visible row range, stack counts,
// scope titles, the sort cycle and the date menu's entries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/query.h"

namespace quenlory::library_grid {

struct Geometry {
  int columns = 1;
  float card_w = 1.0f;
  float thumb_h = 0.66f;
  float card_h = 26.66f;
  size_t rows = 0;
  float pitch = 36.66f;  // card height plus the spacing
};
inline constexpr float kSpacing = 10.0f;

// `width` is the grid's room, `bar` what the scroll bar takes of it.
Geometry geometry(float width, float bar, float card_size, size_t photos);

// The rating a click at (x, y) on a card with its bottom-right corner at
// (right, bottom) sets; none outside the star zone.
std::optional<uint8_t> star_click(float x, float y, float right, float bottom, uint8_t rating);

// The file name as a card of width `card_w` shows it.
std::string caption(std::string_view name, float card_w);

struct RowRange {
  size_t first = 0;
  size_t last = 0;  // one past
};
// Rows laid out for a viewport from y0 to y1 over `rows` rows of `pitch`.
RowRange visible_rows(double y0, double y1, double pitch, size_t rows);

}  // namespace quenlory::library_grid

namespace quenlory::ext {

// Photos the collapsed stacks hide: per listed stack, its size less the
// photos of it in the list, never below 0.
int64_t hidden_in_stacks(const std::vector<std::optional<int64_t>>& stacks,
                         const std::map<int64_t, int64_t>& sizes);

}  // namespace quenlory::ext

namespace quenlory::library {

std::string scope_title(const LibraryScope& scope);
// The sort pill's label and the key a click steps to.
const char* sort_label(PhotoSort sort);
PhotoSort next_sort(PhotoSort sort);

}  // namespace quenlory::library

namespace quenlory::filter_bar {

// Years, then months, then days, each newest first and once.
std::vector<std::string> date_options(const std::vector<std::string>& days);

}  // namespace quenlory::filter_bar
