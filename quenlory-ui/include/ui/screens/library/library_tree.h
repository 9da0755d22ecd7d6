// The sidebar's date and folder trees: their refresh from the catalog, the
// shared tree row, and what a click on a row or its arrow changes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "catalog/trees.h"
#include "ui/kit/icons.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::library_tree {

void refresh_trees(QuenloryApp& app);

enum class Arrow { Collapsed, Expanded, Leaf };
struct RowClicks {
  bool arrow = false;
  bool row = false;
};
RowClicks tree_row(int depth, Arrow arrow, icons::Icon icon, std::string_view name, int64_t count,
                   bool selected, const Palette& p);

void folder_rows(QuenloryApp& app, const std::vector<FolderTree>& nodes, int depth,
                 const Palette& p);
void show_date_tree(QuenloryApp& app, const Palette& p);
void date_rows(QuenloryApp& app, const std::vector<DateNode>& nodes, int depth, const Palette& p);

// Actions of the rows.
void toggle(QuenloryApp& app, const std::string& key);
void click_folder(QuenloryApp& app, const FolderTree& node);
void click_date_root(QuenloryApp& app, bool was_open, bool arrow);
void click_date(QuenloryApp& app, const std::string& key);
int64_t date_root_count(const QuenloryApp& app);

}  // namespace quenlory::library_tree
