// The trees' refresh and the actions of their rows.
#include "ui/screens/library/library_tree.h"

#include "ui/app/app.h"

namespace quenlory::library_tree {

// Loads the date and folder trees from the catalog and turns clicks on their rows into a new query
// scope. The click functions set the scope and the library screen first, then refresh. Open rows
// are remembered as keys in app.expanded_nodes.
void refresh_trees(QuenloryApp& app) {
  if (!app.catalog) return;
  if (auto days = app.catalog->day_counts()) {
    app.date_tree = tree::build_date_tree(days->days);
    app.undated_count = days->undated;
  } else {
    // A failed read empties the date tree so that old counts do not linger.
    app.date_tree.clear();
    app.undated_count = 0;
  }
  app.folder_tree = app.catalog->folder_tree().value_or({});
}

void toggle(QuenloryApp& app, const std::string& key) {
  // erase returns 0 when the key was absent, and only then is it inserted.
  if (!app.expanded_nodes.erase(key)) app.expanded_nodes.insert(key);
}

void click_folder(QuenloryApp& app, const FolderTree& node) {
  app.query.scope = LibraryScope::folder(node.path, true);
  app.screen = kLibrary;
  app.refresh_query();
}

void click_date_root(QuenloryApp& app, bool was_open, bool arrow) {
  // The arrow just opens or closes the node. A click on the row opens a closed node but leaves an
  // open one open, and also shows all photos, newest first.
  if (arrow || !was_open) toggle(app, "dates");
  if (arrow) return;
  app.query.sort = PhotoSort::Taken;
  app.query.descending = true;
  app.query.scope = LibraryScope::of(LibraryScope::Kind::All);
  app.screen = kLibrary;
  app.refresh_query();
}

void click_date(QuenloryApp& app, const std::string& key) {
  app.query.scope = LibraryScope::date(key);
  app.screen = kLibrary;
  app.refresh_query();
}

int64_t date_root_count(const QuenloryApp& app) {
  int64_t n = app.undated_count;
  // Only the top level is added up, so a node's count has to include its children.
  for (const DateNode& y : app.date_tree) n += y.count;
  return n;
}

}  // namespace quenlory::library_tree
