// The per-frame loop: draining, library keys, the undo commit, the before
// view, the global shortcuts and the interface with its dialogs and toast.
#include <GLFW/glfw3.h>

#include <algorithm>

#include "ui/app/app.h"
#include "ui/app/shortcuts.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/dialogs/export/export_window.h"
#include "ui/dialogs/import/import_sheet.h"
#include "ui/dialogs/print/print_dialog.h"
#include "ui/dialogs/rename/rename_dialog.h"
#include "ui/dialogs/sync/sync_dialog.h"
#include "ui/dialogs/tasks/tasks_window.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/topbar.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/develop/edit_screen.h"
#include "ui/screens/duplicates/dup_view.h"
#include "ui/screens/library/library.h"
#include "ui/screens/merge/merge.h"
#include "ui/screens/people/people_view.h"
#include "ui/screens/welcome/welcome.h"

namespace quenlory {
namespace {

using shortcuts::Key;

// The toolkit's key codes are the window layer's.
struct KeyCode {
  Key key;
  int code;
};
// A key missing from this table never reaches the shortcut logic, so a new shortcut on another key
// needs a row here as well.
constexpr KeyCode kKeyCodes[] = {
    {Key::A, GLFW_KEY_A},
    {Key::B, GLFW_KEY_B},
    {Key::C, GLFW_KEY_C},
    {Key::D, GLFW_KEY_D},
    {Key::G, GLFW_KEY_G},
    {Key::J, GLFW_KEY_J},
    {Key::L, GLFW_KEY_L},
    {Key::O, GLFW_KEY_O},
    {Key::P, GLFW_KEY_P},
    {Key::S, GLFW_KEY_S},
    {Key::U, GLFW_KEY_U},
    {Key::V, GLFW_KEY_V},
    {Key::X, GLFW_KEY_X},
    {Key::Z, GLFW_KEY_Z},
    {Key::N0, GLFW_KEY_0},
    {Key::N1, GLFW_KEY_1},
    {Key::N2, GLFW_KEY_2},
    {Key::N3, GLFW_KEY_3},
    {Key::N4, GLFW_KEY_4},
    {Key::N5, GLFW_KEY_5},
    {Key::N6, GLFW_KEY_6},
    {Key::N7, GLFW_KEY_7},
    {Key::N8, GLFW_KEY_8},
    {Key::N9, GLFW_KEY_9},
    {Key::Escape, GLFW_KEY_ESCAPE},
    {Key::Enter, GLFW_KEY_ENTER},
    {Key::Backspace, GLFW_KEY_BACKSPACE},
    {Key::Delete, GLFW_KEY_DELETE},
    {Key::Apostrophe, GLFW_KEY_APOSTROPHE},
    {Key::F2, GLFW_KEY_F2},
    {Key::Comma, GLFW_KEY_COMMA},
};

// Key repeat is switched off, so holding a key triggers its action once rather than on each
// repeat; a held undo key takes back a single step.
shortcuts::Keys frame_keys() {
  const ImGuiIO& io = ImGui::GetIO();
  shortcuts::Keys keys;
  keys.ctrl = io.KeyCtrl;
  keys.shift = io.KeyShift;
  keys.alt = io.KeyAlt;
  for (const KeyCode& k : kKeyCodes)
    if (ImGui::IsKeyPressed(k.code, false)) keys.pressed.push_back(k.key);
  // The keypad's Enter has its own code and is reported as the ordinary one, so shortcuts need not
  // know of it.
  if (ImGui::IsKeyPressed(GLFW_KEY_KP_ENTER, false)) keys.pressed.push_back(Key::Enter);
  return keys;
}

void accept_crop(QuenloryApp& app) { crop_panel::leave_crop(app, true); }

// Escape puts the geometry saved on entry back as one undo step.
void cancel_crop(QuenloryApp& app) { crop_panel::leave_crop(app, false); }

void enter_crop(QuenloryApp& app) { crop_panel::enter_crop(app); }

// Carries out the one action chosen for this frame. An action without a case does nothing.
void run(QuenloryApp& app, shortcuts::Choice c) {
  using shortcuts::Action;
  switch (c.action) {
    case Action::GoLibrary:
      app.screen = kLibrary;
      break;
    case Action::GoEdit:
      app.screen = kEdit;
      // The edit screen needs a photo, so the first of the list is selected when none is active.
      // Loading is requested afterwards, when active_photo is settled.
      if (!app.active_photo && !app.photos.empty()) app.select_photo(app.photos.front().id);
      app.ensure_active_loaded();
      break;
    case Action::CropCancel:
      cancel_crop(app);
      break;
    case Action::CropAccept:
      accept_crop(app);
      break;
    case Action::ToggleCrop:
      // Leaving by the toggle keeps the crop; only CropCancel puts the old geometry back.
      if (app.crop_mode)
        accept_crop(app);
      else
        enter_crop(app);
      break;
    case Action::ToggleBrush:
      app.brush_mode = !app.brush_mode;
      app.develop.masks.stroke_target.reset();
      // Brush and crop both use the pointer on the photo, so toggling the brush ends a crop and
      // keeps its result.
      if (app.crop_mode) accept_crop(app);
      break;
    case Action::Undo:
      app.undo();
      break;
    case Action::Redo:
      app.redo();
      break;
    case Action::Pick:
      // The flag values used here are 1 for picked, 2 for rejected and 0 for none.
      app.set_active_flag(1);
      break;
    case Action::Reject:
      app.set_active_flag(2);
      break;
    case Action::Unflag:
      app.set_active_flag(0);
      break;
    case Action::Rating:
      app.set_active_rating(uint8_t(c.rating));
      break;
    case Action::Favorite:
      app.toggle_active_favorite();
      break;
    case Action::ToggleOverlay:
      app.mask_overlay = !app.mask_overlay;
      // The overlay is part of the rendered picture, so the flag alone would change nothing on
      // screen.
      app.rerender = true;
      break;
    case Action::ToggleClipping:
      app.show_clipping = !app.show_clipping;
      app.rerender = true;
      break;
    case Action::LabelRed:
    case Action::LabelYellow:
    case Action::LabelGreen:
    case Action::LabelBlue:
    case Action::LabelPurple:
      // The five labels share one call, which receives the action itself to tell the colours
      // apart.
      library::label_key(app, c.action);
      break;
    case Action::Print:
      app.open_print();
      break;
    case Action::CopyEdits:
      // The active photo is checked first because its id is read from the optional.
      if (app.active_photo) app.run_photo_action(photo_action::CopyEdits{*app.active_photo});
      break;
    case Action::PasteEdits:
      app.paste_edits_to(app.selection());
      break;
    case Action::SyncDialog:
      app.open_sync_dialog();
      break;
    default:
      break;
  }
}

// Opens the window that fills everything below the top bar and leaves it open: the caller must
// call ImGui::End. A caller's window padding has to be pushed before this call, as Begin is what
// reads it.
void central_panel(const char* id, Rgba fill, ImGuiWindowFlags extra = 0) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, topbar::kHeight));
  ImGui::SetNextWindowSize(ImVec2(display.x, display.y - topbar::kHeight));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::col4(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   extra);
  // The styles are popped right after Begin, so they shape this panel but not the widgets or
  // windows drawn inside it.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

}  // namespace

