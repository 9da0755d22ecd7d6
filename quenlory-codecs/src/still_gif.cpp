// GIF through giflib: the first frame composed onto the logical screen, with
// its transparent colour as alpha 0.
#include <gif_lib.h>
#include <algorithm>

#include <cstring>
#include <memory>

#include "still_codec.h"

namespace quenlory::still {
namespace {

struct Source {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

int on_read(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  const size_t take = std::min(size_t(n), s->data.size() - s->pos);
  std::memcpy(out, s->data.data() + s->pos, take);
  s->pos += take;
  return int(take);
}

struct Gif {
  Source src;
  GifFileType* gif = nullptr;
  int error = 0;
  explicit Gif(std::span<const uint8_t> file) : src{file} { gif = DGifOpen(&src, on_read, &error); }
  ~Gif() {
    if (gif) DGifCloseFile(gif, nullptr);
  }
  CodecError failure() const {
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
  if (DGifSlurp(gif) != GIF_OK) return err(g.failure());
  if (gif->ImageCount < 1) return err(CodecError::image("GIF: no frame"));
  const SavedImage& frame = gif->SavedImages[0];
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (!map || !frame.RasterBits) return err(CodecError::image("GIF: no colour map"));
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &gcb);

  Pixels p;
  p.width = uint32_t(gif->SWidth);
  p.height = uint32_t(gif->SHeight);
  p.channels = 4;
  p.u8.assign(size_t(p.width) * p.height * 4, 0);
  const GifImageDesc& d = frame.ImageDesc;
  for (int y = 0; y < d.Height; ++y) {
    const int py = d.Top + y;
    if (py < 0 || py >= gif->SHeight) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int px = d.Left + x;
      if (px < 0 || px >= gif->SWidth) continue;
      const int idx = frame.RasterBits[size_t(y) * d.Width + x];
      if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
      uint8_t* o = &p.u8[(size_t(py) * p.width + px) * 4];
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
  info.width = uint32_t(std::max(g.gif->SWidth, 0));
  info.height = uint32_t(std::max(g.gif->SHeight, 0));
  return info;
}

}  // namespace quenlory::still
