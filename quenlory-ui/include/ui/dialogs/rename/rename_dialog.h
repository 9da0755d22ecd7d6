// The rename dialog: a name pattern with tokens, a live preview of the new
// names, and the batch rename with one undo entry.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "contract/api.h"
#include "contract/result.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::library_ops {

inline constexpr size_t kPreviewRows = 12;

struct RenamePreview {
  std::vector<Photo> photos;                            // the targets in grid order
  std::vector<Result<std::string, std::string>> names;  // per photo: base name or message
  bool can_rename() const;
  // "… and {} more" when rows are left out, else empty.
  std::string more_text() const;
  std::string button_text() const;
};
RenamePreview preview(const QuenloryApp& app, const std::string& pattern);
// Renames the previewed photos; the status says how it went.
void run_rename(QuenloryApp& app, const RenamePreview& preview);

void show_rename_dialog(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);

}  // namespace quenlory::library_ops