// Runs one frame in a fixed order: worker results, keys, the pending undo step, rendering, then
// drawing. Results and shortcuts thus reach the picture in the same frame, while a change made by
// a widget during drawing sets rerender for the next one.
void QuenloryApp::ui(ImGuiContext* ctx) {
  ImGui::SetCurrentContext(ctx);
  drain_workers(ctx);
  const ImGuiIO& io = ImGui::GetIO();
  // While a text field has the keyboard, letters are text and must not trigger shortcuts.
  const bool typing = io.WantTextInput;
  shortcuts::Keys keys = frame_keys();
  if ((screen == kLibrary || screen == kDuplicates) && !typing) {
    // The library's own operations take these keys; none may fall through.
    for (shortcuts::LibraryAction a : shortcuts::take_library_keys(keys, library_undo_available()))
      library::run_key_action(*this, a);
  }
  // Refreshed before any action runs, because mark_recipe_changed reads it to choose between
  // committing now and holding the label until release.
  pointer_down = ImGui::IsAnyMouseDown();
  // A drag becomes one undo step when the button is released.
  if (!pointer_down) flush_pending_label();
  const bool before = screen == kEdit && !typing && ImGui::IsKeyDown(GLFW_KEY_BACKSLASH);
  // Only pressing or releasing the key asks for a render; holding it does not render each frame
  // again.
  if (before != before_held) {
    before_held = before;
    rerender = true;
  }
  // Uses what the library step left in keys, so a key taken there cannot start a second action.
  if (!typing) run(*this, shortcuts::choose(keys, {screen, crop_mode, active_photo.has_value()}));
  render_gpu_with();
  draw_ui(ctx);
  if (screenshot.path) {
    ++screenshot.frames;
    // The screenshot is due once: from frame 8 if the screen is ready, or at frame 120 regardless,
    // so that something that never finishes loading cannot hold it up for good.
    if (!screenshot.sent &&
        ((screen_ready() && screenshot.frames >= 8) || screenshot.frames >= 120)) {
      screenshot.sent = true;
      screenshot_due = true;
    }
    // Without input no new frame might come, and the frame count would stand still.
    request_repaint(0.0);
  }
}

