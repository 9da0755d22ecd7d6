// Commands on the active photo: the white-balance eyedropper, the coach
// refresh, the export through a save dialog and the first edit's mask.
#include <algorithm>
#include <cmath>

#include "codecs/video.h"
#include "engine/wb.h"
#include "export/export_photo_options.h"
#include "ui/app/app.h"
#include "ui/app/coach_steps.h"

namespace quenlory {
namespace {

// Indexed by the numeric value of ExportFormat, so the order here must follow the order of that
// enum.
constexpr const char* kExtensions[] = {"jpg", "png", "tif", "webp", "avif", "jxl", "dng", "psd"};

// JSON has no notation for NaN or infinity, so such values are stored as null.
JsonValue number_or_null(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr); }

// Gives 0 when the parameter is missing or does not read as a number.
double number_param(const Edit& e, std::string_view key) {
  const JsonValue* v = e.params.find(key);
  return v ? v->as_f64().value_or(0.0) : 0.0;
}

}  // namespace

// Index 3 gives "webp"; a value of 8 or more lies past the table and falls back to "jpg".
const char* export_extension(ExportFormat format) {
  const size_t i = size_t(format);
  return i < std::size(kExtensions) ? kExtensions[i] : "jpg";
}

// Takes x and y as fractions of the image's width and height, not as pixels. Nothing happens
// unless the decoded image belongs to the active photo, since another photo's pixels would give a
// wrong balance.
void QuenloryApp::sample_wb_at(float x, float y) {
  if (!active_image || !active_image->second || active_image->first != active_photo) return;
  const LinearImage& img = *active_image->second;
  if (img.width == 0 || img.height == 0) return;
  // Clamps while still in double, before the conversion to an integer. For a size of 100, 0.5
  // gives 50, 1.0 gives 100 and is pulled back to 99, and a negative fraction gives 0.
  const auto cell = [](float f, uint32_t size) {
    const double v = std::trunc(double(f) * size);
    return int64_t(std::clamp<double>(v, 0, double(size) - 1));
  };
  const int64_t px = cell(x, img.width), py = cell(y, img.height);
  std::array<double, 3> sum{0, 0, 0};
  size_t count = 0;
  // Averages a window of 5 by 5 pixels around the point to even out noise. At the border the
  // window is cut, not shifted: at pixel (0, 0) it covers 3 by 3, so 9 samples.
  for (int64_t row = std::max<int64_t>(py - 2, 0); row <= std::min<int64_t>(py + 2, img.height - 1);
       ++row)
    for (int64_t col = std::max<int64_t>(px - 2, 0);
         col <= std::min<int64_t>(px + 2, img.width - 1); ++col) {
      // Pixels are four floats each, of which the first three are averaged. The row is widened to
      // size_t before multiplying so that a large image cannot overflow 32 bits.
      const float* p = img.pixels.data() + (size_t(row) * img.width + size_t(col)) * 4;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      ++count;
    }
  count = std::max<size_t>(count, 1);
  const std::array<float, 3> mean = {float(sum[0] / count), float(sum[1] / count),
                                     float(sum[2] / count)};
  // The solver works relative to the temperature the picture was shot at, or 5500 when the file
  // gave none.
  const double reference = img.as_shot_kelvin ? double(*img.as_shot_kelvin) : 5500.0;
  const auto solved = wb::solve_balance(mean, reference);
  if (!solved) {
    status = "Pick a gray that is neither black nor clipped";
    return;
  }
  // Reuses the first balance edit and switches it on if it was off, keeping its other parameters;
  // only a recipe without one gets a new edit at the end.
  auto it = std::find_if(recipe.edits.begin(), recipe.edits.end(),
                         [](const Edit& e) { return e.tool == "balance"; });
  if (it != recipe.edits.end()) {
    it->params.set("temp", number_or_null(solved->first));
    it->params.set("tint", number_or_null(solved->second));
    it->enabled = true;
  } else {
    ParamMap params;
    params.set("temp", number_or_null(solved->first));
    params.set("tint", number_or_null(solved->second));
    recipe.edits.push_back(Edit::make("balance", std::move(params)));
  }
  // Comes after the edit is complete, so that the change is noted with its final values.
  mark_recipe_changed("White Balance Eyedropper");
  status = "Sampled neutral white balance";
}

