// Export writer: preparation of the rendered pixels, profile choice and the
// dispatch to each format's encoder through a temporary file.
#include "codecs/export.h"

#include <tbb/parallel_for.h>

#include <cmath>

#include "codecs/atomic_file.h"
#include "codecs/avif_out.h"
#include "codecs/dng_out.h"
#include "codecs/jxl_out.h"
#include "codecs/mark.h"
#include "codecs/webp_out.h"
#include "export_raster.h"

namespace quenlory::exporter {

namespace {

// A watermark text of nothing but white space counts as no watermark.
bool wants_marks(const ExportOptions& o) {
  if (!o.watermark) return false;
  return o.watermark_text.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
}

}  // namespace

// Must cover every step that prepare() can take, since write_export_rgba8() uses it to decide
// whether the bytes may go straight to the JPEG encoder. A `max_edge` of 0, or one not below the
// longer side, changes nothing.
bool changes_pixels(uint32_t width, uint32_t height, const ExportOptions& o) {
  const bool shrinks = o.max_edge && *o.max_edge > 0 && *o.max_edge < std::max(width, height);
  return o.border || o.sharpen_for_screen || wants_marks(o) || shrinks;
}

// Works in a fixed order: resize, sharpen, border, marks. An empty result means there is nothing
// to do and the caller keeps its own pixels, but it is also what a too short `rgba` gives, so
// write_export() checks the size beforehand.
std::optional<Prepared> prepare(uint32_t width, uint32_t height, std::span<const float> rgba,
                                const ExportOptions& opts) {
  uint32_t tw = width, th = height;
  mark::FramedSize framed{};
  if (opts.border) {
    // framed_fit() receives `max_edge` itself, so the plain shrink below is skipped when there is
    // a border. The canvas size it returns is used again in add_border_in().
    framed = mark::framed_fit(width, height, *opts.border, opts.max_edge);
    tw = framed.picture_width;
    th = framed.picture_height;
  } else if (opts.max_edge && *opts.max_edge > 0 && *opts.max_edge < std::max(width, height)) {
    // 6000 x 4000 with a limit of 3000 gives s = 0.5 and 3000 x 2000. The lower bound of 1 matters
    // for extreme shapes: 10000 x 2 at a limit of 1000 would round to a height of 0.
    const double s = double(*opts.max_edge) / std::max(width, height);
    tw = std::max<uint32_t>(uint32_t(std::round(s * width)), 1);
    th = std::max<uint32_t>(uint32_t(std::round(s * height)), 1);
  }
  if (!changes_pixels(width, height, opts) && tw == width && th == height) return std::nullopt;
  const size_t need = size_t(width) * height * 4;
  if (rgba.size() < need) return std::nullopt;
  Prepared p{width, height, {}};
  if (tw != width || th != height) {
    p.pixels = resize_lanczos3(rgba.first(need), width, height, tw, th);
    p.width = tw;
    p.height = th;
  } else {
    // The input is read-only and the marks are drawn in place, hence the copy.
    p.pixels.assign(rgba.begin(), rgba.begin() + need);
  }
  // After the resize, so that it acts at the final picture size, and before the border, so that
  // the frame stays out of it.
  if (opts.sharpen_for_screen) p.pixels = sharpen_screen(p.width, p.height, p.pixels);
  if (opts.border) {
    mark::Canvas c = mark::add_border_in(p.width, p.height, p.pixels, *opts.border,
                                         framed.canvas_width, framed.canvas_height);
    p.width = c.width;
    p.height = c.height;
    p.pixels = std::move(c.pixels);
  }
  // Last, on the full canvas, so that marks are neither resampled nor sharpened. Width and height
  // must already be those of the canvas.
  mark::draw_marks(p.pixels, p.width, p.height, opts);
  return p;
}

namespace {

// Decodes the sRGB curve in place for the three colour channels; alpha stays as it is, and values
// above 1 are not clipped.
void linearize_rgb(std::vector<float>& px) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, px.size() / 4, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i)
      for (int c = 0; c < 3; ++c) {
        float v = px[i * 4 + c];
        v = v > 0 ? v : 0;  // NaN -> 0
        px[i * 4 + c] = v > 0.04045f ? std::abs(std::pow((v + 0.055f) / 1.055f, 2.4f)) : v / 12.92f;
      }
  });
}

// A profile given by the caller wins. Otherwise `linear` has to agree with the pixels, or the
// file's colours are read with the wrong curve.
Icc output_icc(const ExportOptions& opts, bool linear) {
  if (!opts.icc.empty()) return opts.icc;
  return linear ? linear_icc_profile(opts.space) : icc_profile(opts.space);
}

}  // namespace

