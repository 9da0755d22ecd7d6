// GIF through giflib: the first frame composed onto the logical screen, with
// its transparent colour as alpha 0.
#include <gif_lib.h>
#include <algorithm>

#include <cstring>
#include <memory>

#include "still_codec.h"

namespace quenlory::still {
namespace {

// Decodes the first frame of a GIF held in memory into RGBA on a canvas of the screen's size.
// giflib pulls its bytes through on_read from a Source, and Gif owns both that source and the
// giflib handle. decode_gif walks the records up to the first image, noting the transparent index
// on the way, reads the frame's indices into a raster and then paints them through the colour map.
// info_gif needs only what opening the file has already read.
struct Source {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

int on_read(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  // At the end of the data fewer bytes than asked are handed over, which giflib takes as a read
  // failure.
  const size_t take = std::min(size_t(n), s->data.size() - s->pos);
  std::memcpy(out, s->data.data() + s->pos, take);
  s->pos += take;
  return int(take);
}

// giflib keeps the address of src, so the object must stay where it was built. A copy would also
// close the same handle twice.
struct Gif {
  Source src;
  GifFileType* gif = nullptr;
  int error = 0;
  explicit Gif(std::span<const uint8_t> file) : src{file} { gif = DGifOpen(&src, on_read, &error); }
  ~Gif() {
    if (gif) DGifCloseFile(gif, nullptr);
  }
  CodecError failure() const {
    // When opening failed there is no handle and the reason is in error; later failures are
    // recorded in the handle.
    const char* m = GifErrorString(gif ? gif->Error : error);
    return CodecError::image(std::string("GIF: ") + (m ? m : "decoding failed"));
  }
};

}  // namespace

CodecResult<Pixels> decode_gif(std::span<const uint8_t> file) {
  Gif g(file);
  if (!g.gif) return err(g.failure());
  GifFileType* gif = g.gif;
  if (gif->SWidth <= 0 || gif->SHeight <= 0 || uint64_t(gif->SWidth) * gif->SHeight > kMaxPixels)
    return err(CodecError::image("GIF: bad screen size"));
  // Records up to the first image only: later frames are never read.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return err(g.failure());
    if (type == TERMINATE_RECORD_TYPE) return err(CodecError::image("GIF: no frame"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return err(g.failure());
      // The first byte of an extension block is its length and the data follows. The block
      // precedes the image it applies to, and the last one before the image counts.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read off, until ext becomes null, before the next record
      // can be asked for.
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return err(g.failure());
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return err(g.failure());
    break;
  }
  const GifImageDesc& d = gif->Image;
  // The frame's own colours take precedence over those of the screen.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map) return err(CodecError::image("GIF: no colour map"));
  if (d.Width <= 0 || d.Height <= 0 || uint64_t(d.Width) * d.Height > kMaxPixels)
    return err(CodecError::image("GIF: bad frame size"));
  std::vector<GifPixelType> raster(size_t(d.Width) * d.Height);
  if (d.Interlace) {
    // Interlaced rows arrive in four passes. For 10 rows the order is 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9. Each goes straight to its final place, so the raster ends up in display
    // order.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
        if (DGifGetLine(gif, &raster[size_t(y) * d.Width], d.Width) != GIF_OK)
          return err(g.failure());
  } else {
    for (int y = 0; y < d.Height; ++y)
      if (DGifGetLine(gif, &raster[size_t(y) * d.Width], d.Width) != GIF_OK)
        return err(g.failure());
  }

  Pixels p;
  p.width = uint32_t(gif->SWidth);
  p.height = uint32_t(gif->SHeight);
  p.channels = 4;
  // Starts fully transparent, so whatever the frame does not paint keeps alpha 0.
  p.u8.assign(size_t(p.width) * p.height * 4, 0);
  for (int y = 0; y < d.Height; ++y) {
    const int64_t py = int64_t(d.Top) + y;
    // A frame may reach beyond the screen; those rows and columns are skipped.
    if (py < 0 || py >= gif->SHeight) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int64_t px = int64_t(d.Left) + x;
      if (px < 0 || px >= gif->SWidth) continue;
      const int idx = raster[size_t(y) * d.Width + x];
      // An index beyond the colour map is left transparent too, which keeps the lookups below
      // within the map.
      if (idx == transparent || idx >= map->ColorCount) continue;
      uint8_t* o = &p.u8[(size_t(py) * p.width + size_t(px)) * 4];
      o[0] = map->Colors[idx].Red;
      o[1] = map->Colors[idx].Green;
      o[2] = map->Colors[idx].Blue;
      o[3] = 255;
    }
  }
  return p;
}

CodecResult<Info> info_gif(std::span<const uint8_t> file) {
  Gif g(file);
  if (!g.gif) return err(g.failure());
  Info info;
  // Negative sizes become 0, since the fields are unsigned.
  info.width = uint32_t(std::max(g.gif->SWidth, 0));
  info.height = uint32_t(std::max(g.gif->SHeight, 0));
  return info;
}

}  // namespace quenlory::still
