// Object-click masks: points of the part, the click-to-select worker writing
// the mask picture beside the catalog, and the result on the UI thread.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>
#include <thread>

#include "ai/sam.h"
#include "codecs/atomic_file.h"
#include "export/export_one_assets.h"
#include "platform/unique_path.h"
#include "ui/app/ai_result_files.h"
#include "ui/app/app.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/object_mask.h"

namespace quenlory::object_mask {
namespace {

namespace fs = std::filesystem;

// Everything the worker needs, held by itself, so the detached thread never touches the app. An
// empty embedding means it must be computed; out is the file name already claimed.
struct WorkerInput {
  WorkerSender tx;
  fs::path models_dir;
  int64_t photo_id = 0;
  SharedImage picture;
  std::shared_ptr<const ai::SamEmbedding> embedding;
  std::string part_id;
  std::vector<ObjectPoint> points;
  fs::path out;
};

// Runs on its own thread and sends one reply whether it succeeds or fails, which lets
// apply_result() clear the busy note. Photo, part and points go back with it, so the receiver can
// tell whether the answer still fits.
void run_worker(WorkerInput in) {
  ObjectMaskMsg reply;
  reply.photo_id = in.photo_id;
  reply.part_id = in.part_id;
  reply.points = in.points;
  const auto fail = [&](std::string text) {
    std::error_code ec;
    fs::remove(in.out, ec);  // the claimed, still empty name
    reply.outcome = err(std::move(text));
    in.tx.send(std::move(reply));
  };
  ai::ensure_runtime();
  const ai::AiRuntime runtime = ai::AiRuntime::make(in.models_dir);
  // Encoding depends only on the picture, not on the clicks, so a cached result skips it. A new
  // one goes back in the reply for the next click.
  if (!in.embedding) {
    auto encoded = runtime.sam_encode(*in.picture);
    if (!encoded) return fail(encoded.error().fmt());
    in.embedding = std::make_shared<const ai::SamEmbedding>(std::move(encoded).value());
  }
  std::vector<ai::SamPoint> points;
  for (const ObjectPoint& p : in.points) points.push_back({p.x, p.y, p.label != 0});
  auto map = runtime.sam_predict(*in.embedding, points);
  if (!map) return fail(map.error().fmt());
  if (auto failed = write_mask_png(in.out, map->width, map->height, map->data))
    return fail(*failed);
  reply.outcome = std::pair{in.out.string(), in.embedding};
  in.tx.send(std::move(reply));
}

// Three outcomes: nullopt if the id isn't in this mask, null pointers if it is there but isn't an
// object part, and real pointers otherwise. The middle case lets object_part_mut() stop searching.
std::optional<ObjectPart> in_mask(std::optional<Mask>& m, const std::string& id) {
  if (!m) return std::nullopt;
  for (MaskNode& n : m->nodes)
    if (n.id == id) {
      auto* o = std::get_if<MaskShape::Object>(&n.shape.v);
      if (!o) return ObjectPart{nullptr, nullptr};
      return ObjectPart{&o->points, &o->asset};
    }
  return std::nullopt;
}

}  // namespace

// Looks through the recipe's edits, then the edits in layers, then the layers' own masks; the
// first hit ends the search. The pointers lead into the recipe and hold only until its lists
// change.
std::optional<ObjectPart> object_part_mut(Recipe& recipe, const std::string& id) {
  std::optional<ObjectPart> found;
  const auto look = [&](std::optional<Mask>& m) {
    if (!found) found = in_mask(m, id);
  };
  for (Edit& e : recipe.edits) look(e.mask);
  for (Layer& l : recipe.layers)
    for (Edit& e : l.edits) look(e.mask);
  for (Layer& l : recipe.layers) look(l.mask);
  // Turns the "found, but another kind of shape" case into nullopt, so callers need one test.
  if (found && !found->points) return std::nullopt;
  return found;
}

void add_point(std::vector<ObjectPoint>& points, bool include, float x, float y) {
  // A click within 0.01 of an old point replaces it, which lets the user flip one: an include at
  // (0.50, 0.50) followed by an exclude at (0.505, 0.50) leaves only the exclude.
  std::erase_if(points,
                [&](const ObjectPoint& p) { return std::hypot(p.x - x, p.y - y) <= 0.01f; });
  points.push_back({std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f), uint8_t(include)});
}

// True for "n" followed by at least one digit or letter from a to f: "n3fa" passes, while "n",
// "n3FA" and "n/3" don't. object_click() uses it to keep path separators out of file names.
bool has_id_form(const std::string& id) {
  return id.size() > 1 && id[0] == 'n' && std::all_of(id.begin() + 1, id.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
         });
}

