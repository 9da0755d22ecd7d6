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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "ai/coach.h"
#include "ai/runtime.h"
#include "catalog/catalog.h"
#include "catalog/faces.h"
#include "catalog/trees.h"
#include "codecs/lut.h"
#include "contract/result.h"
#include "engine/engine.h"
#include "engine/gpu_tex.h"
#include "engine/histogram.h"
#include "export/export_job.h"
#include "export/print_layout.h"
#include "ui/app/launch_options.h"
#include "ui/app/photo_action.h"
#include "ui/app/running_workers.h"
#include "ui/app/semantic.h"
#include "ui/app/thumb_pool.h"
#include "ui/app/thumb_spares.h"
#include "ui/app/undo_trail.h"
#include "ui/app/worker_msg.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/dialogs/models/downloads.h"
#include "ui/dialogs/models/model_prompt.h"
#include "ui/dialogs/presets/presets_panel.h"
#include "ui/dialogs/settings/catalog_check.h"
#include "ui/dialogs/settings/updates.h"
#include "ui/dialogs/sync/sync.h"
#include "ui/kit/file_dialogs.h"
#include "ui/kit/texture_ids.h"
#include "ui/screens/compare/cull.h"
#include "ui/screens/develop/develop_state.h"
#include "ui/screens/duplicates/dup_state.h"
#include "ui/screens/library/library_ops.h"
#include "ui/screens/library/photo_meta.h"
#include "ui/screens/people/face_scan.h"

namespace quenlory {

namespace video_ui {
struct VideoPlayer;
}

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

// The edit or layer whose mask the mask panel edits and the overlay shows.
struct MaskTarget {
  std::string id;
  bool layer = false;
};

// The renders of the active photo and what is read back of them.
struct Preview {
  std::optional<GpuTex> main;
  std::optional<ImTextureID> main_id;  // kept for the run once registered
  std::optional<GpuTex> before;
  std::optional<ImTextureID> before_id;
  std::vector<uint8_t> small;  // the 256-pixel render, 8-bit RGBA
  uint32_t small_width = 0;
  uint32_t small_height = 0;
  GpuTex small_target;  // the 256-pixel render's texture, drawn into again
  float render_ms = 0;
};

// What a background job reports while it runs and when it ends.
// The files an export job wrote, in order, for its outcome text.
struct JobFiles {
  std::mutex mutex;
  std::vector<std::string> names;
};

// A job whose outcome has not reached the status text yet.
struct UnreportedJob {
  std::weak_ptr<export_queue::JobShared> shared;
  std::shared_ptr<JobFiles> files;
};

// "jpg", "png", "tif", "webp", "avif", "jxl", "dng", "psd" by format.
const char* export_extension(ExportFormat format);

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
  // Start-up's demonstration edit.
  void demo_edit(bool with_mask);
  // Files handed over by another launch or the file manager.
  void hand_over(const std::vector<std::filesystem::path>& paths);
  // Re-reads the library list from the catalog.
  void refresh_query();
  // The active photo: opening, working-size and full-size decodes.
  void select_photo(int64_t id);
  void open_photo(int64_t id);
  void ensure_active_loaded();
  void zoom_to_100();
  // The photo record of the active photo in the current list.
  const Photo* active_record() const;

  // Renders the active photo when `rerender` is set; textures get their
  // toolkit ids from `texture_ids`.
  void render_gpu_with();

  // Undo trail and edit history.
  void mark_recipe_changed(const std::string& label);
  void commit_history(const std::string& label);
  void flush_pending_label();
  void undo();
  void redo();
  void restore_recipe(std::optional<Recipe> recipe);
  void save_snapshot();

  // Resources the recipe needs: assets now, AI maps on workers.
  void sync_recipe_resources();
  void request_ai_aux(Aux kind);
  void import_dcp_profile();

  // One AI result computation of `tool` on the active photo's picture, on
  // a worker; the result arrives as an AiResult message.
  void run_ai_result(const std::string& tool, ParamMap params);

