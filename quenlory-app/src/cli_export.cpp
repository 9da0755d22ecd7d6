// `cli export`: open the catalog, render the photo's stored recipe on a
// headless engine and embed its XMP packet.
#include "cli_export.h"

#include <tbb/task_group.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "ai/runtime.h"
#include "app/cli_catalog.h"
#include "codecs/video.h"
#include "engine/engine.h"
#include "export/export_one.h"
#include "export/export_one_assets.h"
#include "export/export_photo_options.h"
#include "export/one_shot_heap.h"
#include "export/photo_meta.h"

namespace quenlory {

Result<void, std::string> export_one_photo(Catalog& catalog, int64_t id,
                                           const std::filesystem::path& out,
                                           const ExportOptions& options,
                                           const std::filesystem::path& models_dir,
                                           bool process_ends) {
  auto photo = photo_by_id(catalog, id);
  if (!photo) return err(photo.error());
  auto recipe = catalog.get_recipe(id);
  if (!recipe) return err(catalog_error_text(recipe.error()));
  const bool one_shot = process_ends && !video::is_video_path(photo->path);
  if (one_shot) one_shot_heap::keep_freed_memory();
  // The picture decodes and the AI runtime loads on the pool while the engine is made.
  auto source = export_queue::start_source(photo->path, recipe.value());
  tbb::task_group loading;
  loading.run([] { ai::ensure_runtime(); });
  auto engine = Engine::new_headless();
  loading.wait();
  if (!engine) return err(engine.error().text());
  // Pages for the source and working textures, made present now. Waited for
  // here, not on the pool: a worker waiting for the decode could be the one
  // the decode needs.
  if (one_shot && source)
    if (auto size = source->band_size()) {
      const auto bytes = export_queue::render_texture_bytes(
          size->first, size->second, recipe.value(), engine.value().max_texture_dimension());
      source->hold_until_textures(
          {one_shot_heap::grow_present(bytes[0]), one_shot_heap::grow_present(bytes[1])});
    }
  const ai::AiRuntime runtime = ai::AiRuntime::make(models_dir);
  const BuiltinAssets assets = export_queue::discover_assets(catalog);
  ExportOptions adapted = export_opts_ui::for_photo(options, photo.value());
  std::optional<std::string> packet;
  if (adapted.keep_metadata && !adapted.copyright_only)
    packet = photo_meta::export_xmp(catalog, id);
  // The Photoshop and JPEG writers embed the packet as they write.
  if (packet && photo_meta::writer_embeds(adapted.format)) adapted.xmp = *packet;
  const std::atomic<bool> never{false};
  auto done = export_queue::export_one(engine.value(), photo->path, recipe.value(), out, adapted,
                                       runtime, assets, false, never, std::move(source));
  if (!done) return done;
  if (adapted.xmp.empty()) photo_meta::embed_into_export(out, packet);
  return {};
}

CliResult run_export(const CliContext& ctx) {
  auto id = parse_photo_id(
      ctx.words,
      "usage: cli export <id> <out.jpg|png|tif|webp|psd|dng> [--long px] [--quality q] [--space "
      "s]");
  if (!id) return err(id.error());
  if (ctx.words.size() < 3) return err(std::string("missing output path"));
  const std::filesystem::path out = ctx.words[2];
  auto options = parse_export_args(out, ctx.all_words);
  std::optional<Catalog> catalog;
  // A video photo goes out as MP4 whatever the options say, so a video file
  // name is taken for it in place of a picture format.
  if (!options && !parse_format(export_format_text(out, ctx.all_words)) &&
      video::is_video_path(out)) {
    auto opened = Catalog::open(ctx.catalog);
    if (!opened) return err(catalog_error_text(opened.error()));
    catalog.emplace(std::move(opened.value()));
    auto photo = photo_by_id(*catalog, id.value());
    if (photo && photo->kind == PhotoKind::Video)
      options = parse_export_options("jpg", ctx.all_words);
  }
  if (!options) return err(options.error());
  if (!catalog) {
    auto opened = Catalog::open(ctx.catalog);
    if (!opened) return err(catalog_error_text(opened.error()));
    catalog.emplace(std::move(opened.value()));
  }
  auto done = export_one_photo(*catalog, id.value(), out, options.value(), ctx.models_dir, true);
  // The engine is gone: what the heap kept goes back faster now than at exit.
  if (one_shot_heap::keeps_freed_memory()) one_shot_heap::release_free_memory();
  if (!done) return done;
  std::printf("Exported %s\n", out.c_str());
  return {};
}

}  // namespace quenlory
