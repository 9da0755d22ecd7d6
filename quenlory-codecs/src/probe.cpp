// Import metadata without decoding pixels: RAW through LibRaw, video through
// ffprobe, every other picture from its header, head and Exif block.
#include "codecs/probe.h"

#include <algorithm>
#include <cstring>

#include "codecs/decode.h"
#include "codecs/exif_in.h"
#include "codecs/heif.h"
#include "codecs/raw.h"
#include "codecs/still.h"
#include "codecs/video.h"
#include "still_codec.h"
#include "still_jxl.h"

namespace quenlory {
namespace {

constexpr size_t kExifWindow = 4 << 20;

// Size from the head alone, for the files no codec-layer decoder reads.
std::optional<std::pair<uint32_t, uint32_t>> size_from_head(const std::filesystem::path& path) {
  auto head = still::read_head(path);
  if (!head) return std::nullopt;
  const auto& h = *head;
  auto at = [&](size_t i, std::string_view s) {
    return h.size() >= i + s.size() && std::memcmp(h.data() + i, s.data(), s.size()) == 0;
  };
  auto be32 = [&](size_t i) {
    return uint32_t(h[i]) << 24 | uint32_t(h[i + 1]) << 16 | uint32_t(h[i + 2]) << 8 | h[i + 3];
  };
  if (at(0, "8BPS")) {
    if (h.size() < 22) return std::nullopt;
    return std::pair{be32(18), be32(14)};
  }
  if ((h.size() >= 2 && h[0] == 0xFF && h[1] == 0x0A) || at(4, "JXL ")) {
    auto s = still::jxl_size(path);
    if (s) return *s;
    return std::nullopt;
  }
  if (at(4, "ftyp")) {
    auto s = imageio::pixel_size(path);
    if (s) return *s;
  }
  return std::nullopt;
}

}  // namespace

ImportMetadata probe_file(const std::filesystem::path& path) {
  if (is_raw_path(path)) return raw::probe_raw(path);
  ImportMetadata m;
  if (video::is_video_path(path)) {
    if (auto info = video::probe_video(path)) {
      m.width = info->width;
      m.height = info->height;
    }
    return m;
  }

  // Pixel size, upright: still pictures are decoded with their orientation applied.
  std::optional<still::Info> info;
  if (auto f = still::format_from_extension(path))
    if (auto i = still::read_info(*f, path)) info = std::move(*i);
  if (info) {
    m.width = info->width;
    m.height = info->height;
    uint8_t o = info->orientation;
    if (o == 1 && !info->exif.empty()) o = exif_in::orientation(info->exif).value_or(1);
    if (o >= 5) std::swap(m.width, m.height);
  } else if (auto s = size_from_head(path)) {
    std::tie(m.width, m.height) = *s;
  }

  // Capture time: the decoder's Exif block, else the file's first 4 MiB as one.
  std::optional<still::Info> by_content;
  bool iso_media = false;
  if (auto head = still::read_head(path)) {
    iso_media = head->size() >= 8 && std::memcmp(head->data() + 4, "ftyp", 4) == 0;
    if (auto f = still::format_from_content(*head)) {
      if (info && still::format_from_extension(path) == f)
        by_content = info;
      else if (auto i = still::read_info(*f, path))
        by_content = std::move(*i);
    }
  }
  if (by_content && !by_content->exif.empty()) m.taken = exif_in::taken_from_exif(by_content->exif);
  // HEIC and AVIF keep their Exif in an item of their own.
  if (!m.taken && iso_media)
    if (auto exif = imageio::exif_block(path)) m.taken = exif_in::taken_from_exif(*exif);
  if (!m.taken)
    if (auto window = still::read_prefix(path, kExifWindow))
      m.taken = exif_in::taken_from_exif(*window);
  return m;
}

}  // namespace quenlory
