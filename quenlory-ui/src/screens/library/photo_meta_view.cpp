// The label dots and the metadata fields of the photo info panel.
#include <cstring>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/photo_meta.h"

namespace quenlory::photo_meta {
namespace {

// One text field bound to `text`; true when it lost the keyboard this frame.
bool field(const char* id, std::string& text, const char* hint) {
  // Room for 2047 bytes and the terminator. The text is replaced only when ImGui reports an edit,
  // so merely showing a field leaves it untouched.
  char buf[2048];
  const size_t n = std::min(text.size(), sizeof buf - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  ImGui::SetNextItemWidth(-1);
  if (ImGui::InputTextWithHint(id, hint, buf, sizeof buf)) text = buf;
  return ImGui::IsItemDeactivated();
}

}  // namespace

void label_picker(QuenloryApp& app, const Photo& photo, const Palette& p) {
  // Both lists run parallel to kLabels by index, so a change in its order has to be made here too.
  static constexpr const char* kNames[] = {"Red", "Yellow", "Green", "Blue", "Violet"};
  static constexpr const char* kKeys[] = {"6", "7", "8", "9", "Shift+0"};
  theme::label(theme::Family::Proportional, 11.5f, theme::col(p.text_dim), "Label");
  for (int i = 0; i < 5; ++i) {
    const LabelColour& l = kLabels[i];
    // The first dot goes to the column at 70, with -1 asking for default spacing; the others
    // follow 2 px after the previous one.
    ImGui::SameLine(i == 0 ? 70.0f : 0.0f, i == 0 ? -1.0f : 2.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // All the dots use the id "label", so the pushed name is what tells them apart.
    ImGui::PushID(l.name);
    const bool clicked = ImGui::InvisibleButton("label", ImVec2(16, 16));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s label (%s)", kNames[i], kKeys[i]);
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(a.x + 8, a.y + 8);
    const bool own = photo.label == l.name;
    dl->AddCircleFilled(c, own ? 6.0f : 4.8f, theme::col(l.colour));
    if (own) dl->AddCircle(c, 7.4f, theme::col(p.text), 0, 1.2f);
    if (clicked) library::set_selection_label(app, l.name);
  }
}

void meta_editor(QuenloryApp& app, const Photo& photo, const Palette& p) {
  const MetaTexts start = start_texts(photo);
  // Drafts are kept per photo id between frames. The references point into the map, so they die
  // with the entry.
  auto& [kept_start, edited] = app.meta_edits[photo.id];
  // A new entry, or a photo whose stored texts have changed since, restarts the draft from the
  // stored texts.
  if (kept_start != start) {
    kept_start = start;
    edited = start;
  }
  theme::label(theme::Family::Semibold, 10.5f, theme::col(p.text_faint), "METADATA");
  bool left = false;
  struct Row {
    const char* name;
    std::string* text;
    const char* hint;
  };
  const Row rows[] = {{"Title", &edited.title, ""},
                      {"Caption", &edited.caption, ""},
                      {"Creator", &edited.creator, ""},
                      {"Copyright", &edited.copyright, ""},
                      {"Keywords", &edited.keywords, "comma separated, A|B for a path"}};
  // With the photo's id in the field ids, ImGui does not carry typing state from one photo to the
  // next.
  ImGui::PushID(int(photo.id));
  for (const Row& r : rows) {
    theme::label(theme::Family::Proportional, 11.0f, theme::col(p.text_dim), r.name);
    ImGui::SameLine(70.0f);
    // The field call stands on the right of |=, which does not short-circuit, so later rows are
    // still drawn after one reports a loss of focus.
    left |= field((std::string("##") + r.name).c_str(), *r.text, r.hint);
  }
  ImGui::PopID();
  if (left && edited != start) {
    // The draft is copied out before the erase, which would leave `edited` dangling. The entry
    // goes first so that the next frame starts from what the catalog then holds.
    const MetaTexts e = edited;
    app.meta_edits.erase(photo.id);
    save_meta(app, start, e);
  }
}

}  // namespace quenlory::photo_meta
