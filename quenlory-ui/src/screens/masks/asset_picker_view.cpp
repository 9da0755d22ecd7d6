// Drawing an asset picker: header with "Add…", "×" and the group box, and
// the grid of thumbnails or labels.
#include <imgui.h>

#include <algorithm>
#include <cctype>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/kit/file_dialogs.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/masks/asset_picker.h"
#include "ui/screens/masks/canvas_tools.h"

namespace quenlory::asset_picker {
namespace {

using theme::col;
using theme::Family;

}  // namespace

// Draws the placing toggle for the overlay and sky tools and nothing for others. The result is
// true only for the click that starts placing while the recipe has no edit of this tool; picker
// passes that on as its own result. Stopping, or starting with an edit present, returns false.
bool place_button(QuenloryApp& app, const std::string& tool, bool edit_exists, const Palette& p) {
  if (tool != "overlay" && tool != "sky") return false;
  auto& placing = app.develop.masks.placing_asset;
  // An empty optional compares unequal to any tool, so this is false when nothing is being placed.
  // It is kept as a plain bool because placing itself changes below.
  const bool active = placing == tool;
  Response r = widgets::pill_button(active ? "Done placing" : "Place on photo", active, p);
  if (r.hovered)
    ImGui::SetTooltip("%s", tool == "sky" ? "Drag on the photo to move the sky and its horizon"
                                          : "Drag on the photo to move the overlay");
  if (!r.clicked) return false;
  if (active) {
    placing.reset();
    return false;
  }
  placing = tool;
  return !edit_exists;
}

// Runs once per frame and returns true for as long as placing is on, even without a drag, so the
// result tells whether placing mode is active rather than whether something moved.
bool handle_place_drag(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                       const Palette& p) {
  auto& placing = app.develop.masks.placing_asset;
  if (!placing) return false;
  // Placing lasts only while the tool's panel stays expanded; collapsing it ends the mode here on
  // the next call.
  if (!app.expanded_tools.count(*placing)) {
    placing.reset();
    return false;
  }
  // Press, drag and release are handled in this order because one frame can carry several of them:
  // the press stores the start that place_drag measures from, and the release must come after the
  // last movement.
  if (ptr.pressed) place_press(app, ptr.x, ptr.y);
  // A held pointer that has not moved is skipped, so a plain click neither creates an edit nor
  // counts as a move.
  if (ptr.held && (ptr.dx != 0 || ptr.dy != 0)) place_drag(app, photo, ptr.x, ptr.y);
  if (ptr.released) place_release(app);
  ImDrawList* d = ImGui::GetWindowDrawList();
  d->AddRect(ImVec2(photo.x, photo.y), ImVec2(photo.x + photo.w, photo.y + photo.h), col(p.accent),
             0, 0, 1.5f);
  const char* hint = *placing == "sky" ? "Drag to move the sky \xC2\xB7 up / down sets the horizon"
                                       : "Drag to move the overlay";
  const ImVec2 ts = theme::text_size(Family::Proportional, 11.5f, hint);
  const ImVec2 c(photo.x + photo.w / 2, photo.y + 14);
  // The dark box is the measured text grown by 7 at the sides and 3 above and below, around a
  // centre 14 below the photo's top edge, so it fits either hint.
  d->AddRectFilled(ImVec2(c.x - ts.x / 2 - 7, c.y - ts.y / 2 - 3),
                   ImVec2(c.x + ts.x / 2 + 7, c.y + ts.y / 2 + 3), IM_COL32(0, 0, 0, 160), 4);
  theme::paint_text(d, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), Family::Proportional, 11.5f,
                    IM_COL32_WHITE, hint);
  if (ptr.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return true;
}

// Draws one asset parameter and returns true when choose has changed params in this call, or when
// place_button asks for a new edit. A file picked through "Add…" is not reported here; its
// callback marks the recipe itself.
bool picker(QuenloryApp& app, const std::string& tool, const std::string& key,
            const std::string& label, ParamMap& params, const Palette& p) {
  const auto kind = picker_kind(tool, key);
  if (!kind) return false;
  const bool lut = *kind == "lut";
  const JsonValue* v = params.find(key);
  // A missing or non-string parameter reads as empty, which means no asset is chosen.
  const std::string current = v && v->as_string() ? *v->as_string() : std::string();
  const auto list = asset_catalog::items(*kind, files_for(app.assets, *kind), current,
                                         picks_for(app.assets, *kind));
  const auto groups = asset_catalog::groups(list);
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID group_id = ImGui::GetID(("asset_group" + tool).c_str());
  // The chosen group lives in ImGui's window storage, not in the recipe. The stored index can
  // outlast the list it was made for: with 3 stored and only 2 groups left, the range check below
  // falls back to all items.
  const int group_index = memory->GetInt(group_id, 0);  // 0 all, else groups[i - 1]
  const std::string group = group_index > 0 && size_t(group_index) <= groups.size()
                                ? groups[size_t(group_index - 1)]
                                : "";
  // Stays unset when nothing was clicked, while an empty string means the asset was cleared. The
  // choice is applied once, after the whole grid is drawn.
  std::optional<std::string> chosen;
  const char* what = lut ? ".cube file" : "picture";

  theme::label(Family::Proportional, 11, col(p.text_dim), label);
  ImGui::SameLine(0, 6);
  Response add = widgets::pill_button("Add\xE2\x80\xA6", false, p);
  if (add.hovered) ImGui::SetTooltip("Add a %s from disk", what);
  if (add.clicked) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.title = std::string("Add a ") + what;
    if (lut)
      request.filters = {{"3D LUT", "cube"}};
    else
      request.filters = {{"Image", "jpg"}, {"Image", "jpeg"}, {"Image", "png"}};
    // The callback gets its own copies and looks the edit up again in the recipe, so it does not
    // depend on params or on the arguments of this call still being alive.
    const std::string k = *kind, t = tool, name = key;
    app.ask_file(request, [k, t, name](QuenloryApp& a, const std::filesystem::path& file) {
      std::string value;
      // When add_file reports failure, the recipe stays untouched.
      if (!add_file(a, k, file, value)) return;
      // The chosen file goes into the tool's edit as the picker would put it.
      Edit* edit = nullptr;
      // Only the first edit of the tool is taken; later ones of the same tool keep their values.
      for (Edit& e : a.recipe.edits)
        if (e.tool == t && !edit) edit = &e;
      if (!edit) {
        a.recipe.edits.push_back(Edit::make(t, tools::defaults(t)));
        // The address is taken after push_back, since adding an edit may move the stored ones.
        edit = &a.recipe.edits.back();
      }
      edit->enabled = true;
      choose(a, k, name, value, edit->params);
      const ToolDef* def = tools::find_tool(t);
      a.mark_recipe_changed(def ? def->label : t);
    });
  }
  if (!current.empty()) {
    ImGui::SameLine(0, 4);
    Response none = widgets::pill_button("\xC3\x97", false, p);
    std::string lower = label;
    // The cast matters for labels with bytes above 127, as in UTF-8 text: tolower is undefined for
    // negative values other than EOF.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (none.hovered) ImGui::SetTooltip("No %s", lower.c_str());
    if (none.clicked) chosen = std::string();
  }
  // The box appears only when there are at least two groups to choose between.
  if (groups.size() >= 2) {
    ImGui::SameLine(0, 4);
    ImGui::SetNextItemWidth(110);
    if (ImGui::BeginCombo(("##asset_group_combo" + tool).c_str(),
                          group.empty() ? "All" : group.c_str())) {
      if (ImGui::Selectable("All", group.empty())) memory->SetInt(group_id, 0);
      // Stores i + 1 because 0 stands for "All". The group for this frame was read above, so a new
      // choice filters the grid from the next frame on.
      for (size_t i = 0; i < groups.size(); ++i)
        if (ImGui::Selectable(groups[i].c_str(), groups[i] == group))
          memory->SetInt(group_id, int(i + 1));
      ImGui::EndCombo();
    }
  }
  const auto shown = asset_catalog::filtered(list, group);
  if (shown.empty()) {
    theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                 std::string("Nothing here yet. Add a ") + what + ".");
  } else {
    // LUTs get two wide text rows, pictures four thumbnails. The width taken off is the gaps of 4
    // between columns: one gap for two columns, three (12) for four. With 252 available, a picture
    // cell is (252 - 12) / 4 = 60 wide and 40 high.
    const int per_row = lut ? 2 : 4;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float w = std::max((avail - (lut ? 4.0f : 12.0f)) / float(per_row), 24.0f);
    const float h = lut ? 24.0f : w * 2 / 3;
    // Rounds up so a part-filled last row counts: 9 pictures at 4 per row give (9 + 3) / 4 = 3
    // rows.
    const int rows = (int(shown.size()) + per_row - 1) / per_row;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    // The grid is as high as its rows, up to 168; beyond that the child window scrolls. Three rows
    // of 40 need 3 * 44 = 132 and fit.
    ImGui::BeginChild(("asset_grid" + tool).c_str(),
                      ImVec2(0, std::min(168.0f, float(rows) * (h + 4))), false);
    for (size_t i = 0; i < shown.size(); ++i) {
      const asset_catalog::Item& item = *shown[i];
      if (i % size_t(per_row)) ImGui::SameLine();
      // All cells share the name "cell", so the index keeps their ImGui ids apart.
      ImGui::PushID(int(i));
      // The corner has to be read before the button, which moves the cursor on.
      const ImVec2 a = ImGui::GetCursorScreenPos();
      const bool clicked = ImGui::InvisibleButton("cell", ImVec2(w, h));
      const bool hovered = ImGui::IsItemHovered();
      const bool selected = item.value == current;
      ImDrawList* d = ImGui::GetWindowDrawList();
      const ImVec2 b(a.x + w, a.y + h);
      d->AddRectFilled(a, b, col(selected && lut ? p.accent_tint : p.bg_field), 3);
      // Without a thumbnail, or while no texture of real size is at hand, the cell shows its label
      // instead.
      const GpuTex* tex =
          item.thumbnail ? app.develop.asset_thumbs.get(app, *item.thumbnail) : nullptr;
      if (tex && tex->width && tex->height) {
        const float cell = w / h, pic = float(tex->width) / float(tex->height);
        ImVec2 uv0(0, 0), uv1(1, 1);
        // The picture fills the cell undistorted by cropping its longer direction evenly. A 2.0
        // picture in a 1.5 cell gives r = 0.75, so u runs from 0.125 to 0.875.
        if (pic > cell) {
          const float r = cell / pic;
          uv0.x = 0.5f - r / 2;
          uv1.x = 0.5f + r / 2;
        } else {
          const float r = pic / cell;
          uv0.y = 0.5f - r / 2;
          uv1.y = 0.5f + r / 2;
        }
        const auto id =
            reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->texture.gl_name()));
        d->AddImage(id, ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), uv0, uv1);
      } else {
        const float size = lut ? 11.0f : 9.5f;
        const ImVec2 ts = theme::text_size(Family::Proportional, size, item.label);
        // Labels of picture cells are centred, but one too long for the cell starts 2 from the
        // left edge, and the clip rectangle cuts off its end.
        const float x = lut ? a.x + 6 : a.x + std::max((w - ts.x) / 2, 2.0f);
        d->PushClipRect(a, b, true);
        theme::paint_text(d, ImVec2(x, a.y + (h - ts.y) / 2), Family::Proportional, size,
                          col(selected ? p.text : p.text_dim), item.label);
        d->PopClipRect();
      }
      if (selected)
        d->AddRect(a, b, col(p.accent), 3, 0, 2);
      else
        d->AddRect(a, b, col(hovered ? p.line_strong : p.line_control), 3);
      // LUT cells have the name written in the row, so only picture cells need the tooltip.
      if (hovered && !lut) ImGui::SetTooltip("%s", item.label.c_str());
      if (clicked) chosen = item.value;
      ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  // Looks in the recipe rather than at params, which says nothing about whether the edit has been
  // added yet.
  bool exists = false;
  for (const Edit& e : app.recipe.edits) exists = exists || e.tool == tool;
  const bool placing_new = place_button(app, tool, exists, p);
  ImGui::Dummy(ImVec2(0, 4));
  if (!chosen) return placing_new;
  choose(app, *kind, key, *chosen, params);
  return true;
}

}  // namespace quenlory::asset_picker
