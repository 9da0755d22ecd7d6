// QuenloryApp: the one application record of the window, owned by the UI
// thread; every screen and result handler is a function over it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

#include "ai/runtime.h"
#include "catalog/catalog.h"
#include "contract/result.h"
#include "engine/engine.h"
#include "engine/gpu_tex.h"
#include "engine/histogram.h"
#include "ui/app/launch_options.h"
#include "ui/app/running_workers.h"
#include "ui/app/semantic.h"
#include "ui/app/worker_msg.h"
#include "ui/dialogs/models/downloads.h"
#include "ui/dialogs/models/model_prompt.h"
#include "ui/dialogs/settings/catalog_check.h"
#include "ui/dialogs/settings/updates.h"
#include "ui/screens/compare/cull.h"
#include "ui/screens/duplicates/dup_state.h"
#include "ui/screens/people/face_scan.h"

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
  // Starts the thumbnail of a photo unless it is there or on its way.
  void request_thumb(int64_t id, const std::string& path);
  void ensure_active_loaded();
  // Asks for a frame `seconds` from now, on the toolkit's clock.
  void request_repaint(double seconds);
  // Opens the model prompt when the files' features are incomplete; true
  // means the caller must not run its action.
  bool ask_for_model_files(const std::vector<std::string>& names, std::string_view purpose);
  // The state the model prompt and the AI models section work on.
  ModelHost model_host();
  // Library moves to the Trash that Ctrl+Z takes back, newest last.
  bool library_undo_available() const { return !trash_undo.empty(); }
  void undo_library();
  void note_trashed(std::vector<int64_t> ids);
  std::vector<std::vector<int64_t>> trash_undo;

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

  // Search by description.
  void poll_semantic();
  void start_semantic(const std::string& trimmed);
  std::optional<ReplyChannel<semantic::Reply>> semantic_channel;
  std::optional<std::string> semantic_in_flight;
  std::optional<std::pair<std::string, std::vector<int64_t>>> semantic_result;

  // Selection of the library grid.
  std::set<int64_t> selection;
  int64_t library_count = 0;  // photos not in the Trash

  // Duplicates screen.
  DupState dups;

  // Compare screen.
  std::vector<int64_t> compare_list;
  std::map<int64_t, GpuTex> compare_textures;
  std::set<int64_t> compare_in_flight;
  std::optional<ReplyChannel<CompareMsg>> compare_channel;
  int last_compare_frame = -10;
  bool zoom_on = false;
  std::array<float, 2> zoom_focus{0.5f, 0.5f};
  bool go_on_after_pick = false;

  // People screen and the face scan.
  std::optional<ReplyReceiver<FaceScanMsg>> face_rx;
  std::optional<std::pair<uint64_t, uint64_t>> face_progress;
  std::optional<std::vector<PersonInfo>> people;
  std::map<int64_t, std::optional<FaceCover>> people_covers;
  std::map<int64_t, std::string> name_edits;
  std::set<int64_t> people_selected;
  bool hide_seen_once = false;

  // Catalog check and backups.
  std::optional<ReplyReceiver<CheckReply>> check_rx;
  std::optional<CheckReply> check_result;
  bool check_started = false;
  std::string catalog_note;
  std::optional<std::string> pending_restore;
  // Workers of this window that hold a connection on the catalog file.
  std::shared_ptr<RunningWorkers> running = std::make_shared<RunningWorkers>();
  // Empties everything keyed by photo ids, after the catalog was replaced.
  void forget_photo_state();
};

}  // namespace quenlory
