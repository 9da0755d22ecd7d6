// Layered PSD export: the plan of file layers from the recipe's layers, their
// renders (picture layers over two backdrops, masks as grey renders) and the
// layered write.
#include "export/psd_layers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "codecs/export.h"
#include "contract/utf8.h"
#include "engine/readback.h"
#include "export/psd_fills.h"

namespace quenlory::psd_layers {
namespace {

bool visible(const Layer& layer) { return layer.enabled && layer.opacity > 0; }

bool any_separated(const std::vector<PsdLayerPlan>& plan) {
  return std::any_of(plan.begin(), plan.end(), [](const PsdLayerPlan& p) { return p.separate; });
}

Recipe with_layers(const Recipe& recipe, std::vector<Layer> layers) {
  Recipe out = recipe;
  out.layers = std::move(layers);
  return out;
}

PsdLayerPlan entry(const Recipe& recipe, size_t index) {
  const Layer& layer = recipe.layers[index];
  const Recipe below = with_layers(
      recipe, std::vector<Layer>(recipe.layers.begin(), recipe.layers.begin() + long(index)));
  // The file layer carries opacity, blend and mask; its pixels have none.
  Layer working = layer;
  working.opacity = 100;
  working.blend = Blend::Normal;
  working.mask.reset();

  PsdLayerPlan p;
  p.name = is_blank(layer.name) ? "Layer" : layer.name;
  p.separate = layer.kind == LayerKind::Image;
  if (p.separate) {
    p.recipe = with_layers(recipe, {std::move(working)});
  } else {
    p.recipe = below;
    p.recipe.layers.push_back(std::move(working));
  }
  if (layer.mask && !layer.mask->nodes.empty()) p.mask = PlanMask{*layer.mask, below};
  p.opacity = layer.opacity;
  p.blend = layer.blend;
  return p;
}

struct Target {
  gpu::TextureFormat format;
  bool linear_hdr;  // linear light in the output space, not display-encoded
};
constexpr Target kLinear{gpu::TextureFormat::Rgba32Float, true};

struct Drawn {
  std::vector<float> pixels;
  uint32_t width = 0, height = 0;
};

Result<Drawn, std::string> draw(Engine& engine, const GpuTex& source, bool scene_referred,
                                const Recipe& recipe, const RenderInputs& inputs,
                                const RenderOptions& ro, Target target) {
  GpuTex tex =
      engine.render(source, scene_referred, recipe, inputs, ro, target.format, target.linear_hdr);
  auto pixels = engine.read_rgba_f32(tex);
  if (!pixels) return err(pixels.error().text());
  return Drawn{std::move(pixels.value()), tex.width, tex.height};
}

// A picture layer drawn over a fill: the fill hides the photo, so the
// photo's own edits are left out of the render.
Recipe over_fill(const Recipe& recipe, std::string_view fill, uint32_t width, uint32_t height) {
  Recipe out = psd_fills::with_fill(recipe, fill, width, height);
  out.edits.clear();
  return out;
}

// What a white backdrop becomes in the output.
Result<std::array<float, 3>, std::string> white_reference(Engine& engine, const GpuTex& source,
                                                          bool scene_referred, const Recipe& recipe,
                                                          const RenderInputs& inputs,
                                                          uint8_t space) {
  RenderOptions ro;
  ro.width = ro.height = 4;
  ro.space = space;
  auto pixels =
      draw(engine, source, scene_referred,
           over_fill(with_layers(recipe, {}), psd_fills::kWhite, 4, 4), inputs, ro, kLinear);
  if (!pixels) return err(pixels.error());
  return psd_fills::fill_colour(pixels->pixels);
}

GpuTex backdrop(Engine& engine, uint8_t grey) {
  std::vector<uint8_t> bytes(16 * 16 * 4, grey);
  for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  return engine.upload_rgba8(16, 16, bytes);
}

// The entry's colours: over white and black and separated for a picture
// layer, else one opaque render.
Result<Drawn, std::string> colours(Engine& engine, const GpuTex& source, bool scene_referred,
                                   const PsdLayerPlan& p, const RenderInputs& inputs,
                                   const RenderOptions& ro, Target display,
                                   const std::array<float, 3>& reference) {
  if (!p.separate) {
    auto drawn = draw(engine, source, scene_referred, p.recipe, inputs, ro, display);
    if (drawn)
      for (size_t i = 3; i < drawn->pixels.size(); i += 4) drawn->pixels[i] = 1;
    return drawn;
  }
  auto over_white =
      draw(engine, source, scene_referred,
           over_fill(p.recipe, psd_fills::kWhite, ro.width, ro.height), inputs, ro, kLinear);
  if (!over_white) return over_white;
  auto over_black =
      draw(engine, source, scene_referred,
           over_fill(p.recipe, psd_fills::kBlack, ro.width, ro.height), inputs, ro, kLinear);
  if (over_black) psd_fills::separate(over_white->pixels, over_black->pixels, reference);
  return over_black;
}

// Multiplies the alpha of `pixels` by the grey of the mask shown on its recipe.
Result<void, std::string> apply_mask(Engine& engine, const GpuTex& source, bool scene_referred,
                                     const PlanMask& mask, const RenderInputs& inputs,
                                     RenderOptions ro, std::vector<float>& pixels) {
  ro.mask = mask.mask;
  ro.mask_overlay = true;
  ro.overlay_style = 3;  // the mask itself, as grey
  auto shown = draw(engine, source, scene_referred, mask.recipe, inputs, ro,
                    {gpu::TextureFormat::Rgba8Unorm, false});
  if (!shown) return err(shown.error());
  const std::vector<float>& m = shown->pixels;
  const size_t n = std::min(m.size(), pixels.size()) / 4;
  for (size_t i = 0; i < n; ++i) {
    const float grey = (m[4 * i] + m[4 * i + 1] + m[4 * i + 2]) / 3;
    float& alpha = pixels[4 * i + 3];
    alpha = grey < 1e-4f ? 0 : alpha * std::min(grey, 1.0f);
  }
  return {};
}

// Hands every row of an Rgba32Float or Rgba8Unorm texture, as the floats
// `read_rgba_f32` gives, to `use` on the worker pool; no full-size copy. The
// read-backs of one export share `kept`.
using RowUse = std::function<void(size_t y, float* row)>;
constexpr uint32_t kStripRows = 256;
Result<void, std::string> each_row(Engine& engine, const GpuTex& tex, const RowUse& use,
                                   readback::StripBuffers& kept) {
  const bool deep = tex.format == gpu::TextureFormat::Rgba32Float;
  const size_t values = size_t(tex.width) * 4;
  auto done = readback::with_mapped_strips(
      engine.device, engine.queue, tex, deep ? 16 : 4, kStripRows,
      [&](uint64_t first, std::span<const uint8_t> mapped, uint64_t stride, uint64_t rows) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, rows, 4),
                          [&](const tbb::blocked_range<size_t>& r) {
                            std::vector<float> row(values);
                            for (size_t y = r.begin(); y < r.end(); ++y) {
                              const uint8_t* src = mapped.data() + y * stride;
                              if (deep)
                                std::memcpy(row.data(), src, values * 4);
                              else
                                for (size_t i = 0; i < values; ++i) row[i] = float(src[i]) / 255.0f;
                              use(first + y, row.data());
                            }
                          });
      },
      kept);
  if (!done.ok()) return err(done.error().text());
  return {};
}