// Works on the small picture that render_gpu_with reads back. While there is none it returns early
// and leaves `coach_pending` as it was, so the refresh is still due.
void QuenloryApp::refresh_coach() {
  if (preview.small.empty()) return;
  coach_suggestions = coach::analyze_photo(preview.small);
  double temp = 0, tint = 0;
  for (const Edit& e : recipe.edits) {
    // Only a balance that is on and covers the whole photo counts; the first such edit wins, and
    // without one both values stay 0.
    if (e.tool != "balance" || !e.enabled || e.mask) continue;
    temp = number_param(e, "temp");
    tint = number_param(e, "tint");
    break;
  }
  // The cast step goes in front of the other suggestions.
  if (auto cast = coach_steps::cast_step(preview.small, preview.small_width, preview.small_height,
                                         temp, tint))
    coach_suggestions.insert(coach_suggestions.begin(), std::move(*cast));
  // The memory belongs to one photo and is emptied when the coach first runs on another.
  if (coach_memory_photo != active_photo) {
    coach_memory.clear();
    coach_memory_photo = active_photo;
  }
  coach_pending = false;
}

void QuenloryApp::export_active_photo() {
  const Photo* photo = active_record();
  if (!photo) return;
  // A copy, because active_record points into `photos`, and that list is replaced by every
  // refresh.
  const Photo record = *photo;
  // A video is asked for a folder and not a file name, so the export gets no target path.
  if (record.kind == PhotoKind::Video || video::is_video_path(record.path)) {
    FileDialogRequest folder;
    folder.kind = FileDialogRequest::Kind::Folder;
    folder.title = "Export video (MP4) to folder";
    ask_file(folder, [id = record.id](QuenloryApp& app, const std::filesystem::path& chosen) {
      app.queue_export({id}, chosen, std::nullopt);
    });
    return;
  }
  const ExportOptions options = export_opts_ui::for_photo(export_opts, record);
  auto name = export_opts_ui::out_file_name(options, record, 0, export_extension(options.format));
  if (!name) {
    status = name.error();
    return;
  }
  FileDialogRequest save;
  save.kind = FileDialogRequest::Kind::Save;
  save.title = "Export Photo";
  save.proposed_name = *name;
  // The callback may run long after this method has returned, so it captures just the id and gets
  // the app as an argument.
  ask_file(save, [id = record.id](QuenloryApp& app, const std::filesystem::path& chosen) {
    app.queue_export({id}, chosen.parent_path(), chosen);
    app.status = "Exporting at full resolution\xE2\x80\xA6 see Tasks";
  });
}

void QuenloryApp::add_mask_to_first_edit(const std::string& name, const MaskShape& shape) {
  // A mask has to sit on an edit, so an empty recipe first gets a light edit with an exposure of
  // 0.8, which also makes the masked area visible.
  if (recipe.edits.empty()) {
    ParamMap params;
    params.set("exposure", 0.8);
    recipe.edits.push_back(Edit::make("light", std::move(params)));
  }
  Edit& first = recipe.edits.front();
  // An existing mask is kept and the new shape joins its nodes.
  if (!first.mask) first.mask = Mask{};
  MaskNode node;
  node.id = new_id();
  node.name = name;
  node.shape = shape;
  first.mask->nodes.push_back(std::move(node));
  mark_recipe_changed("Mask: " + name);
}

// Tries the installed dialog function first, then zenity, then the app's own path field. The first
// two answer before this returns, and a cancelled dialog means `then` is not called.
void QuenloryApp::ask_file(const FileDialogRequest& request, PathChosen then) {
  std::optional<std::filesystem::path> chosen;
  if (file_dialog) {
    chosen = file_dialog(request);
  } else if (file_dialogs::zenity_available()) {
    chosen = file_dialogs::run_zenity(request);
  } else {
    // The path field takes over `then` and the answer comes later; the return keeps the moved-from
    // callback from being used below.
    path_field = PathField{request, request.proposed_name, std::move(then)};
    return;
  }
  if (chosen) then(*this, *chosen);
}

// Ids come in list order, and selected photos that are not in the current list are left out. If
// that leaves nothing, the active photo stands in, listed or not.
std::vector<int64_t> QuenloryApp::selection() const {
  std::vector<int64_t> ids;
  for (const Photo& p : photos)
    if (selected_ids.count(p.id)) ids.push_back(p.id);
  if (ids.empty() && active_photo) ids.push_back(*active_photo);
  return ids;
}

}  // namespace quenlory