// Prepares the pixels, linearizes them for a 32-bit TIFF if asked, and hands them to one encoder.
// `rgba` is a view that is pointed at `own` as soon as there are changed pixels, so `own` has to
// live until the encoder returns.
CodecResult<void> write_export(const std::string& path, uint32_t width, uint32_t height,
                               std::span<const float> rgba, const ExportOptions& opts,
                               bool linearize, const std::vector<PsdLayer>& layers) {
  // Multiplied in 64 bits. prepare() and the first() call below rely on this size.
  if (rgba.size() < uint64_t(width) * uint64_t(height) * 4)
    return err(CodecError::unsupported("invalid image dimensions"));
  std::vector<float> own;
  if (auto p = prepare(width, height, rgba, opts)) {
    width = p->width;
    height = p->height;
    own = std::move(p->pixels);
    rgba = own;
  }
  // Drops surplus floats after the picture, with the dimensions that prepare() may have changed.
  rgba = rgba.first(size_t(width) * height * 4);
  const bool float_tiff = opts.format == ExportFormat::Tiff && opts.bits == 32;
  if (float_tiff && linearize) {
    // Copies the caller's pixels only if prepare() has not already made a buffer to work on.
    if (own.empty()) own.assign(rgba.begin(), rgba.end());
    linearize_rgb(own);
    rgba = own;
  }
  // These two writers take the path and the colour options themselves, so they return before a
  // profile is chosen or an AtomicFile is made here.
  if (opts.format == ExportFormat::Avif)
    return avif_out::write_avif(path, width, height, rgba, opts.space, opts.quality, opts.bits,
                                opts.icc, opts.exif);
  if (opts.format == ExportFormat::Jxl)
    return jxl_out::write_jxl(path, width, height, rgba, opts.space, opts.quality, opts.bits,
                              opts.icc, opts.exif);

  const Icc icc = output_icc(opts, float_tiff);
  // Tested on the prepared size, so a large picture can still pass if `max_edge` shrinks it, and
  // before any file is created.
  if (opts.format == ExportFormat::Webp && std::max(width, height) > webp_out::kMaxSide)
    return err(webp_out::too_large());

  // Returns below that come before commit() leave the export uncommitted.
  auto file = AtomicFile::create(path);
  if (!file) return err(std::move(file).error());
  CodecResult<void> r;
  switch (opts.format) {
    case ExportFormat::Jpeg:
      r = encode_jpeg(file->stream(), rgba, width, height, quality_in_use(opts.quality), icc,
                      opts.exif, opts.xmp);
      break;
    case ExportFormat::Png:
      r = encode_png(file->stream(), rgba, width, height, opts.bits == 16, icc, opts.exif);
      break;
    case ExportFormat::Tiff:
      // encode_tiff() opens the file by its path through libtiff, so our own stream on it is
      // closed first.
      file->close_stream();
      r = encode_tiff(file->temp_path(), rgba, width, height, float_tiff, icc);
      break;
    case ExportFormat::Webp:
      r = webp_out::write_webp(file->stream(), rgba, width, height, opts.quality, icc, opts.exif);
      break;
    case ExportFormat::Psd:
      r = psd_out::write_psd(file->stream(), rgba, width, height, opts.bits, icc, layers, opts.xmp);
      break;
    case ExportFormat::Dng:
      // The DNG writer decodes the sRGB curve itself in dng_sample(), so it must get
      // display-encoded pixels; this is why linearizing above is limited to the float TIFF.
      r = dng_out::write_dng(file->stream(), rgba, width, height);
      break;
    default:
      return err(CodecError::unsupported("unknown export format"));
  }
  if (!r) return r;
  return file->commit();
}

// `stride` is the distance between rows in bytes and may exceed width * 4.
CodecResult<void> write_export_rgba8(const std::string& path, uint32_t width, uint32_t height,
                                     std::span<const uint8_t> rgba8, size_t stride,
                                     const ExportOptions& opts) {
  const size_t row = size_t(width) * 4;
  // The last row needs no padding: width 100, height 3 and stride 512 need 2 * 512 + 400 = 1424
  // bytes. Testing for a zero height first keeps `height - 1` from wrapping.
  if (!width || !height || stride < row || rgba8.size() < stride * (height - 1) + row)
    return err(CodecError::unsupported("invalid image dimensions"));
  // Only a JPEG with unchanged pixels can use the bytes directly; everything else goes through
  // floats and write_export().
  if (opts.format != ExportFormat::Jpeg || changes_pixels(width, height, opts)) {
    std::vector<float> rgba(row * height);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 16), [&](const auto& r) {
      // Removes the row padding on the way, as write_export() expects packed rows.
      for (size_t y = r.begin(); y < r.end(); ++y)
        for (size_t i = 0; i < row; ++i) rgba[y * row + i] = float(rgba8[y * stride + i]) / 255.0f;
    });
    return write_export(path, width, height, rgba, opts, true);
  }
  auto file = AtomicFile::create(path);
  if (!file) return err(std::move(file).error());
  auto r =
      encode_jpeg_rgba8(file->stream(), rgba8.data(), stride, width, height,
                        quality_in_use(opts.quality), output_icc(opts, false), opts.exif, opts.xmp);
  if (!r) return r;
  return file->commit();
}

CodecResult<void> export_display_layers(const std::string& path, uint32_t width, uint32_t height,
                                        std::span<const float> rgba, const ExportOptions& opts,
                                        std::vector<PsdLayer> layers) {
  // The layers are fitted with the size before prepare() and the same options that write_export()
  // gets next, so both start from the same numbers.
  const std::vector<PsdLayer> fitted = psd_out::fit_layers(width, height, opts, std::move(layers));
  return write_export(path, width, height, rgba, opts, true, fitted);
}

// The planes are written as they come, without prepare(): the size must be final, and of the
// options only the bit depth, profile choice and XMP are used.
CodecResult<void> export_psd_planes(const std::string& path, uint32_t width, uint32_t height,
                                    std::span<const uint8_t> planes, const ExportOptions& opts,
                                    const std::vector<PsdLayer>& layers,
                                    const psd_out::LayerPlanes* make) {
  auto file = AtomicFile::create(path);
  if (!file) return err(std::move(file).error());
  auto r = psd_out::write_psd_planes(file->stream(), planes, width, height, opts.bits,
                                     output_icc(opts, false), layers, opts.xmp, make);
  if (!r) return r;
  return file->commit();
}

}  // namespace quenlory::exporter
