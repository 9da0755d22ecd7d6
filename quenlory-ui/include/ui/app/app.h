// QuenloryApp: the one application record of the window, owned by the UI
// thread; every screen and result handler is a function over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

#include "ai/runtime.h"
#include "catalog/catalog.h"
#include "catalog/faces.h"
#include "catalog/trees.h"
#include "contract/result.h"
#include "engine/engine.h"
#include "engine/gpu_tex.h"
#include "engine/histogram.h"
#include "ui/app/launch_options.h"
#include "ui/app/thumb_pool.h"
#include "ui/app/worker_msg.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/dialogs/models/downloads.h"
#include "ui/dialogs/models/model_prompt.h"
#include "ui/dialogs/settings/updates.h"
#include "ui/screens/library/library_ops.h"
#include "ui/screens/library/photo_meta.h"

namespace quenlory {

// The current screen, one byte.
enum Screen : uint8_t {
  kWelcome = 0,
  kLibrary = 1,
  kEdit = 2,
  kCompare = 3,
  kMerge = 4,
  kPeople = 5,
  kDuplicates = 6,
};

// What the welcome screen asked for; taken by the import sheet and the
// Lightroom dialog.
enum class WelcomeRequest : uint8_t { None, OpenFolders, ImportCard, Lightroom };

struct ToastRecord {
  std::string text;
  double shown_since = 0.0;
};

struct ScreenshotRequest {
  std::optional<std::string> path;
  uint32_t frames = 0;
  bool sent = false;
};

struct QuenloryApp {
  // Builds the record on a window's engine (or none) from the launch
  // options; fails with "open catalog: " and the catalog's error text.
  static Result<QuenloryApp, std::string> new_with_engine(ImGuiContext* ctx,
                                                          std::optional<Engine> engine,
                                                          LaunchOptions options);

  QuenloryApp() = default;
  QuenloryApp(QuenloryApp&&) noexcept = default;
  QuenloryApp& operator=(QuenloryApp&&) noexcept = default;

  // One frame: draining, library keys, shortcuts and the interface.
  void ui(ImGuiContext* ctx);
  // The interface alone: theme, top bar, screen, dialogs and toast.
  void draw_ui(ImGuiContext* ctx);
  // Applies every waiting worker result; never waits.
  void drain_workers(ImGuiContext* ctx);
  // Whether the current screen has settled for a screenshot.
  bool screen_ready() const;
  // Files handed over by another launch or the file manager.
  void hand_over(const std::vector<std::filesystem::path>& paths);
  // Re-reads the library list from the catalog.
  void refresh_query();
  void select_photo(int64_t id);
  void ensure_active_loaded();
  // Asks for a frame `seconds` from now, on the toolkit's clock.
  void request_repaint(double seconds);
  // Opens the model prompt when the files' features are incomplete; true
  // means the caller must not run its action.
  bool ask_for_model_files(const std::vector<std::string>& names, std::string_view purpose);
  // The state the model prompt and the AI models section work on.
  ModelHost model_host();
  // Library screen: thumbnails, the rating actions and selection clicks.
  void request_thumb(int64_t id, std::string path);
  // The selected photos of the list in list order, else the active photo.
  std::vector<int64_t> selection() const;
  std::vector<int64_t> rating_targets() const;
  void set_active_flag(uint8_t flag);
  void set_active_rating(uint8_t stars);
  void toggle_active_favorite();
  void click_photo(int64_t id, bool command, bool shift);
  // Library operations; each reversible one pushes a LibraryUndo.
  bool library_undo_available() const { return !library_undo.empty(); }
  // Reverses the newest entry; false when there was none.
  bool undo_library();
  void stack_selection(bool stack);
  void trash_selection(bool trashed);
  void virtual_copy_active();
  void add_selection_to_album(int64_t album);
  void put_all_back();
  void remove_trash_from_catalog();

  // Services.
  std::optional<Catalog> catalog;  // open for the whole run of the window
  std::filesystem::path models_dir;
  std::optional<Engine> engine;
  ai::AiRuntime ai;
  WorkerSender worker_tx;
  WorkerReceiver worker_rx;
  Downloads downloads;
  std::optional<ModelPrompt> model_prompt;
  UpdateState updates;

  // Screen, theme and status.
  uint8_t screen = kLibrary;
  bool dark_theme = true;
  std::string status;
  std::string busy_note;
  bool export_open = false;
  bool settings_open = false;
  bool tasks_open = false;
  ScreenshotRequest screenshot;
  bool screenshot_due = false;       // the window takes the picture after this frame
  ToastRecord toast;                 // the message on screen and since when
  std::optional<double> repaint_at;  // the next frame wanted without input
  // Opened by the product name of the top bar; entries run through on_menu.
  bool menu_open = false;
  std::function<void(int tag)> on_menu;

  // Library.
  PhotoQuery query;  // its text is the search box's
  std::vector<Photo> photos;
  std::string search_text;
  bool describe_search = false;
  bool semantic_pending = false;
  double semantic_due = 0.0;
  std::map<int64_t, GpuTex> thumb_textures;
  std::set<int64_t> thumb_pending;
  std::shared_ptr<ThumbPool> thumb_pool;  // none until the first request
  ThumbLru thumb_lru;
  // Lists derived from the catalog, rebuilt by refresh_query.
  std::map<int64_t, int64_t> stack_sizes;
  LibraryCounts counts;
  std::vector<FolderCount> folders;
  std::vector<std::string> cameras, lenses, recent_days, keywords;
  std::vector<AlbumInfo> albums;
  std::vector<PersonInfo> people;
  std::vector<DateNode> date_tree;
  int64_t undated_count = 0;
  std::vector<FolderTree> folder_tree;
  std::set<std::string> expanded_nodes;  // open rows of both sidebar trees
  std::set<int64_t> selected;
  std::optional<int64_t> selection_anchor;
  float thumb_size = 215.0f;              // card width the grid aims at, 80 to 320
  std::vector<LibraryUndo> library_undo;  // newest last
  bool delete_files_request = false;
  std::optional<std::string> rename_pattern;  // present while the rename dialog is open
  std::optional<album_ui::AlbumDialog> album_dialog;
  // Metadata edits in progress per photo: the start texts and the edited ones.
  std::map<int64_t, std::pair<photo_meta::MetaTexts, photo_meta::MetaTexts>> meta_edits;
  std::vector<std::filesystem::path> handed_over;
  WelcomeRequest welcome_request = WelcomeRequest::None;

  // Active photo.
  std::optional<int64_t> active_photo;
  std::optional<GpuTex> src_tex;
  std::optional<int64_t> src_photo;
  bool src_scene = false;
  std::optional<float> as_shot_kelvin;
  std::optional<std::pair<int64_t, SharedImage>> active_image;
  std::map<Aux, GpuTex> aux_textures;
  std::set<Aux> aux_pending;
  std::set<Aux> aux_failed;
  std::optional<std::vector<ai::Mesh>> face_landmarks;
  bool coach_pending = false;
  bool preview_registered = false;
  Histogram histogram;

  // Merge screen.
  bool merging = false;
  std::string merge_note;
  std::optional<GpuTex> merge_preview;

  // View and tool state of the edit screen.
  bool rerender = false;
  bool crop_mode = false;
  bool brush_mode = false;
  bool mask_overlay = false;
  bool show_clipping = false;
  bool before_held = false;
  bool pointer_down = false;
  std::optional<std::string> pending_label;
  std::set<std::string> expanded_tools;
  uint8_t tool_group = 0;  // the tool panel's group
  uint8_t right_panel = 0;
  bool coach_refresh = false;
};

}  // namespace quenlory
