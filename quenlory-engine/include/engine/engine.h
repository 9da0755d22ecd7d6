// The render engine: one GPU device and queue with the sampler, the pass
// layout, the pipeline cache, the render-target pool and the white texture
// every pass shares. Used on the thread that made it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"
#include "contract/result.h"
#include "engine/engine_error.h"
#include "engine/gpu_tex.h"
#include "engine/needs.h"
#include "engine/pass_uniforms.h"
#include "engine/render.h"
#include "gpu/device.h"

namespace quenlory {

// Uploads RGBA floats as Rgba16Float; takes the device rather than an engine so
// that the engine can make its white texture before it exists.
GpuTex upload_rgba16f(const gpu::Device& device, const gpu::Queue& queue, uint32_t width,
                      uint32_t height, std::span<const float> data);

class Engine {
 public:
  static Engine from_device(gpu::Device device, gpu::Queue queue);
  static Result<Engine, EngineError> new_headless();

  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;

  // Records one full-screen pass: the prelude and body as the fragment
  // shader, the source and up to three aux textures (white when absent).
  void run_pass(gpu::CommandEncoder& encoder, std::string_view name, std::string_view body,
                const GpuTex& target, const GpuTex& source, const GpuTex* aux1, const GpuTex* aux2,
                const GpuTex* aux3, const PassUniforms& uniforms);
  // The same pass drawn only inside `area` of the target, whose other texels
  // are kept: for passes that change a small part of the picture.
  void run_pass_in(gpu::CommandEncoder& encoder, std::string_view name, std::string_view body,
                   const GpuTex& target, const GpuTex& source, const GpuTex* aux1,
                   const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& uniforms,
                   const gpu::PixelRect& area);
  // The cached pipeline of (name, format), compiled on first use; the error
  // names the pass and carries the driver's log and the GLSL version.
  Result<const gpu::RenderPipeline*, std::string> pipeline(std::string_view name,
                                                           std::string_view body,
                                                           gpu::TextureFormat format);