// What the renders and read-backs of one export share: the mapped buffers,
// and the last render's texture, which the next render of its format draws
// into instead of making (and clearing) a new one.
struct Shared {
  readback::StripBuffers buffers;
  GpuTex target;
};

GpuTex render_shared(Engine& engine, Shared& shared, const GpuTex& source, bool scene_referred,
                     const Recipe& recipe, const RenderInputs& inputs, const RenderOptions& ro,
                     Target target) {
  if (shared.target.format != target.format) shared.target = GpuTex{};
  return engine.render_into(std::move(shared.target), source, scene_referred, recipe, inputs, ro,
                            target.format, target.linear_hdr);
}

// A file layer's planes (alpha, red, green, blue) being filled pixel by pixel.
struct Planes {
  PlaneBytes bytes;
  size_t plane = 0;  // bytes of one plane
  int depth = 8;

  Planes(size_t pixels, int depth_) : plane(pixels * size_t(depth_ / 8)), depth(depth_) {
    bytes.resize(4 * plane);
  }
  void put(size_t i, const float* px) {
    psd_out::store_sample(bytes.data(), i, px[3], depth);
    for (size_t c = 0; c < 3; ++c)
      psd_out::store_sample(bytes.data() + (c + 1) * plane, i, px[c], depth);
  }
};

