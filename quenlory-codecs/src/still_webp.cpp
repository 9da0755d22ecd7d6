// WebP through libwebp: the first frame as RGB or RGBA, with its ICC and Exif chunks.
#include <webp/decode.h>
#include <webp/demux.h>
#include <algorithm>

#include <cstring>

#include "codecs/exif_in.h"
#include "still_codec.h"

namespace quenlory::still {
namespace {

// Reads a WebP file held in memory into Pixels, or just its Info. info_of opens a demuxer for the
// canvas size and copies the profile and Exif out through chunk, since the demuxer's data does not
// outlive it. decode_webp starts from that Info, then decodes a still picture straight into its
// own buffer or takes the first frame of an animation through a second demuxer.
std::vector<uint8_t> chunk(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  std::vector<uint8_t> out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it))
    out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

CodecResult<Info> info_of(std::span<const uint8_t> file) {
  WebPData data{file.data(), file.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return err(CodecError::image("WebP: not a valid WebP file"));
  Info info;
  info.width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
  info.height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  info.icc = chunk(demux, "ICCP");
  info.exif = chunk(demux, "EXIF");
  WebPDemuxDelete(demux);
  // Some writers put JPEG's six-byte Exif prefix before the TIFF header; it is cut so the data
  // begins with the header itself.
  if (info.exif.size() > 6 && std::memcmp(info.exif.data(), "Exif\0\0", 6) == 0)
    info.exif.erase(info.exif.begin(), info.exif.begin() + 6);
  info.orientation = exif_in::orientation(info.exif).value_or(1);
  return info;
}

}  // namespace

CodecResult<Pixels> decode_webp(std::span<const uint8_t> file) {
  auto info = info_of(file);
  if (!info) return err(info.error());
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(file.data(), file.size(), &f) != VP8_STATUS_OK)
    return err(CodecError::image("WebP: invalid bitstream"));
  Pixels p;
  p.icc = std::move(info->icc);
  p.orientation = info->orientation;
  if (f.has_animation) {
    // The first frame of an animation.
    WebPData data{file.data(), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    WebPIterator it;
    // Frame numbers start at 1; 0 would ask for the last frame.
    if (!demux || !WebPDemuxGetFrame(demux, 1, &it)) {
      WebPDemuxDelete(demux);
      return err(CodecError::image("WebP: no frame"));
    }
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(it.fragment.bytes, it.fragment.size, &w, &h);
    WebPDemuxReleaseIterator(&it);
    WebPDemuxDelete(demux);
    if (!rgba) return err(CodecError::image("WebP: frame decoding failed"));
    p.width = uint32_t(w);
    p.height = uint32_t(h);
    p.channels = 4;
    // libwebp allocated the pixels, so they are copied and then given back with WebPFree.
    p.u8.assign(rgba, rgba + size_t(w) * h * 4);
    WebPFree(rgba);
    return p;
  }
  p.width = uint32_t(f.width);
  p.height = uint32_t(f.height);
  p.channels = f.has_alpha ? 4 : 3;
  p.u8.resize(size_t(p.width) * p.height * p.channels);
  // Bytes a row without padding: 100 RGB pixels take 300.
  const int stride = int(p.width) * p.channels;
  const uint8_t* ok =
      f.has_alpha ? WebPDecodeRGBAInto(file.data(), file.size(), p.u8.data(), p.u8.size(), stride)
                  : WebPDecodeRGBInto(file.data(), file.size(), p.u8.data(), p.u8.size(), stride);
  if (!ok) return err(CodecError::image("WebP: decoding failed"));
  return p;
}

CodecResult<Info> info_webp(std::span<const uint8_t> file) { return info_of(file); }

}  // namespace quenlory::still
