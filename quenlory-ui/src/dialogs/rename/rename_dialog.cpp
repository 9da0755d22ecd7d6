// The rename dialog's preview and its batch rename.
#include "ui/dialogs/rename/rename_dialog.h"

#include <algorithm>

#include "catalog/rename.h"
#include "ui/app/app.h"

namespace quenlory::library_ops {

// names holds one result per photo. all_of is true for an empty list, so the photos check is what
// keeps the button off when nothing is selected.
bool RenamePreview::can_rename() const {
  return !photos.empty() &&
         std::all_of(names.begin(), names.end(), [](const auto& n) { return bool(n); });
}

// Counts the photos beyond the rows the dialog shows; empty when they all fit, which the dialog
// takes as no line to draw.
std::string RenamePreview::more_text() const {
  if (photos.size() <= kPreviewRows) return {};
  return "\xE2\x80\xA6 and " + std::to_string(photos.size() - kPreviewRows) + " more";
}

std::string RenamePreview::button_text() const {
  return "Rename " + std::to_string(photos.size()) + " photos";
}

// Photos come in the order of app.photos, not in the order they were selected, and that position,
// counted from 0, is what expand_name gets. Selected ids that are not in app.photos are left out.
RenamePreview preview(const QuenloryApp& app, const std::string& pattern) {
  RenamePreview out;
  const std::vector<int64_t> targets = app.selection();
  for (const Photo& p : app.photos)
    if (std::find(targets.begin(), targets.end(), p.id) != targets.end()) out.photos.push_back(p);
  for (size_t i = 0; i < out.photos.size(); ++i)
    out.names.push_back(rename::expand_name(pattern, out.photos[i], i));
  return out;
}

// Photos whose name could not be made are skipped here too, so reading *pv.names[i] is valid even
// if can_rename was not asked first.
void run_rename(QuenloryApp& app, const RenamePreview& pv) {
  if (!app.catalog) return;
  std::vector<std::pair<int64_t, std::string>> pairs;
  for (size_t i = 0; i < pv.photos.size(); ++i)
    if (pv.names[i]) pairs.emplace_back(pv.photos[i].id, *pv.names[i]);
  auto steps = app.catalog->batch_rename(pairs);
  if (!steps) {
    app.status = "Rename failed: " + steps.error().text();
    return;
  }
  // The count has to be read before the next line moves the steps into the undo list.
  app.status = "Renamed " + std::to_string(steps->size()) + " files \xE2\x80\x94 Ctrl+Z to undo";
  app.library_undo.push_back(library_undo::Rename{std::move(*steps)});
  app.refresh_query();
}

}  // namespace quenlory::library_ops