  // Photo commands.
  void sample_wb_at(float x, float y);
  void refresh_coach();
  // The coach plan remade from the preview, keeping the marked steps.
  void refresh_coach_plan();
  // "Auto": balance, light and colour from the auto-tone base, one step.
  void apply_auto_adjust();
  // The colour the canvas shows at fractions (u, v) of the photo, linear Rec.2020.
  std::optional<std::array<float, 3>> sample_display_rgb(float u, float v);
  // Two parameters into the first lens edit (appended when missing), one step.
  void set_lens_params(const std::array<std::pair<std::string, double>, 2>& pairs,
                       const std::string& label);
  // Measures the active picture's colour fringes on a thread of its own.
  void auto_fringe();
  // Checks and queues "Enlarging {name} {f}x" of the active photo.
  void enlarge_active(uint8_t factor);
  void export_active_photo();
  void add_mask_to_first_edit(const std::string& name, const MaskShape& shape);
  // One background job exporting the photos to `folder`, or to `output`.
  void queue_export(const std::vector<int64_t>& ids, const std::filesystem::path& folder,
                    const std::optional<std::filesystem::path>& output);
  void export_selected_to_folder();
  // Puts the outcome of finished jobs into the status text once.
  void poll_jobs();
  // Print: the window over the selection, and a print job into `path`.
  void open_print();
  void start_print(const std::filesystem::path& path, bool open_when_done);
  // Save-back of a handed-over photo, and the outcomes of its worker.
  void save_back();
  void poll_save_back();
  // A copy of the photo for the editor at `editor` of the editors list;
  // the poll imports delivered copies, starts the editor and watches saves.
  void edit_in(int64_t photo, size_t editor);
  void poll_editors();
  // The rating keys: the active photo alone on the compare screen, else the selection.
  std::vector<int64_t> rating_targets() const;
  void set_active_flag(uint8_t flag);
  void set_active_rating(uint8_t stars);
  void toggle_active_favorite();
  // Selected photos of the list in list order; the active photo alone when none is.
  std::vector<int64_t> selection() const;

  // Queues a card's thumbnail on the thumbnail pool; it arrives as a Thumb
  // message. A picture that cannot be decoded stays pending for the run.
  void request_thumb(int64_t id, const std::string& path);

  // Merge screen.
  std::vector<Photo> merge_sources() const;
  std::vector<Photo> merge_used() const;
  void run_merge();

  // Asks the system's dialog (or the seam of tests) and runs `then` with the
  // chosen path; without zenity the path field asks, and `then` runs when
  // it is confirmed. Nothing runs when the user cancels.
  using PathChosen = std::function<void(QuenloryApp&, const std::filesystem::path&)>;
  void ask_file(const FileDialogRequest& request, PathChosen then);
  // The chosen camera profile into the recipe.
  void apply_dcp_profile(const std::filesystem::path& chosen);
  // Asks for a frame `seconds` from now, on the toolkit's clock.
  void request_repaint(double seconds);
  // Opens the model prompt when the files' features are incomplete; true
  // means the caller must not run its action.
  bool ask_for_model_files(const std::vector<std::string>& names, std::string_view purpose);
  // The state the model prompt and the AI models section work on.
  ModelHost model_host();
  // Library screen: a click on a photo cell with Ctrl and Shift.
  void click_photo(int64_t id, bool command, bool shift);
  // The listed record of a photo, through the index refresh_query builds.
  const Photo* listed_photo(int64_t id) const;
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
  // A move to the Trash made elsewhere (the duplicates screen) that Ctrl+Z takes back.
  void note_trashed(std::vector<int64_t> ids);

  // User presets beside the catalog, read once; applying them to the active photo.
  std::vector<UserPreset>& user_presets();
  void add_user_preset(UserPreset preset);
  void save_user_presets();
  std::vector<std::string>& favorite_presets();
  void toggle_favorite_preset(const std::string& id);
  void apply_recipe_preset(const std::string& name, const Recipe& preset);
  void apply_preset_at_amount(const std::string& name, const Recipe& preset, const Recipe& base);
  void remove_applied_preset();
  FaceAnswer photo_has_faces();
  void import_preset_dialog();
  void import_lightroom_dialog();
  // Photo actions: the photos an action on `photo` reaches, and running one.
  std::vector<int64_t> action_targets(int64_t photo) const;
  void run_photo_action(PhotoAction action);
  sync::Outcome apply_to_many(const Recipe& source, const std::vector<std::string>& keys,
                              const std::vector<int64_t>& ids, const std::string& label);
  void paste_edits_to(const std::vector<int64_t>& ids);
  void open_sync_dialog();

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
  // Background jobs, oldest first; dropping one that runs cancels and waits.
  std::vector<export_queue::ExportJob> jobs;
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
  std::set<int64_t> thumb_failed;         // asked for once per run
  std::shared_ptr<ThumbPool> thumb_pool;  // none until the first request
  ThumbLru thumb_lru;
  ThumbSpares thumb_spares;  // textures the cache let go, for reuse
  // Lists derived from the catalog, rebuilt by refresh_query.
  std::unordered_map<int64_t, size_t> photo_index;  // id -> place in photos
  int64_t hidden_in_stacks = 0;                     // what collapsed stacks hide
  std::map<int64_t, int64_t> stack_sizes;
  LibraryCounts counts;
  std::vector<FolderCount> folders;
  std::vector<std::string> cameras, lenses, recent_days, keywords;
  std::vector<AlbumInfo> albums;
  std::vector<DateNode> date_tree;
  int64_t undated_count = 0;
  std::vector<FolderTree> folder_tree;
  std::set<std::string> expanded_nodes;   // open rows of both sidebar trees
  float thumb_size = 215.0f;              // card width the grid aims at, 80 to 320
  std::vector<LibraryUndo> library_undo;  // newest last
  bool delete_files_request = false;
  std::optional<std::string> rename_pattern;  // present while the rename dialog is open
  std::optional<album_ui::AlbumDialog> album_dialog;
  // Metadata edits in progress per photo: the start texts and the edited ones.
  std::map<int64_t, std::pair<photo_meta::MetaTexts, photo_meta::MetaTexts>> meta_edits;
  WelcomeRequest welcome_request = WelcomeRequest::None;

