// Rendering one photo for export: source check, full-size decode, AI maps and
// landmarks with warnings instead of failures, render, read-back, writer.
#include "export/export_one.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ai/enlarge.h"
#include "codecs/export.h"
#include "codecs/gainmap.h"
#include "codecs/video.h"
#include "engine/limits.h"
#include "engine/needs.h"
#include "engine/readback.h"
#include "engine/render.h"
#include "export/ai_run.h"
#include "export/photo_meta.h"
#include "export/psd_layers.h"
#include "export/video_export.h"

namespace quenlory::export_queue {
namespace {

// Takes one source from file to written output. Videos leave early for export_video; a photo is
// decoded, has its best-quality edits recomputed, gets its maps, faces and assets from
// recipe_inputs, and is rendered. The result then takes one of four roads: layered PSD, 8-bit rows
// straight from the mapped buffer, float samples, or a JPEG with a gain map from a second render.
// Steps that read the decoded pixels come before the upload, and textures are dropped once no
// later step needs them. start_source lets a caller begin the decode ahead of export_one.
std::shared_ptr<spdlog::logger> log() {
  static auto logger = spdlog::default_logger()->clone("quenlory_ui::export_queue");
  return logger;
}

constexpr std::string_view kMissing =
    "The original file is missing. It may have been moved or deleted.";

// Worked in double, since a float cannot hold every 32-bit side exactly. The result stays within 1
// and 4294967295: 6000 at 0.3333 gives 2000, and a sliver that rounds to 0 still gives 1.
uint32_t scaled_side(uint32_t side, float fraction) {
  double v = std::round(static_cast<double>(side) * static_cast<double>(fraction));
  return v < 1 ? 1u : static_cast<uint32_t>(std::min(v, 4294967295.0));
}

// DNG and anything above 8 bits need float samples; the 8-bit format is what opens the mapped road
// in export_one.
gpu::TextureFormat result_format(const ExportOptions& options) {
  return options.format == ExportFormat::Dng || options.bits > 8 ? gpu::TextureFormat::Rgba32Float
                                                                 : gpu::TextureFormat::Rgba8Unorm;
}

}  // namespace

std::pair<uint32_t, uint32_t> output_size(uint32_t width, uint32_t height,
                                          const Geometry& geometry) {
  // The crop is measured on the turned picture, so the sides swap first: 6000 x 4000 with one
  // quarter turn and a crop of 0.5 by 1 gives 2000 x 6000.
  if (geometry.quarter % 2) std::swap(width, height);
  return {scaled_side(width, geometry.crop[2]), scaled_side(height, geometry.crop[3])};
}

// Bytes of the source texture and of the render target at eight per pixel, as Rgba16Float takes,
// each with 4 MiB of room. An uncropped 6000 x 4000 picture within the limit gives 192000000 +
// 4194304 = 196194304 for both. The size_t casts keep the product from wrapping at 32 bits.
std::array<size_t, 2> render_texture_bytes(uint32_t width, uint32_t height, const Recipe& recipe,
                                           uint32_t limit) {
  const auto [sw, sh] = limits::fit_to_limit(width, height, limit);
  auto [w, h] = output_size(sw, sh, recipe.geometry);
  std::tie(w, h) = render::output_size(w, h, limit);
  constexpr size_t kRoom = size_t(4) << 20;
  return {size_t(sw) * sh * 8 + kRoom, size_t(w) * h * 8 + kRoom};
}

std::string_view aux_display_name(Aux kind) {
  // Indexed by the value of Aux, so the order here must follow the enum; a new kind needs its name
  // at the same place.
  static constexpr std::array<std::string_view, kAuxCount> kNames = {
      "Distance", "Subject",   "Sky",    "People", "Skin", "Water", "Plants", "Buildings",
      "Vehicles", "Mountains", "Ground", "Faces",  "Hair", "Eyes",  "Lips"};
  return kNames[static_cast<size_t>(kind)];
}

void put_ai_map(Engine& engine, RenderInputs& inputs, Aux kind, const ai::GrayMap& map, bool rgba) {
  if (!rgba) {
    inputs.maps[kind] = engine.upload_gray8(map.width, map.height, map.data);
    return;
  }
  // Each grey value is repeated in red, green and blue with full alpha: 128 becomes 128, 128, 128,
  // 255.
  std::vector<uint8_t> spread(map.data.size() * 4);
  for (size_t i = 0; i < map.data.size(); ++i) {
    spread[4 * i] = spread[4 * i + 1] = spread[4 * i + 2] = map.data[i];
    spread[4 * i + 3] = 255;
  }
  inputs.maps[kind] = engine.upload_rgba8(map.width, map.height, spread);
}

void put_faces(RenderInputs& inputs, const std::vector<ai::Mesh>& meshes) {
  // Replaces the faces rather than adding to them, so a second call does not double them.
  inputs.faces.clear();
  for (const ai::Mesh& mesh : meshes) {
    std::vector<std::array<float, 2>> points;
    points.reserve(mesh.size());
    for (auto [x, y] : mesh) points.push_back({x, y});
    inputs.faces.push_back(std::move(points));
  }
}

RenderInputs recipe_inputs(Engine& engine, const ai::AiRuntime& ai, const LinearImage& picture,
                           const Recipe& recipe, const BuiltinAssets& assets, bool rgba_maps) {
  const RecipeNeeds needs = needs::recipe_needs(recipe);
  RenderInputs inputs;
  inputs.as_shot_kelvin = picture.as_shot_kelvin;
  for (Aux kind : needs.aux) {
    if (inputs.maps.count(kind)) continue;  // a sibling of an earlier model call
    auto maps = ai.compute_aux(kind, picture);
    if (!maps) {
      log()->warn("export: {} map not made, tools that use it fall back: {}",
                  aux_display_name(kind), maps.error().fmt());
      // The kind stays absent from `maps` and the export goes on; one failed model does not cost
      // the user the file.
      continue;
    }
    // One call can return several kinds, and all are stored, which is what lets the check above
    // skip their own calls.
    for (const auto& [k, map] : maps.value()) put_ai_map(engine, inputs, k, map, rgba_maps);
  }
  if (needs.needs_landmarks) {
    auto meshes = ai.face_landmarks(picture);
    if (meshes) {
      put_faces(inputs, meshes.value());
    } else {
      log()->warn("export: faces not found, Face retouch skipped: {}", meshes.error().fmt());
      inputs.faces.clear();
    }
  }

  for (const auto& [kind, name] : needs.assets)
    engine.ensure_builtin_asset(assets, kind, name, inputs);
  return inputs;
}

namespace {
// The band road uploads before AI maps, faces or best-quality results could
// read the picture.
std::unique_ptr<SourceDecode> decode_for(const std::filesystem::path& source,
                                         const Recipe& recipe) {
  const RecipeNeeds needs = needs::recipe_needs(recipe);
  return std::make_unique<SourceDecode>(source, needs.aux.empty() && !needs.needs_landmarks &&
                                                    ai_run::best_at_export(recipe.edits).empty());
}

// Removes the export's best-quality result files however the call ends.
struct RemoveOnExit {
  // A reference, so the list must outlive this guard: export_one declares `best` first, and locals
  // are destroyed in reverse order.
  const std::vector<std::filesystem::path>& files;
  ~RemoveOnExit() { ai_run::remove_files(files); }
};
}  // namespace

std::unique_ptr<SourceDecode> start_source(const std::filesystem::path& source,
                                           const Recipe& recipe) {
  // A missing file or a video gives null, not an error; export_one checks the source again and
  // reports or reroutes it.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(source, ec)) || ec ||
      video::is_video_path(source))
    return nullptr;
  return decode_for(source, recipe);
}