// One branch runs per frame and opens one central panel, closed by the single End below the chain.
// A new screen must keep that pairing.
void QuenloryApp::draw_ui(ImGuiContext* ctx) {
  ImGui::SetCurrentContext(ctx);
  const Palette p = theme::apply_theme(ctx, dark_theme);
  topbar::show_topbar(ctx, *this, p);
  if (screen == kWelcome) {
    central_panel("quenlory-welcome", p.bg_deep);
    welcome::show_welcome(*this, p);
  } else if (screen == kLibrary) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The library's own areas cover the whole panel with their fills.
    central_panel("quenlory-library", p.bg_deep, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    library::show_library(ctx, *this, p);
  } else if (screen == kCompare || screen == kDuplicates || screen == kPeople) {
    // The padding is pushed around central_panel only, so it applies to the panel and not to
    // windows opened later.
    const float margin = screen == kCompare ? 12.0f : 16.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    central_panel("quenlory-screen", p.bg_deep);
    ImGui::PopStyleVar();
    if (screen == kCompare) cull::show_compare(*this, p);
    if (screen == kDuplicates) dup_ui::show_duplicates_view(*this, p);
    if (screen == kPeople) people_ui::show_people_view(*this, p);
  } else if (screen == kEdit) {
    // The develop columns meet the window's edges.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    central_panel("quenlory-edit", p.bg_deep);
    ImGui::PopStyleVar();
    edit::show_edit(ctx, *this, p);
  } else if (screen == kMerge) {
    central_panel("quenlory-merge", p.bg_deep);
    screens::show_merge(ctx, *this, p);
  } else {
    // The other screens draw into this panel as they arrive.
    central_panel("quenlory-screen", p.bg_panel);
  }
  // The dialogs that follow are drawn after the panel is closed, so they are not nested in it.
  ImGui::End();
  screens::show_modals(ctx, *this, p);
  // While the tasks window asks for it, a frame is requested every 0.15 seconds so that progress
  // moves without input.
  if (tasks_ui::show_tasks_window(jobs, tasks_open, p)) request_repaint(0.15);
  poll_editors();
  print_ui::show_print(*this, p);
  poll_save_back();
  import_ui::show_import(ctx, *this, p);
  album_ui::show_delete_files_confirm(ctx, *this, p);
  library_ops::show_rename_dialog(ctx, *this, p);
  album_ui::show_album_dialog(ctx, *this, p);
  sync::show_sync_dialog(*this, p);
  lightroom_ui::show_lightroom_report(*this, p);
  toast::show_toast(ctx, *this, p);
}

// Tells whether the current screen has finished its background loading, so that a screenshot does
// not show half-filled views.
bool QuenloryApp::screen_ready() const {
  const auto thumbs_ready = [&](size_t most) {
    // A small library is not held to the full number: with 12 asked for, 5 photos need 5 textures
    // and 40 photos need 12.
    return thumb_pending.empty() && thumb_textures.size() >= std::min(photos.size(), most);
  };
  switch (screen) {
    case kLibrary:
      return thumbs_ready(12);
    case kMerge:
      return thumbs_ready(5);
    case kEdit:
      // A failed asset thumbnail counts as finished: 6 requested are complete with 5 textures and
      // 1 failure.
      return preview.main_id && !rerender && thumb_pending.empty() && aux_pending.empty() &&
             develop.asset_thumbs.requested.size() ==
                 develop.asset_thumbs.textures.size() + develop.asset_thumbs.failed.size();
    case kCompare:
      // With fewer than two photos there is no comparison to wait for.
      return compare_list.size() < 2 ||
             std::all_of(compare_list.begin(), compare_list.end(),
                         [&](int64_t id) { return compare_textures.count(id) > 0; });
    case kDuplicates:
      // The search must have ended, with either groups or an error; an error is a finished state
      // too.
      return !dups.receiver && (dups.groups || dups.error) && thumb_pending.empty();
    case kPeople:
      return !face_rx && people && thumb_pending.empty();
    default:
      return true;
  }
}

}  // namespace quenlory