// The recipe a layer's mask is shown on. Brush strokes, gradients and
// ellipses give the same grey over any picture of the frame, so such a mask
// is shown on the framed photo alone, without the edits and layers under it.
Recipe mask_shown_on(const PlanMask& mask) {
  const bool picture_free =
      std::all_of(mask.mask.nodes.begin(), mask.mask.nodes.end(), [](const MaskNode& n) {
        return !n.enabled || std::holds_alternative<MaskShape::Brush>(n.shape.v) ||
               std::holds_alternative<MaskShape::Linear>(n.shape.v) ||
               std::holds_alternative<MaskShape::Radial>(n.shape.v);
      });
  if (!picture_free) return mask.recipe;
  Recipe bare = with_layers(mask.recipe, {});
  bare.edits.clear();
  return bare;
}

// The alpha of a pixel under the mask's grey, as `apply_mask` sets it.
float masked(float alpha, const uint8_t* m) {
  const float grey = (float(m[0]) / 255.0f + float(m[1]) / 255.0f + float(m[2]) / 255.0f) / 3;
  return grey < 1e-4f ? 0 : alpha * std::min(grey, 1.0f);
}

// One entry rendered and read straight into its planes. The engine keeps
// its pool between the renders: emptying it makes every render take fresh
// memory, which costs time and, left to the allocator, raises the peak.
Result<PsdLayer, std::string> planes_of(Engine& engine, const GpuTex& source, bool scene_referred,
                                        const PsdLayerPlan& p, const RenderInputs& inputs,
                                        const RenderOptions& ro, Target display,
                                        const std::array<float, 3>& reference, int depth,
                                        Shared& shared) {
  std::vector<uint8_t> mask;
  if (p.mask) {
    RenderOptions mo = ro;
    mo.mask = p.mask->mask;
    mo.mask_overlay = true;
    mo.overlay_style = 3;  // the mask itself, as grey
    GpuTex shown = engine.render(source, scene_referred, mask_shown_on(*p.mask), inputs, mo,
                                 gpu::TextureFormat::Rgba8Unorm, false);
    auto bytes = readback::read_texture(engine.device, engine.queue, shown, 4);
    if (!bytes) return err(bytes.error().text());
    mask = std::move(bytes.value());
  }
  // Red, green and blue: all the separation reads. Every value is written.
  std::unique_ptr<float[]> over_white;
  size_t white_n = 0;
  if (p.separate) {
    GpuTex white = render_shared(engine, shared, source, scene_referred,
                                 over_fill(p.recipe, psd_fills::kWhite, ro.width, ro.height),
                                 inputs, ro, kLinear);
    const size_t width = white.width;
    white_n = width * white.height;
    over_white.reset(new float[3 * white_n]);
    auto read = each_row(
        engine, white,
        [&](size_t y, float* row) {
          for (size_t x = 0; x < width; ++x)
            std::memcpy(&over_white[3 * (y * width + x)], row + 4 * x, 3 * sizeof(float));
        },
        shared.buffers);
    if (!read) return err(read.error());
    shared.target = std::move(white);
  }
  const Recipe drawn =
      p.separate ? over_fill(p.recipe, psd_fills::kBlack, ro.width, ro.height) : p.recipe;
  GpuTex tex = render_shared(engine, shared, source, scene_referred, drawn, inputs, ro,
                             p.separate ? kLinear : display);
  const size_t width = tex.width, n = width * tex.height;
  const size_t mask_n = mask.size() / 4;
  Planes planes(n, depth);
  auto read = each_row(
      engine, tex,
      [&](size_t y, float* row) {
        for (size_t x = 0; x < width; ++x) {
          const size_t i = y * width + x;
          float* px = row + 4 * x;
          if (!p.separate)
            px[3] = 1;
          else if (i < white_n)
            psd_fills::separate_pixel(&over_white[3 * i], px, reference);
          if (i < mask_n) px[3] = masked(px[3], &mask[4 * i]);
          planes.put(i, px);
        }
      },
      shared.buffers);
  if (!read) return err(read.error());
  PsdLayer layer;
  layer.width = tex.width;
  layer.height = tex.height;
  shared.target = std::move(tex);
  layer.planes = std::move(planes.bytes);
  layer.name = p.name;
  layer.opacity = p.opacity;
  layer.blend = uint8_t(p.blend);
  return layer;
}

