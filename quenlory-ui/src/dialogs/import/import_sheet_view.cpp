// The inside of the import sheet: sources, add buttons, mode, destination
// and the Import button.
#include "ui/dialogs/import/import_sheet.h"

#include <algorithm>

#include "ui/kit/file_dialog.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::import_ui {
namespace {

// Draws one frame of the import sheet with ImGui and writes each choice straight into the caller's
// variables. sheet_body keeps no state of its own between frames, so the source list, mode,
// destination, typed path and start flag must outlive the sheet on the caller's side. append adds
// a file dialog's answer to the list and leaves it as it was when the dialog gave none. No import
// runs here: a click on an enabled Import button just sets start.
void append(std::vector<std::filesystem::path>& sources, const file_dialog::Answer& chosen) {
  if (chosen) sources.insert(sources.end(), chosen->begin(), chosen->end());
}

}  // namespace

void sheet_body(std::vector<std::filesystem::path>& sources, const Palette& p, uint8_t& mode,
                std::optional<std::filesystem::path>& destination, bool& start,
                std::string& path_field) {
  using theme::col;
  // Erasing inside the loop would shift the rows still to be drawn, so the clicked path is copied
  // and removed after it.
  std::optional<std::filesystem::path> remove;
  for (size_t i = 0; i < sources.size(); ++i) {
    // The remove buttons share one label, so the row index is what gives each its own ImGui id.
    ImGui::PushID(int(i));
    theme::label(theme::Family::Proportional, 11.5f, col(p.text), sources[i].string());
    ImGui::SameLine();
    if (ImGui::SmallButton("\xC3\x97")) remove = sources[i];
    ImGui::PopID();
  }
  // Removal goes by value: a path listed twice loses both rows with one click.
  if (remove) sources.erase(std::remove(sources.begin(), sources.end(), *remove), sources.end());
  const bool dialogs = file_dialog::available();
  if (dialogs) {
    if (widgets::pill_button("Add folders\xE2\x80\xA6", false, p).clicked)
      append(sources, file_dialog::choose({true, true, ""}));
    ImGui::SameLine();
    if (widgets::pill_button("Add photos\xE2\x80\xA6", false, p).clicked)
      append(sources, file_dialog::choose({false, true, ""}));
  } else {
    // Without a dialog program a typed path stands in for the choice.
    char buf[1024];
    // At most 1023 bytes are shown, which leaves room for the terminator. path_field itself
    // changes when the user edits the text, not through this cut.
    const size_t n = std::min(path_field.size(), sizeof buf - 1);
    std::copy_n(path_field.data(), n, buf);
    buf[n] = 0;
    ImGui::SetNextItemWidth(300);
    if (ImGui::InputTextWithHint("##path", "Folder or photo path", buf, sizeof buf))
      path_field = buf;
    ImGui::SameLine();
    if (widgets::pill_button("Add", false, p).clicked && !path_field.empty()) {
      sources.emplace_back(path_field);
      path_field.clear();
    }
  }
  ImGui::Dummy(ImVec2(1, 6));
  const char* modes[] = {"Leave in place", "Copy", "Move"};
  for (uint8_t m = 0; m < 3; ++m) {
    if (m) ImGui::SameLine();
    if (widgets::pill_button(modes[m], mode == m, p).clicked) mode = m;
  }
  if (mode == kCopy || mode == kMove) {
    const std::string to =
        destination ? "To " + destination->string() : std::string("Choose where the copies go.");
    theme::label(theme::Family::Proportional, 11.5f, col(destination ? p.text : p.text_faint), to);
    ImGui::SameLine();
    if (dialogs) {
      if (widgets::pill_button("Choose\xE2\x80\xA6", false, p).clicked)
        if (auto chosen = file_dialog::choose({true, false, "Copy photos to"});
            chosen && !chosen->empty())
          destination = chosen->front();
    } else if (widgets::pill_button("Use typed path", false, p).clicked && !path_field.empty()) {
      destination = std::filesystem::path(path_field);
      path_field.clear();
    }
  }
  ImGui::Dummy(ImVec2(1, 8));
  // Two sources with Copy and no destination leave the button off; with Leave in place one source
  // is enough.
  const bool enabled = !sources.empty() && (mode == kLeaveInPlace || destination.has_value());
  const bool clicked = widgets::primary_icon_button(icons::kNoIcon, "Import", p).clicked;
  // The item rectangle belongs to the last item drawn, so this has to follow the button directly.
  // The button still reports clicks while faded, hence the second test of enabled below.
  if (!enabled) {
    // Faded: the window's own fill laid over the button at 60 %.
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              theme::with_alpha(p.bg_control, 153), 4.0f);
  }
  if (clicked && enabled) start = true;
}

}  // namespace quenlory::import_ui
