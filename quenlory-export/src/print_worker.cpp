// Print worker: decode at full size, AI maps, render into 8-bit RGBA at the
// cell's pixel size, read back, then one PDF through the atomic writer.
#include "export/print_worker.h"

#include <unistd.h>

#include <cmath>
#include <thread>

#include "ai/runtime.h"
#include "codecs/video.h"
#include "contract/utf8.h"
#include "engine/engine.h"
#include "engine/readback.h"
#include "export/export_one.h"
#include "export/export_one_source.h"
#include "export/print_layout.h"
#include "platform/launch.h"
#include "platform/private_dir.h"

namespace quenlory::print_ui {

// Prints chosen photos into one PDF on a worker thread. print_entries and print_sources resolve
// photo ids against the library and catalog, and start_print_job moves the PrintWork into a thread
// running run_print. That renders the photos one after another on a single headless engine and
// writes the PDF at the end. JobShared links the two sides: progress, failures and the done flag
// go out through it, and cancel comes in.
PrintSource print_source(Catalog& catalog, const Photo& photo, const Recipe* live) {
  export_queue::JobItem item = export_queue::photo_job(catalog, photo, live);
  return PrintSource{photo.name, photo.path, std::move(item.recipe), std::move(item.error)};
}

std::vector<PrintEntry> print_entries(Catalog& catalog, const std::vector<int64_t>& ids,
                                      const std::vector<Photo>& library,
                                      std::optional<int64_t> active, const Recipe* live) {
  std::vector<PrintEntry> entries;
  for (int64_t id : ids) {
    const Photo* photo = export_queue::library_photo(library, id);
    // Ids not found in the library are skipped, so there can be fewer entries than ids.
    if (!photo) continue;
    // Only the active photo gets the live recipe. The item's error is dropped here; print_source
    // is what carries it to the worker.
    export_queue::JobItem item =
        export_queue::photo_job(catalog, *photo, active == id ? live : nullptr);
    entries.push_back({photo->name, id, entry_aspect(*photo, item.recipe)});
  }
  return entries;
}

std::vector<PrintSource> print_sources(Catalog& catalog, const std::vector<PrintEntry>& entries,
                                       const std::vector<Photo>& library,
                                       std::optional<int64_t> active, const Recipe* live) {
  std::vector<PrintSource> sources;
  for (const PrintEntry& e : entries)
    if (const Photo* photo = export_queue::library_photo(library, e.photo_id))
      sources.push_back(print_source(catalog, *photo, active == e.photo_id ? live : nullptr));
  return sources;
}

std::string print_title(size_t count) {
  return "Print " + std::to_string(count) + (count == 1 ? " photo" : " photos");
}

Result<std::filesystem::path, std::string> print_path() {
  auto dir = platform::private_dir();
  if (!dir) return err(dir.error());
  // The process id keeps two running instances off the same file; a second print from one process
  // reuses the name.
  return *dir / ("quenlory-print-" + std::to_string(::getpid()) + ".pdf");
}

std::pair<uint32_t, uint32_t> print_size(uint32_t width, uint32_t height, const Geometry& geometry,
                                         uint32_t px) {
  auto [w, h] = export_queue::output_size(width, height, geometry);
  // The cap at 1 prevents enlarging: with px 3000, an output of 6000 x 4000 becomes 3000 x 2000,
  // while 800 x 600 stays as it is. The 1u avoids dividing by zero.
  const float s = std::min(float(px) / float(std::max({w, h, 1u})), 1.0f);
  return {uint32_t(std::max(std::round(float(w) * s), 1.0f)),
          uint32_t(std::max(std::round(float(h) * s), 1.0f))};
}

Result<void, std::string> open_with_viewer(const std::filesystem::path& file) {
  return platform::spawn_detached("xdg-open", {file.string()});
}

namespace {

// One photo as a page picture, or the failure text. `started` is its decode
// begun earlier, if any.
Result<pdf::PrintItem, std::string> render_source(
    Engine& engine, const ai::AiRuntime& ai, const PrintWork& work, const PrintSource& src,
    uint32_t px, std::unique_ptr<export_queue::SourceDecode> started) {
  LinearImage picture;
  std::optional<GpuTex> uploaded;
  if (video::is_video_path(src.path)) {
    auto frame = video::decode_frame(src.path, std::nullopt, std::nullopt);
    if (!frame) return err(frame.error().text());
    picture = std::move(frame.value());
  } else {
    if (!started) started = std::make_unique<export_queue::SourceDecode>(src.path, false);
    auto decoded = started->take(engine);
    if (!decoded) return err(decoded.error());
    picture = std::move(decoded->picture);
    uploaded = std::move(decoded->uploaded);
  }
  // Made before the upload below, since recipe_inputs needs the picture before
  // upload_linear_freeing gets hold of it.
  RenderInputs inputs =
      export_queue::recipe_inputs(engine, ai, picture, src.recipe, work.assets, true);
  GpuTex source = uploaded ? std::move(*uploaded) : engine.upload_linear_freeing(picture);
  RenderOptions ro;
  std::tie(ro.width, ro.height) = print_size(source.width, source.height, src.recipe.geometry, px);
  GpuTex rendered = engine.render_taking(std::move(source), picture.scene_referred, src.recipe,
                                         inputs, ro, gpu::TextureFormat::Rgba8Unorm, false);
  // The inputs and the engine's kept textures are let go before the read-back, so they do not take
  // up memory beside its buffer or last into the next photo.
  inputs = RenderInputs{};
  engine.targets.clear();
  engine.kept_from_maps.clear();
  auto bytes = readback::read_texture(engine.device, engine.queue, rendered, 4);
  if (!bytes) return err(bytes.error().text());
  return pdf::PrintItem{src.name, std::move(bytes.value()), rendered.width, rendered.height};
}

}  // namespace

void run_print(PrintWork work, export_queue::JobShared& shared) {
  // The next photo decodes on the pool while this one renders; the first
  // while the engine is made.
  auto start = [&](size_t i) -> std::unique_ptr<export_queue::SourceDecode> {
    // Past the end, or for a source that already failed, there is nothing to decode; this lets the
    // loop ask for i + 1 unchecked.
    if (i >= work.sources.size() || work.sources[i].error) return nullptr;
    return export_queue::start_source(work.sources[i].path, work.sources[i].recipe);
  };
  std::unique_ptr<export_queue::SourceDecode> next = start(0);
  ai::ensure_runtime();
  // A failed engine does not stop the job: each photo is then recorded as a failure, items stays
  // empty and no PDF is written.
  auto engine = Engine::new_headless();
  const ai::AiRuntime ai = ai::AiRuntime::make(work.models_dir);
  const uint32_t px = cell_pixel_size(work.layout);
  std::vector<pdf::PrintItem> items;
  for (size_t i = 0; i < work.sources.size(); ++i) {
    // Cancel is read between photos, so one already being rendered is finished first.
    if (shared.cancel) break;
    const PrintSource& src = work.sources[i];
    // Until here next holds the decode of photo i; it must be moved out before start(i + 1)
    // replaces it.
    std::unique_ptr<export_queue::SourceDecode> current = std::move(next);
    if (work.before_photo) work.before_photo(i);
    next = start(i + 1);
    auto item = src.error ? Result<pdf::PrintItem, std::string>(err(*src.error))
                : engine  ? render_source(engine.value(), ai, work, src, px, std::move(current))
                          : Result<pdf::PrintItem, std::string>(err(engine.error().text()));
    if (item)
      items.push_back(std::move(item.value()));
    else
      shared.add_failure(src.name, item.error());
    // Failed photos count too, so progress reaches the total unless the job is cancelled.
    shared.progress.fetch_add(1, std::memory_order_relaxed);
  }
  const std::string subject = lossy_utf8(work.output.string());
  // Photos that rendered are printed even when others failed, but a cancelled job writes nothing.
  if (!shared.cancel && !items.empty()) {
    if (auto written = pdf::write_print_pdf(work.output.string(), items, work.layout); !written)
      shared.add_failure(subject, written.error().text());
    else if (work.open_when_done)
      if (auto opened = open_with_viewer(work.output); !opened)
        shared.add_failure(subject, opened.error());
  }
  // Set after the last possible add_failure, so the failure list is complete by then.
  shared.done = true;
}

export_queue::ExportJob start_print_job(PrintWork work) {
  export_queue::ExportJob job;
  // Title and total are read before work is moved into the thread, which leaves its sources
  // unusable here.
  job.title = print_title(work.sources.size());
  job.total = work.sources.size();
  // The thread captures its own copy of the shared pointer rather than the job, which is returned
  // by value. The lambda is mutable so that it can move work on.
  job.worker = std::thread([shared = job.shared, work = std::move(work)]() mutable {
    run_print(std::move(work), *shared);
  });
  return job;
}

}  // namespace quenlory::print_ui