  // Separable Gaussian blur of the source (borrowed), sigma at least 0.5.
  // Wide ones run on the reduced road: the result is then smaller than the
  // source and is sampled by uv.
  GpuTex gauss(gpu::CommandEncoder& encoder, const GpuTex& source, float sigma);
  // The factor a blur of this sigma shrinks the picture by; 1 keeps it at
  // full size. It depends on the sigma alone.
  uint32_t blur_factor(float sigma) const;
  // The same for a guided smoothing of this radius: 1 on the full-size road,
  // the one that needs the moments below.
  uint32_t smooth_factor(float radius) const;
  // Edge-preserving smoothing of the source's display-encoded luma, at the
  // source's size; wide ones find their coefficients on the reduced road.
  GpuTex guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source, float radius, float eps);
  // The same from the source's moments, made once for several smoothings.
  GpuTex smooth_moments(gpu::CommandEncoder& encoder, const GpuTex& source);
  GpuTex guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source, const GpuTex& moments,
                       float radius, float eps);
  // A smoothing short of its last step, for a pass that applies several at
  // once: its blurred coefficients, in pairs one above the other at half
  // height on the full-size road, else (a, b) in xy sampled by uv. The moments, when
  // given, serve both roads.
  struct SmoothCoefficients {
    GpuTex k;
    bool pairs = false;
  };
  SmoothCoefficients smooth_coefficients(gpu::CommandEncoder& encoder, const GpuTex& source,
                                         const GpuTex* moments, float radius, float eps);
  // Up to three smoothings applied to the source in one pass, into red,
  // green and blue of a target of its size; takes their coefficients.
  GpuTex apply_smooths(gpu::CommandEncoder& encoder, const GpuTex& source,
                       std::span<SmoothCoefficients> bands);

  // Uploads, shrunk to the device limit when larger.
  GpuTex upload_linear(const LinearImage& image);
  // The same, with the image's pixels freed before the copy to the GPU.
  GpuTex upload_linear_freeing(LinearImage& image);
  // An Rgba16Float source texture to be filled by write_half_rows, as the
  // uploads above make it.
  GpuTex source_texture(uint32_t width, uint32_t height);
  // Rows [y0, y0 + rows) of RGBA half floats, the texture's width * 4 values a row.
  void write_half_rows(const GpuTex& texture, uint32_t y0, uint32_t rows,
                       std::span<const uint16_t> half);
  GpuTex upload_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> bytes);
  GpuTex upload_gray8(uint32_t width, uint32_t height, std::span<const uint8_t> bytes);
  // A render target of exactly this size that never goes to the pool.
  GpuTex display_target(uint32_t width, uint32_t height, gpu::TextureFormat format);
  GpuTex acquire_target(uint32_t width, uint32_t height, gpu::TextureFormat format);
  // Gives a target back to the pool; the render's lent source is only let go.
  void release_target(GpuTex tex);
  // Makes a pool target now, for a render that is known to take one.
  void reserve_target(uint32_t width, uint32_t height, gpu::TextureFormat format);

  // The picture framed by its geometry, edited, layered and toned, in one
  // submission. The result is a display target owned by the caller;
  // Rgba8Unorm whatever the format when the mask overlay is drawn.
  GpuTex render(const GpuTex& source, bool scene_referred, const Recipe& recipe,
                const RenderInputs& inputs, const RenderOptions& options, gpu::TextureFormat format,
                bool linear_hdr);
  // render() of a source nothing else needs: once the geometry pass has read
  // it, it joins the target pool, so a one-shot export makes one full-size
  // target fewer.
  GpuTex render_taking(GpuTex source, bool scene_referred, const Recipe& recipe,
                       const RenderInputs& inputs, const RenderOptions& options,
                       gpu::TextureFormat format, bool linear_hdr);
  // render() into `target` when it has the result's size and format (every
  // texel is written again), else into a new display target: for renders
  // made again and again at one size, which then skip making and clearing
  // a fresh texture. With the mask overlay drawn, the picture under it
  // comes from the pool.
  GpuTex render_into(GpuTex target, const GpuTex& source, bool scene_referred, const Recipe& recipe,
                     const RenderInputs& inputs, const RenderOptions& options,
                     gpu::TextureFormat format, bool linear_hdr);
  // render_into() that also draws the picture as it is under the mask
  // overlay, sampled by uv at copy_width x copy_height, into `copy_target`
  // (drawn into again when it fits, else a new display target): a small copy
  // of the same render without rendering the recipe a second time.
  struct WithCopy {
    GpuTex shown;
    GpuTex copy;
  };
  WithCopy render_into_with_copy(GpuTex target, GpuTex copy_target, uint32_t copy_width,
                                 uint32_t copy_height, const GpuTex& source, bool scene_referred,
                                 const Recipe& recipe, const RenderInputs& inputs,
                                 const RenderOptions& options, gpu::TextureFormat format);
  // The profile look alone, still linear Rec.2020; takes the input back to the pool.
  GpuTex raw_look(gpu::CommandEncoder& encoder, GpuTex input, const Recipe& recipe,
                  const RenderInputs& inputs);
  // One edit on the working picture; disabled and neutral edits give it back unchanged.
  GpuTex run_edit(gpu::CommandEncoder& encoder, GpuTex source, const Edit& edit,
                  const RenderInputs& inputs);

  // The mask as grey (value in red), a pool target sampled by uv: at the
  // base's size, or smaller when a wide feather is its last step. The base is
  // what colour and luminance ranges select on.
  GpuTex render_mask(gpu::CommandEncoder& encoder, const GpuTex& base, const Mask& mask,
                     const RenderInputs& inputs);
  // The result mixed into the input through the edit's mask; takes both.
  GpuTex mix_mask(gpu::CommandEncoder& encoder, GpuTex input, GpuTex result, const Edit& edit,
                  const RenderInputs& inputs);
  // The strokes as an 8-bit grey raster for a W x H picture, through the raster cache.
  GpuTex upload_brush_mask(const std::vector<Stroke>& strokes, uint32_t width, uint32_t height);
  // The 1024 x 1 curves lookup of a curves edit, and whether its luminance curve is in use.
  std::pair<GpuTex, bool> upload_curves_lut(const ParamMap& params);

  // Loads the named asset into the inputs' cache of its kind once; false when
  // it cannot be found or read.
  bool ensure_builtin_asset(const BuiltinAssets& assets, AssetKind kind, std::string_view name,
                            RenderInputs& inputs);

  // The map snapped to the picture's edges by a guided filter; a pool target
  // of the picture's size.
  GpuTex guided_map(gpu::CommandEncoder& encoder, const GpuTex& map, const GpuTex& picture,
                    float radius, float eps);
  // The haze colour of the picture in a 1 x 1 pool target.
  GpuTex air_light(gpu::CommandEncoder& encoder, const GpuTex& picture,
                   const PassUniforms& uniforms);

  // One colour estimate of the sky chain at the picture's size: the picture's
  // display colours weighted by mode (two floats) against the sky mask and
  // the previous estimate, spread by radius pixels.
  GpuTex sky_estimate(gpu::CommandEncoder& encoder, const GpuTex& picture, const GpuTex& mask,
                      const GpuTex& previous, std::array<float, 2> mode, const PassUniforms& us,
                      float radius);

  // The texture as RGBA floats, rows from the top: Rgba32Float as stored,
  // Rgba16Float widened, 8-bit RGBA scaled by 1/255.
  Result<std::vector<float>, EngineError> read_rgba_f32(const GpuTex& texture);

  // The device's largest 2D texture side, at least 1.
  uint32_t max_texture_dimension() const;

  using PipelineKey = std::pair<std::string, gpu::TextureFormat>;
  using TargetKey = std::tuple<uint32_t, uint32_t, gpu::TextureFormat>;

  // Declared first so that they are dropped last.
  gpu::Device device;
  gpu::Queue queue;
  gpu::Sampler sampler;
  gpu::BindGroupLayout pass_layout;
  gpu::PipelineLayout pipeline_layout;
  std::map<PipelineKey, gpu::RenderPipeline> pipelines;  // an empty entry: it did not compile
  std::map<TargetKey, std::vector<GpuTex>> targets;
  // AI maps brought into the working frame, per map object and geometry,
  // the most recent first (framed_inputs.h).
  struct FramedMap {
    std::weak_ptr<const void> map;
    PassUniforms geo;
    GpuTex tex;
  };
  std::vector<FramedMap> framed_maps;
  // Blurs of AI maps that a chain keeps while the map lives, so that a
  // slider drag blurs them once (special/kept_blurs.h).
  struct KeptBlur {
    std::weak_ptr<const void> map;
    float sigma = 0;
    bool full_size = false;
    GpuTex tex;
  };
  std::deque<KeptBlur> kept_blurs;
  // During one render: the overlay's mask when it reads no picture, and its
  // texture once an edit masked by the same mask has rendered it.
  struct OverlayMask {
    const Mask* mask = nullptr;
    uint32_t width = 0, height = 0;  // the render's working size
    std::optional<GpuTex> tex;
  };
  OverlayMask overlay;
  // Brush rasters on the GPU with the raster each holds: the next raster of
  // the same size rewrites only the rows that differ. One handed out in the
  // render being recorded is not rewritten until that render is submitted.
  struct KeptBrush {
    std::shared_ptr<const std::vector<uint8_t>> raster;
    GpuTex tex;
    uint64_t used_in = 0;
  };
  std::vector<KeptBrush> kept_brushes;
  // Textures a chain made from maps alone, kept for its next renders while
  // the maps live: their identities, a key of all else they were made from
  // (special/kept_from_maps.h).
  struct KeptFromMaps {
    std::vector<std::weak_ptr<const void>> maps;
    std::vector<uint8_t> key;
    GpuTex tex;
  };
  std::vector<KeptFromMaps> kept_from_maps;
  uint64_t renders = 0;  // the number of the render being recorded
  // The source of the render being recorded when the caller keeps it: it
  // may serve as the working picture but never goes to the pool.
  std::weak_ptr<const void> lent_source;
  GpuTex white;
  PassUniforms geo;
  float scale = 1.0f;
  // Every blur at full size: the reference the reduced road is held to.
  bool full_size_blurs = false;

 private:
  Engine() = default;
  // The small copy of render_into_with_copy: its target and size.
  struct CopyOut {
    GpuTex* tex;
    uint32_t width, height;
  };
  // `taken`, when given, is `source` itself, handed to the pool once read;
  // `into`, when given, the target of render_into; `copy`, when given, gets
  // the picture under the overlay.
  GpuTex render_from(const GpuTex& source, GpuTex* taken, bool scene_referred, const Recipe& recipe,
                     const RenderInputs& inputs, const RenderOptions& options,
                     gpu::TextureFormat format, bool linear_hdr, GpuTex* into = nullptr,
                     const CopyOut* copy = nullptr);
  void record_pass(gpu::CommandEncoder& encoder, std::string_view name, std::string_view body,
                   const GpuTex& target, const GpuTex& source, const GpuTex* aux1,
                   const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& uniforms,
                   std::optional<gpu::PixelRect> area);
};

// The geometry block of the identity geometry.
PassUniforms identity_geo();

}  // namespace quenlory