// The layered write for options that leave the pixels as rendered: the
// composite and each layer in turn go into the file's planes as they are
// read, and the renders go before the next one starts.
Result<void, std::string> write_streamed(Engine& engine, const GpuTex& source, bool scene_referred,
                                         const Recipe& recipe, const RenderInputs& inputs,
                                         GpuTex& rendered, const std::filesystem::path& output,
                                         const ExportOptions& options,
                                         const std::atomic<bool>& cancel,
                                         const std::vector<PsdLayerPlan>& layers_plan) {
  const int depth = options.bits == 16 ? 16 : 8;
  const uint32_t width = rendered.width, height = rendered.height;
  const size_t n = size_t(width) * height, plane = n * size_t(depth / 8);
  PlaneBytes composite(3 * plane);  // every sample is written
  Shared shared;
  auto read = each_row(
      engine, rendered,
      [&](size_t y, float* row) {
        for (size_t x = 0; x < width; ++x)
          for (size_t c = 0; c < 3; ++c)
            psd_out::store_sample(composite.data() + c * plane, y * width + x, row[4 * x + c],
                                  depth);
      },
      shared.buffers);
  if (!read) return err(read.error());
  // The pool the composite's render filled is what the layers' renders
  // take, and its texture their target.
  shared.target = std::move(rendered);

  std::array<float, 3> reference{1, 1, 1};
  if (any_separated(layers_plan)) {
    auto ref =
        white_reference(engine, source, scene_referred, recipe, inputs, uint8_t(options.space));
    if (!ref) return err(ref.error());
    reference = ref.value();
  }
  RenderOptions ro;
  ro.width = width;
  ro.height = height;
  ro.space = uint8_t(options.space);
  const Target display{
      options.bits > 8 ? gpu::TextureFormat::Rgba32Float : gpu::TextureFormat::Rgba8Unorm, false};
  // The records first; each layer is rendered when the writer reaches it.
  std::vector<PsdLayer> records;
  for (const PsdLayerPlan& p : layers_plan) {
    PsdLayer record;
    record.name = p.name;
    record.opacity = p.opacity;
    record.blend = uint8_t(p.blend);
    record.width = width;
    record.height = height;
    records.push_back(std::move(record));
  }
  std::optional<std::string> failed;
  const psd_out::LayerPlanes make = [&](size_t index) -> PlaneBytes {
    if (cancel.load()) {
      failed = "Cancelled";
      return {};
    }
    auto layer = planes_of(engine, source, scene_referred, layers_plan[index], inputs, ro, display,
                           reference, depth, shared);
    if (!layer) {
      failed = layer.error();
      return {};
    }
    return std::move(layer->planes);
  };
  auto written = exporter::export_psd_planes(output.string(), width, height, composite, options,
                                             records, &make);
  if (failed) return err(*failed);
  if (!written) return err(written.error().text());
  return {};
}

void register_backdrops(Engine& engine, RenderInputs& inputs) {
  inputs.pictures[std::string(psd_fills::kWhite)] = backdrop(engine, 255);
  inputs.pictures[std::string(psd_fills::kBlack)] = backdrop(engine, 0);
}

void drop_backdrops(RenderInputs& inputs) {
  inputs.pictures.erase(std::string(psd_fills::kWhite));
  inputs.pictures.erase(std::string(psd_fills::kBlack));
}

}  // namespace

std::vector<PsdLayerPlan> plan(const Recipe& recipe) {
  if (std::none_of(recipe.layers.begin(), recipe.layers.end(), visible)) return {};
  std::vector<PsdLayerPlan> out;
  PsdLayerPlan background;
  background.name = "Background";
  background.recipe = with_layers(recipe, {});
  out.push_back(std::move(background));
  for (size_t i = 0; i < recipe.layers.size(); ++i)
    if (visible(recipe.layers[i])) out.push_back(entry(recipe, i));
  return out;
}

