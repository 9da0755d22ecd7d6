// Video export frame by frame: ffmpeg decodes, the engine renders the recipe
// on each frame with fresh AI maps, ffmpeg encodes into a temporary MP4 that
// is renamed into place once the encoder finished.
#include "export/video_export.h"

#include <algorithm>
#include <cmath>

#include "codecs/video.h"
#include "engine/needs.h"
#include "engine/readback.h"
#include "export/export_one.h"
#include "export/export_one_output.h"

namespace quenlory::video_ui {

// Shrinks the longest edge to the limit and does not enlarge. Sides are rounded, then made even
// for 4:2:0 chroma, with a minimum of 2. Without max_edge, 4096x2160 scales by 0.9375 to 3840x2025
// and ends as 3840x2024.
std::pair<uint32_t, uint32_t> frame_size(uint32_t width, uint32_t height,
                                         std::optional<uint32_t> max_edge) {
  const uint32_t limit = max_edge ? std::min<uint32_t>(*max_edge, 3840) : 3840;
  const uint32_t longest = std::max({width, height, 1u});
  const double s = limit != 0 && limit < longest ? double(limit) / longest : 1.0;
  auto side = [s](uint32_t v) {
    uint32_t r = static_cast<uint32_t>(std::round(s * v)) & ~1u;
    return std::max(r, 2u);
  };
  return {side(width), side(height)};
}

Result<void, std::string> export_video(Engine& engine, const std::filesystem::path& source,
                                       const Recipe& recipe, const std::filesystem::path& output,
                                       const ExportOptions& options, const ai::AiRuntime& ai,
                                       const BuiltinAssets& assets, bool hevc,
                                       const std::atomic<bool>& cancel) {
  auto info = video::probe_video(source);
  if (!info) return err(info.error().text());
  const auto [fw, fh] = frame_size(info->width, info->height, options.max_edge);
  auto reader = video::FrameReader::open(source, fw, fh, std::nullopt, 0.0,
                                         video::FramePixels::Yuv420, info->yuv.full_range);
  // The layout uses the scaled size, the same one the reader delivers, so that linear_from_yuv420
  // splits each frame's planes correctly.
  const video::YuvLayout layout = video::frame_layout(*info, fw, fh);
  if (!reader) return err(reader.error().text());

  const RecipeNeeds needs = needs::recipe_needs(recipe);
  RenderInputs inputs;
  // Built-in assets depend on the recipe, not the picture, so they are loaded once. The inputs
  // then live across all frames, which is what lets an earlier AI map remain.
  for (const auto& [kind, name] : needs.assets)
    engine.ensure_builtin_asset(assets, kind, name, inputs);
  RenderOptions ro;
  // Of the passed options only max_edge is read here; the colour space is fixed to sRGB.
  ro.space = static_cast<uint8_t>(ExportSpace::Srgb);

  auto pending = export_queue::PendingFile::create(output);
  if (!pending) return err(pending.error());
  // The writer is made after the first render, because the recipe's geometry can change the
  // picture size and the encoder needs the final one.
  std::optional<video::VideoWriter> writer;
  std::vector<uint8_t> frame;
  LinearImage picture;
  while (reader->next_frame(frame)) {
    if (cancel.load()) break;
    video::linear_from_yuv420(fw, fh, frame, layout, picture);
    for (Aux kind : needs.aux) {
      auto maps = ai.compute_aux(kind, picture);
      if (!maps) continue;  // the map of an earlier frame, if any, stays
      for (const auto& [k, map] : maps.value())
        export_queue::put_ai_map(engine, inputs, k, map, true);
    }
    if (needs.needs_landmarks) {
      // Unlike the maps above, a failed landmark search passes an empty list, so faces of an
      // earlier frame are not handed on as current.
      auto meshes = ai.face_landmarks(picture);
      export_queue::put_faces(inputs, meshes ? meshes.value() : std::vector<ai::Mesh>{});
    }
    GpuTex source_tex = engine.upload_linear(picture);
    // The size is computed from the uploaded texture and the recipe's geometry, before rendering
    // needs it.
    std::tie(ro.width, ro.height) =
        export_queue::output_size(source_tex.width, source_tex.height, recipe.geometry);
    GpuTex rendered =
        engine.render(source_tex, false, recipe, inputs, ro, gpu::TextureFormat::Rgba8Unorm, false);
    // Four bytes per pixel match the Rgba8Unorm target and the write_rgba8 call below.
    auto pixels = readback::read_texture(engine.device, engine.queue, rendered, 4);
    if (!pixels) return err(pixels.error().text());
    if (!writer) {
      auto made = video::VideoWriter::create(source, pending->path(), rendered.width,
                                             rendered.height, info.value(), hevc);
      if (!made) return err(made.error().text());
      writer.emplace(std::move(made.value()));
    }
    auto wrote = writer->write_rgba8(pixels.value());
    if (!wrote) return err(wrote.error().text());
  }
  // No writer means that no frame was encoded, so there is nothing to finish or commit.
  if (!writer) return err(std::string("No video frames could be read."));
  auto finished = writer->finish();
  if (!finished) return err(finished.error().text());
  // The commit comes after finish has succeeded; the error returns above leave without it, so the
  // output name does not receive a half-encoded file.
  return pending->commit();
}

}  // namespace quenlory::video_ui
