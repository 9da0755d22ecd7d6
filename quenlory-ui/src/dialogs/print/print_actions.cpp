// What the Print window's grid pills and page arrows do.
#include <algorithm>

#include "ui/dialogs/print/print_dialog.h"

namespace quenlory::print_ui {

void choose_grid(PrintState& state, uint64_t columns, uint64_t rows) {
  state.columns = columns;
  state.rows = rows;
}

bool grid_selected(const PrintState& state, uint64_t columns, uint64_t rows) {
  return state.columns == columns && state.rows == rows;
}

void clamp_page(PrintState& state, size_t pages) {
  // With no pages the page is 0, and the test also keeps pages - 1 from wrapping round. Page 5 of
  // 3 becomes 2, the last one counted from 0.
  state.page = pages == 0 ? 0 : std::min<uint64_t>(state.page, pages - 1);
}

void previous_page(PrintState& state) {
  if (state.page > 0) --state.page;
}

void next_page(PrintState& state, size_t pages) {
  // Stops at the last page: with 3 pages, page 2 stays 2. Without pages nothing changes.
  if (pages > 0) state.page = std::min<uint64_t>(state.page + 1, pages - 1);
}

}  // namespace quenlory::print_ui
