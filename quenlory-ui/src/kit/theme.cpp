// The toolkit style of the two variants, rebuilt every frame from the palette,
// and the shortcut text.
#include "ui/kit/theme.h"

namespace quenlory::theme {
namespace {

// Fills the toolkit style from a palette and offers text helpers that measure, paint and lay out
// strings in a chosen font. apply_theme() selects the context, builds a whole style and returns
// the palette for the frame's drawing code. label() combines text_size() and paint_text() with the
// toolkit's layout cursor, whereas those two leave the cursor alone.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// Must run with the target context passed in, because the style belongs to the current context.
// The palette is returned by value, so the caller's copy is independent of the constant tables.
Palette apply_theme(ImGuiContext* ctx, bool dark) {
  const Palette& p = dark ? dark_palette() : light_palette();
  ImGui::SetCurrentContext(ctx);
  // Starting from a fresh style instead of the live one means values left over from the previous
  // frame or the other variant cannot leak in.
  ImGuiStyle style;
  if (dark)
    ImGui::StyleColorsDark(&style);
  else
    ImGui::StyleColorsLight(&style);

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = col4(p.text);
  c[ImGuiCol_TextDisabled] = col4(p.text_faint);
  c[ImGuiCol_TextSelectedBg] = col4(p.accent_tint);
  c[ImGuiCol_MenuBarBg] = col4(p.bg_bar);
  c[ImGuiCol_TableRowBgAlt] = col4(p.bg_bar);
  c[ImGuiCol_ScrollbarBg] = col4(p.bg_field);
  c[ImGuiCol_WindowBg] = col4(p.bg_control);
  c[ImGuiCol_PopupBg] = col4(p.bg_control);
  c[ImGuiCol_ChildBg] = col4(p.bg_panel);
  c[ImGuiCol_Border] = col4(p.line_control);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_Separator] = col4(p.line);
  c[ImGuiCol_SeparatorHovered] = col4(p.line_strong);
  c[ImGuiCol_SeparatorActive] = col4(p.accent);
  // Text fields take the extreme background; the other frames the idle fill.
  c[ImGuiCol_FrameBg] = col4(p.bg_field);
  c[ImGuiCol_FrameBgHovered] = col4(p.bg_hover);
  c[ImGuiCol_FrameBgActive] = col4(p.bg_active);
  c[ImGuiCol_Button] = col4(p.bg_control);
  c[ImGuiCol_ButtonHovered] = col4(p.bg_hover);
  c[ImGuiCol_ButtonActive] = col4(p.bg_active);
  c[ImGuiCol_Header] = col4(p.bg_control);
  c[ImGuiCol_HeaderHovered] = col4(p.bg_hover);
  c[ImGuiCol_HeaderActive] = col4(p.bg_active);
  c[ImGuiCol_Tab] = col4(p.bg_control);
  c[ImGuiCol_TabHovered] = col4(p.bg_hover);
  c[ImGuiCol_TabActive] = col4(p.bg_active);
  c[ImGuiCol_ScrollbarGrab] = col4(p.bg_active);
  c[ImGuiCol_ScrollbarGrabHovered] = col4(p.line_strong);
  c[ImGuiCol_ScrollbarGrabActive] = col4(p.accent);
  c[ImGuiCol_CheckMark] = col4(p.accent);
  c[ImGuiCol_SliderGrab] = col4(p.accent);
  c[ImGuiCol_SliderGrabActive] = col4(p.accent_hover);
  c[ImGuiCol_TitleBg] = col4(p.bg_bar);
  c[ImGuiCol_TitleBgActive] = col4(p.bg_bar);
  c[ImGuiCol_TitleBgCollapsed] = col4(p.bg_bar);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.45f);

  style.WindowRounding = 6.0f;
  style.ChildRounding = 6.0f;
  style.PopupRounding = 6.0f;
  style.WindowBorderSize = 1.0f;
  style.FrameRounding = 4.0f;
  style.GrabRounding = 4.0f;
  style.TabRounding = 4.0f;
  style.ScrollbarRounding = 4.0f;
  style.FrameBorderSize = 1.0f;
  style.ItemSpacing = ImVec2(6.0f, 4.0f);
  style.FramePadding = ImVec2(8.0f, 4.0f);
  style.WindowPadding = ImVec2(12.0f, 12.0f);
  // The finished style replaces the old one in a single assignment, including the fields that were
  // left at their defaults.
  ImGui::GetStyle() = style;
  return p;
}

// Works on a copy, so the caller's text stays as it was: "Cmd+," comes out as "Ctrl+,".
std::string shortcut_text(std::string_view text) {
  std::string s(text);
  replace_all(s, "Cmd+", "Ctrl+");
  replace_all(s, "Del", "\xE2\x8C\xAB");  // ⌫
  return s;
}

// An empty view may carry no pointer, which the toolkit reads as a C string.
ImVec2 text_size(Family family, float size, std::string_view text, float wrap) {
  if (text.empty()) return ImVec2(0, 0);
  ImFont* f = font(family, size);
  // The end pointer is passed because a view need not be null-terminated. FLT_MAX sets no width
  // limit; line breaks come from wrap, where 0 means no wrapping.
  return f->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void paint_text(ImDrawList* painter, ImVec2 top_left, Family family, float size, ImU32 colour,
                std::string_view text, float wrap) {
  if (text.empty()) return;
  painter->AddText(font(family, size), size, top_left, colour, text.data(),
                   text.data() + text.size(), wrap);
}

// The position is read before Dummy() moves the cursor on. Dummy() reserves the measured space, so
// SameLine() and automatic window sizing treat the painted text like a normal item. Measuring and
// painting must use the same family, size and wrap, or the reserved space would not fit.
void label(Family family, float size, ImU32 colour, std::string_view text, float wrap) {
  const ImVec2 s = text_size(family, size, text, wrap);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(s);
  paint_text(ImGui::GetWindowDrawList(), at, family, size, colour, text, wrap);
}

}  // namespace quenlory::theme
