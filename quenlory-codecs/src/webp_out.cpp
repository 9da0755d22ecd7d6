// WebP export through libwebp, with libwebpmux adding the ICC and Exif chunks.
#include "codecs/webp_out.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/export.h"

namespace quenlory::webp_out {

CodecError too_large() {
  return CodecError::unsupported("WebP holds at most " + std::to_string(kMaxSide) +
                                 " px a side; choose a smaller size or another format");
}

namespace {

const char* encoder_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory for the bitstream";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "bad dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file too big";
    default:
      return "encoder error";
  }
}

CodecError failed(const std::string& detail) {
  return CodecError::unsupported("WebP export failed (" + detail + ")");
}

}  // namespace

CodecResult<void> write_webp(FILE* out, std::span<const float> rgba, uint32_t width,
                             uint32_t height, uint8_t quality,
                             const std::optional<std::vector<uint8_t>>& icc,
                             std::span<const uint8_t> exif) {
  // Checked before anything else, so the int casts and the stride further down only see sides up
  // to kMaxSide.
  if (width > kMaxSide || height > kMaxSide) return err(too_large());
  // The threshold is 254.5/255, the point where alpha scaled to 8 bits would round to 255 rather
  // than 254. The result fixes the channel count, and samples, stride and the import call must all
  // agree on it.
  const bool alpha =
      exporter::has_transparency(rgba.first(size_t(width) * height * 4), 0.998039186f);
  const std::vector<uint8_t> samples =
      exporter::to_u8_samples(rgba.first(size_t(width) * height * 4), alpha ? 4 : 3);
  const int q = exporter::quality_in_use(quality);

  WebPConfig config;
  if (!WebPConfigInit(&config)) return err(failed("version mismatch"));
  // Quality 100 means lossless. There libwebp reads quality as effort rather than loss, hence the
  // fixed 75, and exact keeps the colour values under fully transparent pixels.
  config.lossless = q == 100;
  config.quality = config.lossless ? 75.0f : float(q);
  config.exact = config.lossless;
  config.thread_level = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return err(failed("version mismatch"));
  // Has to be set before the import, which fills either the ARGB or the YUV planes according to
  // this flag.
  pic.use_argb = config.lossless;
  pic.width = int(width);
  pic.height = int(height);
  WebPMemoryWriter mem;
  WebPMemoryWriterInit(&mem);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &mem;
  // Declared once both objects are initialised, so each later return frees them. It also keeps mem
  // alive to the end of the function, which bytes relies on when no metadata is added.
  struct Cleanup {
    WebPPicture* p;
    WebPMemoryWriter* m;
    ~Cleanup() {
      WebPPictureFree(p);
      WebPMemoryWriterClear(m);
    }
  } cleanup{&pic, &mem};
  const int stride = int(width) * (alpha ? 4 : 3);
  const int imported = alpha ? WebPPictureImportRGBA(&pic, samples.data(), stride)
                             : WebPPictureImportRGB(&pic, samples.data(), stride);
  if (!imported) return err(failed("out of memory"));
  if (!WebPEncode(&config, &pic)) return err(failed(encoder_error(pic.error_code)));

  std::span<const uint8_t> bytes(mem.mem, mem.size);
  WebPData assembled{nullptr, 0};
  // Without a profile or Exif data the encoder's own bytes are written as they are, and the mux is
  // skipped.
  if ((icc && !icc->empty()) || !exif.empty()) {
    WebPMux* mux = WebPMuxNew();
    if (!mux) return err(failed("out of memory"));
    const WebPData image{mem.mem, mem.size};
    // The 0 makes the mux refer to the image bytes instead of copying them, so mem must outlive
    // it. The two chunks below are copied.
    bool ok = WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK;
    if (ok && icc && !icc->empty()) {
      const WebPData chunk{icc->data(), icc->size()};
      ok = WebPMuxSetChunk(mux, "ICCP", &chunk, 1) == WEBP_MUX_OK;
    }
    if (ok && !exif.empty()) {
      const WebPData chunk{exif.data(), exif.size()};
      ok = WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK;
    }
    // Assembling allocates a separate buffer, so the mux can be deleted before that buffer is
    // written. It belongs to this function and is freed with WebPDataClear on both paths.
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) {
      WebPDataClear(&assembled);
      return err(failed("cannot add the metadata chunks"));
    }
    bytes = std::span<const uint8_t>(assembled.bytes, assembled.size);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Runs before the write result is looked at, so a failed write frees the buffer too; with no
  // metadata it is still null and this does nothing.
  WebPDataClear(&assembled);
  if (!written) return err(CodecError::io("cannot write the WebP file"));
  return {};
}

}  // namespace quenlory::webp_out
