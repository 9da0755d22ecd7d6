// Drawing of the tree rows: indent, arrow and the sidebar row.
#include <cmath>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_tree.h"

namespace quenlory::library_tree {

// Draws the folder and date trees as indented rows and hands their clicks to the tree actions.
// tree_row draws one row and reports clicks on the arrow and on the row separately. folder_rows
// and date_rows call it for each node and recurse into the open ones, while show_date_tree adds
// the root and the undated row around the dates. A node's open state is read before its click is
// handled, so a toggle shows on the next frame.
RowClicks tree_row(int depth, Arrow arrow, icons::Icon icon, std::string_view name, int64_t count,
                   bool selected, const Palette& p) {
  RowClicks out;
  // Rounds the indent to steps of 1/32 point; depth 2 gives 24.
  const float indent = std::round(float(depth) * 12.0f * 32.0f) / 32.0f;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + indent, start.y));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::PushID(name.data(), name.data() + name.size());
  // Submitted for leaves as well, so that its 12 points are reserved and names at the same depth
  // line up. A leaf's click on it is not passed on.
  const bool arrow_clicked = ImGui::InvisibleButton("arrow", ImVec2(12, 24));
  ImGui::PopID();
  if (arrow != Arrow::Leaf) {
    out.arrow = arrow_clicked;
    const ImVec2 c(a.x + 6 + 2, a.y + 12);
    icons::paint_icon(
        ImGui::GetWindowDrawList(), ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f),
        arrow == Arrow::Expanded ? icons::Icon::ChevronDown : icons::Icon::ChevronRight,
        theme::col(p.text_faint));
  }
  // No spacing, so the row begins right where the arrow's area ends.
  ImGui::SameLine(0, 0);
  out.row = library::sidebar_row(icon, name, count, selected, p);
  return out;
}

void folder_rows(QuenloryApp& app, const std::vector<FolderTree>& nodes, int depth,
                 const Palette& p) {
  for (const FolderTree& node : nodes) {
    // The path is unique where the name may not be, so equally named folders under different
    // parents keep separate widget ids.
    ImGui::PushID(node.path.c_str());
    // The prefix keeps folder keys apart from date keys, as both live in app.expanded_nodes.
    const std::string key = "f:" + node.path;
    const bool open = app.expanded_nodes.count(key) > 0;
    const Arrow arrow = node.children.empty() ? Arrow::Leaf
                        : open                ? Arrow::Expanded
                                              : Arrow::Collapsed;
    const bool selected =
        app.query.scope.kind == LibraryScope::Kind::Folder && app.query.scope.text == node.path;
    const RowClicks c =
        tree_row(depth, arrow, icons::Icon::Folder, node.name, node.count, selected, p);
    // The arrow is tested first, so opening a folder does not change which photos are shown.
    if (c.arrow)
      toggle(app, key);
    else if (c.row)
      click_folder(app, node);
    if (open) folder_rows(app, node.children, depth + 1, p);
    ImGui::PopID();
  }
}

void show_date_tree(QuenloryApp& app, const Palette& p) {
  const bool open = app.expanded_nodes.count("dates") > 0;
  // The root is drawn unselected whatever the scope is, and its count includes the undated photos.
  const RowClicks c = tree_row(0, open ? Arrow::Expanded : Arrow::Collapsed, icons::Icon::Calendar,
                               "By date", date_root_count(app), false, p);
  // Both kinds of click go to one function; the arrow flag tells it whether to stop after
  // toggling.
  if (c.arrow || c.row) click_date_root(app, open, c.arrow);
  if (!open) return;
  // The rows walk a copy, so a click that leads to app.date_tree being rebuilt cannot invalidate
  // the nodes still being drawn.
  const std::vector<DateNode> nodes = app.date_tree;
  date_rows(app, nodes, 1, p);
  if (app.undated_count > 0) {
    // A date scope with empty text stands for the undated photos; scope_title uses the same
    // convention.
    const bool selected =
        app.query.scope.kind == LibraryScope::Kind::Date && app.query.scope.text.empty();
    if (tree_row(1, Arrow::Leaf, icons::Icon::Calendar, "Undated", app.undated_count, selected, p)
            .row)
      click_date(app, "");
  }
}

void date_rows(QuenloryApp& app, const std::vector<DateNode>& nodes, int depth, const Palette& p) {
  for (const DateNode& node : nodes) {
    ImGui::PushID(node.key.c_str());
    const std::string key = "d:" + node.key;
    const bool open = app.expanded_nodes.count(key) > 0;
    const Arrow arrow = node.children.empty() ? Arrow::Leaf
                        : open                ? Arrow::Expanded
                                              : Arrow::Collapsed;
    // The key must match in full, so choosing a day does not highlight the month or year above it.
    const bool selected =
        app.query.scope.kind == LibraryScope::Kind::Date && app.query.scope.text == node.key;
    const RowClicks c =
        tree_row(depth, arrow, icons::Icon::Calendar, node.label, node.count, selected, p);
    if (c.arrow)
      toggle(app, key);
    else if (c.row)
      click_date(app, node.key);
    // Children are drawn while this node's id is still pushed, which nests their widget ids under
    // it.
    if (open) date_rows(app, node.children, depth + 1, p);
    ImGui::PopID();
  }
}

}  // namespace quenlory::library_tree