// Returns nullopt on success and the error text otherwise. One byte per pixel, rows packed without
// padding; a longer buffer is accepted and its rest ignored.
std::optional<std::string> write_mask_png(const fs::path& path, uint32_t width, uint32_t height,
                                          const std::vector<uint8_t>& bytes) {
  // Widened before multiplying, so large sizes don't wrap in 32 bits. A short buffer would make
  // the row loop read past its end.
  if (size_t(width) * height > bytes.size() || width == 0 || height == 0)
    return "SAM returned a mask of the wrong size";
  auto file = AtomicFile::create(path.string());
  if (!file) return file.error().text();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // info is also null when png could not be made, so this one test covers both failures.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "The mask picture could not be written.";
  }
  // libpng reports errors by jumping back here, so this must be set before the first call that
  // writes.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "The mask picture could not be written.";
  }
  png_init_io(png, file->stream());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(bytes.data() + size_t(y) * width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Commit comes after the last PNG call, so the error returns above leave the file uncommitted.
  if (auto done = file->commit(); !done) return done.error().text();
  return std::nullopt;
}

// Adds the point to the selected part, then starts a worker for all its points. Without a matching
// picture the point is kept but no worker starts.
void object_click(QuenloryApp& app, bool include, float x, float y) {
  MaskState& m = app.develop.masks;
  if (!m.selected_part) return;
  auto part = object_part_mut(app.recipe, *m.selected_part);
  if (!part) {
    m.object_pick_armed = false;
    return;
  }
  // Points live in source fractions, where the segmentation looks.
  const auto [sx, sy] = canvas_tools::shown_to_source(app, x, y);
  add_point(*part->points, include, sx, sy);
  // A snapshot for the worker; the part's own list may grow while it runs.
  const std::vector<ObjectPoint> points = *part->points;
  // While photos are being switched the loaded picture can still belong to another one, and its
  // mask would be wrong here.
  if (!app.active_photo || !app.active_image || !app.active_image->second ||
      app.active_image->first != *app.active_photo)
    return;
  const int64_t photo = app.active_image->first;
  std::shared_ptr<const ai::SamEmbedding> embedding;
  // The cache holds one photo, so it is used only if the ids agree.
  if (m.sam_cache && m.sam_cache->first == photo) embedding = m.sam_cache->second;
  // The name: a part id only in the form this program gives ids, claimed
  // so that two clicks in one millisecond never share a file.
  const std::string part_name = has_id_form(*m.selected_part) ? *m.selected_part : new_id();
  auto folder = export_queue::results_folder(app.catalog ? app.catalog->path : fs::path());
  if (!folder) {
    app.status = "Object mask unavailable: " + folder.error();
    return;
  }
  std::error_code ec;
  // An existing folder is no error here, and the error code overload doesn't throw.
  fs::create_directory(*folder, ec);
  // Photo 42, part n3fa and clock 1234 ask for the name "42-object-n3fa-1234" with the ending png.
  auto claimed = platform::reserve_unique_path(
      *folder,
      std::to_string(photo) + "-object-" + part_name + "-" + std::to_string(wall_clock_ms()),
      "png");
  if (!claimed) {
    app.status = "Object mask unavailable: " + claimed.error();
    return;
  }
  app.busy_note = "Finding the object\xE2\x80\xA6";
  std::thread(run_worker, WorkerInput{app.worker_tx, app.ai.models_dir, photo,
                                      app.active_image->second, std::move(embedding),
                                      *m.selected_part, points, std::move(claimed).value()})
      .detach();
}

// The busy note goes first, before any early return, or it would remain after a failure or a
// change of photo.
void apply_result(QuenloryApp& app, ObjectMaskMsg& msg) {
  app.busy_note.clear();
  if (app.active_photo != msg.photo_id) return;
  if (!msg.outcome) {
    app.status = "Object mask unavailable: " + msg.outcome.error();
    return;
  }
  auto& [path, embedding] = msg.outcome.value();
  // Stored even if the points turn out to be old, because the embedding fits the photo and spares
  // the next click the encoding.
  app.develop.masks.sam_cache = std::pair{msg.photo_id, embedding};
  // Searched again by id, as the part may have been deleted meanwhile. If a second click made the
  // list {A, B}, a reply for {A} doesn't match and is dropped.
  auto part = object_part_mut(app.recipe, msg.part_id);
  // A newer click has its own worker.
  if (!part || *part->points != msg.points) return;
  *part->asset = path;
  app.mark_recipe_changed("Mask: object");
}

}  // namespace quenlory::object_mask
