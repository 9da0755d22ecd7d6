// The album window with its rule rows, and the album tools row.
#include <cstring>

#include "catalog/smart.h"
#include "ui/app/app.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/kit/widgets.h"

namespace quenlory::album_ui {
namespace {

// Edits a std::string through a fixed buffer, as ImGui writes into plain char arrays. The string
// is replaced only when ImGui reports a change.
bool text_field(const char* id, std::string& text, const char* hint, float width) {
  char buf[512];
  // One byte is held back for the terminator, so at most 511 bytes are shown.
  const size_t n = std::min(text.size(), sizeof buf - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  ImGui::SetNextItemWidth(width);
  const bool changed = ImGui::InputTextWithHint(id, hint, buf, sizeof buf);
  if (changed) text = buf;
  return changed;
}

std::string field_label(const std::string& id) {
  for (const smart::FieldInfo& f : smart::FIELDS)
    if (f.id == id) return std::string(f.label);
  return "?";
}

// One rule row; true when its "×" was clicked. Sets `edited` on a change.
bool rule_row(album_filter::EditableRule& r, int index, bool& edited) {
  // Rows share widget names such as "##value"; the pushed index keeps their ImGui ids apart. It
  // has to be popped on the way out.
  ImGui::PushID(index);
  ImGui::SetNextItemWidth(150);
  if (ImGui::BeginCombo(("##smart_field" + std::to_string(index)).c_str(),
                        field_label(r.field).c_str())) {
    for (const smart::FieldInfo& f : smart::FIELDS)
      if (ImGui::Selectable(std::string(f.label).c_str(), f.id == r.field)) {
        // This may also change the operator, so the operator list below already fits the new field
        // in the same frame.
        set_rule_field(r, std::string(f.id));
        edited = true;
      }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(130);
  if (ImGui::BeginCombo(("##smart_op" + std::to_string(index)).c_str(),
                        std::string(smart::op_label(r.op)).c_str())) {
    for (std::string_view op : smart::ops_for(r.field))
      if (ImGui::Selectable(std::string(smart::op_label(op)).c_str(), op == r.op)) {
        r.op = std::string(op);
        edited = true;
      }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // The |= keeps a change reported by either list above even when the text itself did not change.
  edited |= text_field("##value", r.value, value_hint(r), 170);
  ImGui::SameLine();
  const bool remove = ImGui::SmallButton("\xC3\x97");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove rule");
  ImGui::PopID();
  return remove;
}

}  // namespace

// Takes the dialog out of the app for the frame and puts it back at the end only if it stays open.
// Closing the window or a successful submit therefore discards it by not putting it back.
void show_album_dialog(ImGuiContext* ctx, QuenloryApp& app, const Palette&) {
  ImGui::SetCurrentContext(ctx);
  if (!app.album_dialog) return;
  AlbumDialog d = std::move(*app.album_dialog);
  app.album_dialog.reset();
  const char* title = d.editing ? (d.smart ? "Edit Smart Album" : "Rename Album")
                                : (d.smart ? "New Smart Album" : "New Album");
  bool open = true, go = false;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The position is set only when the window appears, so the user can move it afterwards.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.4f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // ImGui builds the id from the part after "###", so the window keeps its identity whichever
  // title is shown.
  if (ImGui::Begin((std::string(title) + "###album-dialog").c_str(), &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted("Name");
    ImGui::SameLine();
    text_field("##name", d.name, "", 260);
    if (d.smart) {
      ImGui::TextUnformatted("Match");
      ImGui::SameLine();
      bool edited = false;
      if (ImGui::RadioButton("all rules", !d.filter.match_any)) {
        d.filter.match_any = false;
        edited = true;
      }
      ImGui::SameLine();
      if (ImGui::RadioButton("any rule", d.filter.match_any)) {
        d.filter.match_any = true;
        edited = true;
      }
      // Removal waits until the loop has ended, since erasing inside it would shift the rows still
      // to be drawn.
      std::optional<size_t> remove;
      for (size_t i = 0; i < d.filter.rules.size(); ++i)
        if (rule_row(d.filter.rules[i], int(i), edited)) remove = i;
      if (remove) {
        d.filter.rules.erase(d.filter.rules.begin() + std::ptrdiff_t(*remove));
        edited = true;
      }
      if (ImGui::Button("+ Add rule")) {
        // A new rule starts with an empty value; submit() validates it along with the others.
        d.filter.rules.push_back({"camera", "has", ""});
        edited = true;
      }
      // Once the user changes the rules, the form is meant to replace the stored filter, even one
      // that could not be read.
      if (edited) d.write_filter = true;
      ImGui::TextDisabled("Smart albums update by themselves as photos change.");
    } else if (!d.editing) {
      ImGui::Checkbox("Add the selected photos", &d.add_selection);
    }
    if (!d.message.empty())
      ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1.0f), "%s", d.message.c_str());
    go = ImGui::Button(d.editing ? "Save" : "Create");
    // Enter submits only plain albums; a smart album, with its rule fields, needs the button.
    if (!d.smart && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) go = true;
  }
  // ImGui requires End() even when Begin() returned false, so it stays outside the block.
  ImGui::End();
  // After a failed submit the dialog goes back to the app with its message, which the next frame
  // shows.
  if (go && submit(app, d)) return;
  if (open) app.album_dialog = std::move(d);
}

// The row appears only while an album is being shown, and its buttons act on that album.
void album_tools(QuenloryApp& app, const Palette& p) {
  if (app.query.scope.kind != LibraryScope::Kind::Album) return;
  const int64_t id = app.query.scope.id;
  if (widgets::pill_button("Edit album\xE2\x80\xA6", false, p).clicked) edit_album_dialog(app, id);
  ImGui::SameLine();
  if (widgets::pill_button("Delete album", false, p).clicked) delete_album(app, id);
}

}  // namespace quenlory::album_ui