  // Active photo.
  std::optional<int64_t> active_photo;
  std::optional<GpuTex> src_tex;
  std::optional<int64_t> src_photo;
  bool src_scene = false;
  std::optional<float> as_shot_kelvin;
  std::optional<std::pair<int64_t, SharedImage>> active_image;
  RenderInputs aux_state;  // AI maps (maps), face landmarks (faces) and loaded assets
  std::set<Aux> aux_pending;
  std::set<Aux> aux_failed;
  std::set<std::string> ai_running;  // tools whose AI result is being computed
  std::optional<std::vector<ai::Mesh>> face_landmarks;
  bool coach_pending = false;
  Histogram histogram;
  Preview preview;
  TextureIds texture_ids;
  std::optional<int64_t> full_res_for;
  Recipe recipe;
  UndoTrail undo_trail;
  std::vector<HistoryEntry> history;
  std::vector<SnapshotEntry> snapshots;
  std::optional<std::string> held_label;
  bool editing_layer = false;
  std::optional<Recipe> layer_stash;  // the full recipe while a layer's edits are swapped in
  std::set<int64_t> selected_ids;
  std::optional<int64_t> selection_anchor;
  std::optional<sync::EditClipboard> edit_clipboard;
  std::optional<sync::SyncDialog> sync_dialog;
  PresetsState preset_state;
  std::vector<coach::CoachSuggestion> coach_suggestions;
  std::map<std::string, std::string> coach_memory;
  std::optional<int64_t> coach_memory_photo;
  BuiltinAssets assets;
  FileDialog file_dialog;  // none: zenity, or the path field without it
  struct PathField {
    FileDialogRequest request;
    std::string text;
    PathChosen then;
  };
  std::optional<PathField> path_field;  // the in-program stand-in for a file dialog

  // Merge screen.
  uint8_t merge_mode = 1;  // 0 HDR, 1 panorama, 2 focus stack
  uint8_t pano_projection = 0;
  std::set<int64_t> merge_left_out;
  bool merging = false;
  std::string merge_note;
  std::optional<GpuTex> merge_preview;
  bool merge_hdr_align = true;
  float merge_deghost_ev = 0.42f;
  bool merge_auto_crop = true;
  bool merge_fill_edges = false;
  float merge_boundary_warp = 0;  // percent
  bool merge_focus_align = true;
  float merge_blend_radius = 16;  // pixels at a frame width of 6000
  float merge_halo = 50;          // percent
  float merge_contrast = 70;      // percent

  // Export, tasks and dialogs.
  ExportOptions export_opts;
  uint8_t video_codec = 0;  // 0 H.264, 1 HEVC
  std::vector<UnreportedJob> unreported_jobs;
  print_ui::PrintState print;
  // The player of the video on the edit screen; none while none is shown.
  std::shared_ptr<video_ui::VideoPlayer> video_player;

  // View and tool state of the edit screen.
  bool rerender = false;
  bool fit_to_window = true;
  float zoom = 1.0f;
  std::array<float, 2> pan{0, 0};
  uint8_t view_mode = 0;  // 0 edit, 1 split, 2 side by side
  float split_position = 0.5f;
  bool show_original = false;
  std::optional<MaskTarget> mask_target;
  std::optional<std::array<float, 3>> overlay_color;
  uint8_t overlay_style = 0;
  std::optional<Geometry> saved_crop;
  uint8_t side_tab = 0;  // 0 layers and masks, 1 history, 2 presets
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
  DevelopState develop;
};

}  // namespace quenlory