Result<std::vector<PsdLayer>, std::string> render_layers(Engine& engine, const GpuTex& source,
                                                         bool scene_referred, const Recipe& recipe,
                                                         const RenderInputs& inputs, uint32_t width,
                                                         uint32_t height, ExportSpace space,
                                                         bool high_bits,
                                                         const std::vector<PsdLayerPlan>& plan) {
  std::array<float, 3> reference{1, 1, 1};
  if (any_separated(plan)) {
    auto ref = white_reference(engine, source, scene_referred, recipe, inputs, uint8_t(space));
    if (!ref) return err(ref.error());
    reference = ref.value();
  }
  RenderOptions ro;
  ro.width = width;
  ro.height = height;
  ro.space = uint8_t(space);
  const Target display{high_bits ? gpu::TextureFormat::Rgba32Float : gpu::TextureFormat::Rgba8Unorm,
                       false};
  std::vector<PsdLayer> layers;
  for (const PsdLayerPlan& p : plan) {
    auto drawn = colours(engine, source, scene_referred, p, inputs, ro, display, reference);
    if (!drawn) return err(drawn.error());
    PsdLayer layer;
    layer.pixels = std::move(drawn->pixels);
    layer.width = drawn->width;
    layer.height = drawn->height;
    if (p.mask) {
      auto masked = apply_mask(engine, source, scene_referred, *p.mask, inputs, ro, layer.pixels);
      if (!masked) return err(masked.error());
    }
    layer.name = p.name;
    layer.opacity = p.opacity;
    layer.blend = uint8_t(p.blend);
    layers.push_back(std::move(layer));
  }
  return layers;
}

Result<std::vector<PsdLayer>, std::string> render(Engine& engine, const GpuTex& source,
                                                  bool scene_referred, const Recipe& recipe,
                                                  RenderInputs& inputs, uint32_t width,
                                                  uint32_t height, ExportSpace space,
                                                  bool high_bits) {
  const std::vector<PsdLayerPlan> layers_plan = plan(recipe);
  const bool backdrops = any_separated(layers_plan);
  if (backdrops) register_backdrops(engine, inputs);
  auto layers = render_layers(engine, source, scene_referred, recipe, inputs, width, height, space,
                              high_bits, layers_plan);
  if (backdrops) drop_backdrops(inputs);
  return layers;
}

std::optional<Result<void, std::string>> export_layered(Engine& engine, const GpuTex& source,
                                                        bool scene_referred, const Recipe& recipe,
                                                        RenderInputs& inputs, GpuTex& rendered,
                                                        const std::filesystem::path& output,
                                                        const ExportOptions& options,
                                                        const std::atomic<bool>& cancel) {
  if (!exporter::changes_pixels(rendered.width, rendered.height, options)) {
    const std::vector<PsdLayerPlan> layers_plan = plan(recipe);
    if (layers_plan.empty()) return std::nullopt;
    const bool backdrops = any_separated(layers_plan);
    if (backdrops) register_backdrops(engine, inputs);
    auto written = write_streamed(engine, source, scene_referred, recipe, inputs, rendered, output,
                                  options, cancel, layers_plan);
    if (backdrops) drop_backdrops(inputs);
    return written;
  }
  auto layers = render(engine, source, scene_referred, recipe, inputs, rendered.width,
                       rendered.height, options.space, options.bits > 8);
  if (!layers) return Result<void, std::string>(err(layers.error()));
  if (layers.value().empty()) return std::nullopt;
  auto samples = engine.read_rgba_f32(rendered);
  if (!samples) return Result<void, std::string>(err(samples.error().text()));
  if (cancel.load()) return Result<void, std::string>(err(std::string("Cancelled")));
  auto written =
      exporter::export_display_layers(output.string(), rendered.width, rendered.height,
                                      samples.value(), options, std::move(layers.value()));
  if (!written) return Result<void, std::string>(err(written.error().text()));
  return Result<void, std::string>();
}

}  // namespace quenlory::psd_layers