Result<void, std::string> export_one(Engine& engine, const std::filesystem::path& source,
                                     const Recipe& recipe, const std::filesystem::path& output,
                                     const ExportOptions& options, const ai::AiRuntime& ai,
                                     const BuiltinAssets& assets, bool hevc,
                                     const std::atomic<bool>& cancel) {
  return export_one(engine, source, recipe, output, options, ai, assets, hevc, cancel, nullptr);
}

Result<void, std::string> export_one(Engine& engine, const std::filesystem::path& source,
                                     const Recipe& stored, const std::filesystem::path& output,
                                     const ExportOptions& options, const ai::AiRuntime& ai,
                                     const BuiltinAssets& given_assets, bool hevc,
                                     const std::atomic<bool>& cancel,
                                     std::unique_ptr<SourceDecode> started) {
  // Checked even when a decode was started earlier, since the file may have gone in between.
  std::error_code ec;
  const auto status = std::filesystem::status(source, ec);
  if (ec || !std::filesystem::exists(status)) return err(std::string(kMissing));
  if (video::is_video_path(source))
    return video_ui::export_video(engine, source, stored, output, options, ai, given_assets, hevc,
                                  cancel);

  if (!started) started = decode_for(source, stored);
  // Every render starts on a pool target of its output size: made while the
  // band road still decodes.
  auto decoded = started->take(engine, [&](uint32_t w, uint32_t h) {
    // Uses the stored recipe because the best-quality one does not exist yet. Those results change
    // edit parameters and leave the geometry alone, so the reserved size holds for the later
    // render.
    auto [rw, rh] = output_size(w, h, stored.geometry);
    std::tie(rw, rh) = render::output_size(rw, rh, engine.max_texture_dimension());
    engine.reserve_target(rw, rh, gpu::TextureFormat::Rgba16Float);
  });
  if (!decoded) return err(decoded.error());
  LinearImage picture = std::move(decoded.value().picture);

  // From here on the recipe rendered is the one with the best-quality results.
  auto best = ai_run::with_best_results(stored, picture, ai);
  if (!best) return err(std::move(best.error()));
  // Runs on every return below, so the files stay until the render and the writer are done with
  // them.
  const RemoveOnExit remove_best{best->files};
  const Recipe& recipe = best->recipe;
  BuiltinAssets own_assets;
  if (!best->files.empty()) {
    // Copied because the caller's assets are shared by the job's other photos, and these result
    // files belong to this one.
    own_assets = given_assets;
    own_assets.export_results = best->files;
  }
  const BuiltinAssets& assets = best->files.empty() ? given_assets : own_assets;

  // Maps and landmarks read the picture's pixels, so this has to come before the upload, after
  // which just its `scene_referred` flag is used.
  RenderInputs inputs = recipe_inputs(engine, ai, picture, recipe, assets, false);
  // The band road has already uploaded while decoding, and its texture is taken over as it is.
  GpuTex source_tex = decoded.value().uploaded ? std::move(*decoded.value().uploaded)
                                               : engine.upload_linear_freeing(picture);
  started.reset();
  const bool dng = options.format == ExportFormat::Dng;
  RenderOptions ro;
  // Measured on the texture that will be rendered, not on the file.
  std::tie(ro.width, ro.height) = output_size(source_tex.width, source_tex.height, recipe.geometry);
  // A DNG is rendered in Rec2020 whatever space the options name.
  ro.space = static_cast<uint8_t>(dng ? ExportSpace::Rec2020 : options.space);
  const auto format = result_format(options);
  const bool scene_referred = picture.scene_referred;
  // With a picture that is not scene-referred, another format or an enlargement, the setting is
  // passed over and a plain file is written.
  const bool gain_map = options.hdr_gain_map && scene_referred &&
                        options.format == ExportFormat::Jpeg && !options.ai_enlarge;
  // The gain map and the layered PSD render from the source again.
  const bool source_again = gain_map || options.format == ExportFormat::Psd;
  // render_taking is given the source itself, so it need not be kept through the render; the roads
  // that render again must keep theirs.
  GpuTex rendered =
      source_again ? engine.render(source_tex, scene_referred, recipe, inputs, ro, format, false)
                   : engine.render_taking(std::move(source_tex), scene_referred, recipe, inputs, ro,
                                          format, false);
  // An empty result means no visible layer, and the flat file is written further down; otherwise
  // the layered outcome, success or failure, ends the call.
  if (options.format == ExportFormat::Psd)
    if (auto layered = psd_layers::export_layered(engine, source_tex, scene_referred, recipe,
                                                  inputs, rendered, output, options, cancel))
      return std::move(*layered);
  if (!gain_map) {
    // The call's textures go before the read-back allocates its copy.
    source_tex = GpuTex{};
    inputs = RenderInputs{};
    // The pooled targets and kept textures belong to the engine, not to this call, so dropping the
    // locals alone would leave them allocated.
    engine.targets.clear();
    engine.kept_from_maps.clear();
  }
  // Kept apart from the texture, which is released before the float writers need its size.
  uint32_t width = rendered.width, height = rendered.height;
  if (!gain_map && !options.ai_enlarge && rendered.format == gpu::TextureFormat::Rgba8Unorm) {
    // 8-bit renders are written straight from the mapped read-back buffer.
    CodecResult<void> written = err(CodecError::unsupported("Cancelled"));
    // `written` starts as an error, so a callback that skips the write cannot pass for a success.
    // `stride` is the distance in bytes between rows and may exceed width times four, so the
    // writer needs it as well as the width.
    auto read = readback::with_mapped_texture(engine.device, engine.queue, rendered, 4,
                                              [&](std::span<const uint8_t> rows, uint64_t stride) {
                                                if (!cancel.load())
                                                  written = exporter::write_export_rgba8(
                                                      output.string(), width, height, rows,
                                                      size_t(stride), options);
                                              });
    if (!read) return err(read.error().text());
    // Asked again after the read-back, so a cancel that arrives during the write also ends the
    // call as cancelled.
    if (cancel.load()) return err(std::string("Cancelled"));
    if (!written) return err(written.error().text());
    return {};
  }
  auto samples = engine.read_rgba_f32(rendered);
  if (!samples) return err(samples.error().text());
  // The samples are in main memory now, so the texture goes before the enlargement or the second
  // render asks for more.
  rendered = GpuTex{};
  if (options.ai_enlarge) {
    auto enlarged = ai.ai_enlarge(samples.value(), width, height, *options.ai_enlarge);
    if (!enlarged) return err(enlarged.error().fmt());
    samples.value() = std::move(enlarged->pixels);
    // The size must follow the enlarged pixels, because the writer reads the samples by it.
    width = enlarged->width;
    height = enlarged->height;
  }
  if (cancel.load()) return err(std::string("Cancelled"));

  if (gain_map) {
    Recipe linear = recipe;
    // Same source, edits, inputs and size as the first render, but with the linear profile and
    // float output; the writer gets the two as a pair of equal size.
    linear.profile = Profile::Linear;
    GpuTex hdr = engine.render(source_tex, scene_referred, linear, inputs, ro,
                               gpu::TextureFormat::Rgba32Float, true);
    // If the sizes differ the samples cannot be paired pixel by pixel, and the first render is
    // written below as an ordinary JPEG.
    if (hdr.width == width && hdr.height == height) {
      auto hdr_samples = engine.read_rgba_f32(hdr);
      if (!hdr_samples) return err(hdr_samples.error().text());
      if (cancel.load()) return err(std::string("Cancelled"));
      auto written = gainmap::export_gain_map_jpeg(output.string(), width, height, samples.value(),
                                                   hdr_samples.value(), options);
      if (!written) return err(written.error().text());
      // The gain map's writer leaves the packet to the rewrite.
      if (!options.xmp.empty()) photo_meta::embed_into_export(output, options.xmp);
      return {};
    }
  }

  // The road for float samples: high bit depths, DNG, enlarged pictures, a PSD above 8 bits
  // without visible layers, and a gain map whose sizes did not match.
  auto written =
      exporter::write_export(output.string(), width, height, samples.value(), options, true, {});
  if (!written) return err(written.error().text());
  return {};
}

}  // namespace quenlory::export_queue
