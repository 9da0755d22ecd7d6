// The path field window and its confirmation.
#include "ui/app/app.h"

#include <imgui_stdlib.h>

#include "ui/kit/path_field.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::path_field {

// Draws a small window with one text field and turns the typed path into a call to the stored
// callback. The state lives in app.path_field: while it is set the window is drawn each frame, and
// resetting it closes the window. Enter or OK leads to confirm(), while Cancel or the close button
// drops the request without calling back.
void confirm(QuenloryApp& app) {
  if (!app.path_field) return;
  // The field is moved out and reset before the callback runs, so a new path field opened by that
  // callback is not wiped afterwards.
  QuenloryApp::PathField field = std::move(*app.path_field);
  app.path_field.reset();
  if (field.text.empty()) return;
  std::filesystem::path chosen(field.text);
  // A save into a folder without a name keeps the proposed name.
  if (field.request.kind == FileDialogRequest::Kind::Save && std::filesystem::is_directory(chosen))
    chosen /= field.request.proposed_name;
  field.then(app, chosen);
}

void show_path_field(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  if (!app.path_field) return;
  ImGui::SetCurrentContext(ctx);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.4f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  bool open = true;
  // The toolkit takes the window's identity from the part after ###, so different titles share one
  // window.
  const std::string title = app.path_field->request.title + "###quenlory-path-field";
  bool done = false;
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    const char* hint = app.path_field->request.kind == FileDialogRequest::Kind::Folder
                           ? "Folder path"
                           : "File path";
    ImGui::SetNextItemWidth(-1);
    // Focus is requested on the appearing frame alone; asking again later would keep pulling it
    // back from the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    done = ImGui::InputTextWithHint("##path", hint, &app.path_field->text,
                                    ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Dummy(ImVec2(0, 6));
    if (widgets::primary_icon_button(255, "OK", p).clicked) done = true;
    ImGui::SameLine();
    if (widgets::pill_button("Cancel", false, p).clicked) open = false;
  }
  ImGui::End();
  // Closing wins over confirming. Both wait until after End() because they destroy the text and
  // request used while drawing.
  if (!open)
    app.path_field.reset();
  else if (done)
    confirm(app);
}

}  // namespace quenlory::path_field
