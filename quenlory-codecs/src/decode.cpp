// The library's entry points: dispatch by extension and content, thumbnails
// through the fast roads, and the 64-bit difference hash.
#include "codecs/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codecs/raw.h"
#include "codecs/still.h"
#include "codecs/video.h"
#include "still_codec.h"

namespace quenlory {
namespace {

// Opens pictures of several kinds and derives thumbnails and a perceptual hash from them.
// decode_photo sends a path to the raw, video or still decoder. decode_thumbnail tries quicker
// sources first, a raw file's embedded preview or the still decoder its extension names, and falls
// back to a full decode, ending in 8-bit RGBA either way. dhash builds on that thumbnail, shrinks
// its grey version with triangle_resize and records where brightness falls from left to right.
Rgba8Image encoded(const LinearImage& im) { return {im.width, im.height, im.to_srgb_u8()}; }

// The size is read from p last, because fitting and orienting both work on p itself.
Rgba8Image fitted(still::Pixels p, uint32_t max_edge) {
  p = still::fit_square(p, max_edge);
  still::orient(p);
  return {p.width, p.height, still::to_rgba8(p)};
}

// Separable triangle resampling of a grey picture, vertical pass first.
std::vector<float> triangle_resize(const std::vector<float>& in, uint32_t w, uint32_t h,
                                   uint32_t nw, uint32_t nh) {
  auto pass = [](const std::vector<float>& src, uint32_t len, uint32_t new_len, uint32_t lines,
                 bool vertical, uint32_t src_w) {
    std::vector<float> out(size_t(new_len) * lines);
    const float ratio = float(len) / float(new_len);
    // When shrinking, the triangle widens with the ratio so that source samples are not skipped;
    // when enlarging, it keeps a radius of one sample.
    const float sratio = ratio < 1.0f ? 1.0f : ratio;
    const float support = sratio;
    for (uint32_t o = 0; o < new_len; ++o) {
      // Going from 64 to 9 samples, the ratio is 7.11. Output 0 is centred at 3.56 and reads
      // samples 0 to 10, with sample 3 weighted about 0.99.
      const float centre = (float(o) + 0.5f) * ratio;
      const int64_t left =
          std::clamp<int64_t>(int64_t(std::floor(centre - support)), 0, int64_t(len) - 1);
      // The lower limit of left + 1 guarantees at least one sample.
      const int64_t right =
          std::clamp<int64_t>(int64_t(std::ceil(centre + support)), left + 1, int64_t(len));
      std::vector<float> wts;
      float sum = 0;
      for (int64_t i = left; i < right; ++i) {
        const float x = std::fabs((float(i) - (centre - 0.5f)) / sratio);
        wts.push_back(x < 1.0f ? 1.0f - x : 0.0f);
        sum += wts.back();
      }
      for (uint32_t l = 0; l < lines; ++l) {
        float acc = 0;
        for (int64_t i = left; i < right; ++i) {
          const float v = vertical ? src[size_t(i) * src_w + l] : src[size_t(l) * len + size_t(i)];
          acc += v * wts[size_t(i - left)];
        }
        // Dividing by the sum keeps brightness even at the borders, where part of the triangle is
        // cut off.
        const float v = sum > 0 ? acc / sum : 0;
        if (vertical)
          out[size_t(o) * src_w + l] = v;
        else
          out[size_t(l) * new_len + o] = v;
      }
    }
    return out;
  };
  std::vector<float> v = pass(in, h, nh, w, true, w);  // w x nh
  return pass(v, w, nw, nh, false, w);                 // nw x nh
}

}  // namespace

bool is_raw_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as .dng, is a hidden file without an extension.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  // The listed extensions all have three characters, so others can be turned away here.
  if (ext.size() != 3) return false;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  static constexpr const char* kRaw[] = {"arw", "cr2", "cr3", "nef", "nrw", "dng", "raf",
                                         "orf", "rw2", "pef", "srw", "iiq", "3fr"};
  for (const char* r : kRaw)
    if (ext == r) return true;
  return false;
}

CodecResult<LinearImage> decode_photo(const std::filesystem::path& path,
                                      std::optional<uint32_t> max_edge) {
  // The path tests come first, and whatever is neither raw nor video goes to the still decoder.
  if (is_raw_path(path)) return raw::decode_raw(path, max_edge);
  if (video::is_video_path(path)) return video::decode_frame(path, std::nullopt, max_edge);
  return still::decode_still(path, max_edge);
}

CodecResult<Rgba8Image> decode_thumbnail(const std::filesystem::path& path, uint32_t max_edge) {
  if (is_raw_path(path)) {
    if (auto pv = raw::decode_embedded_preview(path, max_edge)) {
      still::Pixels p;
      p.width = pv->width;
      p.height = pv->height;
      p.channels = pv->channels;
      p.bits = pv->bits;
      p.u8 = std::move(pv->u8);
      p.u16 = std::move(pv->u16);
      return fitted(std::move(p), max_edge);
    }
    // Without a usable preview the raw data itself is decoded.
    auto im = raw::decode_raw(path, max_edge);
    if (!im) return err(im.error());
    return encoded(*im);
  }
  if (video::is_video_path(path)) {
    auto im = video::decode_frame(path, std::nullopt, max_edge);
    if (!im) return err(im.error());
    return encoded(*im);
  }
  if (auto f = still::format_from_extension(path)) {
    auto head = still::read_head(path);
    // The extension picks the decoder; content of another kind falls through.
    // Float samples are linear light: they take the full road and its tone curve.
    if (head && still::format_from_content(*head) == f)
      if (auto p = still::decode_format(*f, path, max_edge); p && p->bits != 32)
        return fitted(std::move(*p), max_edge);
  }
  // A failure on the quick road is not reported; this decode has the final say and supplies the
  // error.
  auto im = still::decode_still(path, max_edge);
  if (!im) return err(im.error());
  return encoded(*im);
}

CodecResult<std::string> dhash(const std::filesystem::path& path) {
  auto thumb = decode_thumbnail(path, 64);
  if (!thumb) return err(thumb.error());
  const Rgba8Image& t = *thumb;
  // Guards the pixel reads below and the nonzero sizes triangle_resize relies on.
  if (t.width == 0 || t.height == 0 || t.bytes.size() < size_t(t.width) * t.height * 4)
    return err(CodecError::unsupported("invalid thumb"));
  std::vector<float> grey(size_t(t.width) * t.height);
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* p = &t.bytes[i * 4];
    // The weights add up to 10000, so the integer result stays within 0..255. Pure red gives 2126
    // * 255 / 10000 = 54.
    grey[i] = float((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
  }
  // Nine columns give eight neighbouring pairs per row, so eight rows fill 64 bits.
  std::vector<float> small = triangle_resize(grey, t.width, t.height, 9, 8);
  auto px = [&](int y, int x) {
    return uint8_t(std::clamp(std::round(small[size_t(y) * 9 + x]), 0.0f, 255.0f));
  };
  uint64_t bits = 0;
  // Equal neighbours leave their bit clear, so a flat picture hashes to all zeros.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (px(y, x) > px(y, x + 1)) bits |= uint64_t(1) << (8 * y + x);
  // Reversal puts the top left pair in the highest bit. If only that pair falls, the text is
  // 8000000000000000.
  uint64_t rev = 0;
  for (int i = 0; i < 64; ++i)
    if (bits >> i & 1) rev |= uint64_t(1) << (63 - i);
  // Sixteen hex digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(rev));
  return std::string(text);
}

}  // namespace quenlory
