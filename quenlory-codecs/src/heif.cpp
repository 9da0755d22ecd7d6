// HEIC and AVIF through libheif: the primary picture decoded with its
// rotation and mirroring applied, colour from its ICC or nclx box.
#include "codecs/heif.h"

#include <lcms2.h>
#include <libheif/heif.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <algorithm>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/still.h"
#include "heif_hevc.h"
#include "still_codec.h"

namespace quenlory::imageio {
namespace {

CodecError cannot_open(const std::string& reason) {
  return CodecError::unsupported("This picture could not be opened (" + reason + ")");
}

struct Handle {
  std::vector<uint8_t> bytes;
  heif_context* ctx = nullptr;
  heif_image_handle* handle = nullptr;
  ~Handle() {
    if (handle) heif_image_handle_release(handle);
    if (ctx) heif_context_free(ctx);
  }
};

CodecResult<std::unique_ptr<Handle>> open_source(const std::filesystem::path& path) {
  auto h = std::make_unique<Handle>();
  auto file = still::read_file(path);
  if (!file) return err(file.error());
  h->bytes = std::move(*file);
  h->ctx = heif_context_alloc();
  if (!h->ctx) return err(cannot_open("unknown format"));
  use_threaded_hevc(h->ctx);
  heif_error e =
      heif_context_read_from_memory_without_copy(h->ctx, h->bytes.data(), h->bytes.size(), nullptr);
  if (e.code != heif_error_Ok) return err(cannot_open("unknown format"));
  e = heif_context_get_primary_image_handle(h->ctx, &h->handle);
  if (e.code != heif_error_Ok || !h->handle) return err(cannot_open("no image"));
  return h;
}

// An ICC profile of nclx primaries with the sRGB curve, for pictures without one.
std::vector<uint8_t> nclx_profile(const heif_image_handle* handle) {
  heif_color_profile_nclx* nclx = nullptr;
  std::vector<uint8_t> out;
  if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
    return out;
  const bool srgb_primaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                              nclx->color_primaries == heif_color_primaries_unspecified;
  if (!srgb_primaries && nclx->color_primary_white_y > 0 && nclx->color_primary_red_y > 0 &&
      nclx->color_primary_green_y > 0 && nclx->color_primary_blue_y > 0) {
    const cmsCIExyY white{nclx->color_primary_white_x, nclx->color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE prim{{nclx->color_primary_red_x, nclx->color_primary_red_y, 1.0},
                               {nclx->color_primary_green_x, nclx->color_primary_green_y, 1.0},
                               {nclx->color_primary_blue_x, nclx->color_primary_blue_y, 1.0}};
    const double srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, curves);
    cmsUInt32Number n = 0;
    if (p && cmsSaveProfileToMem(p, nullptr, &n) && n > 0) {
      out.resize(n);
      if (!cmsSaveProfileToMem(p, out.data(), &n)) out.clear();
    }
    if (p) cmsCloseProfile(p);
    cmsFreeToneCurve(curve);
  }
  heif_nclx_color_profile_free(nclx);
  return out;
}

// A little-endian sample of up to maxv, scaled to 16 bits.
uint16_t to_16bit(const uint8_t* s, uint32_t maxv) {
  const uint32_t v = uint32_t(s[0] | s[1] << 8);
  return uint16_t((std::min(v, maxv) * 65535 + maxv / 2) / maxv);
}

// `n` pixels of deep samples to linear Rec.2020 RGBA: their 16-bit values
// through the sRGB curve, as the general conversion gives them.
void deep_row(const uint8_t* s, int channels, size_t n, uint32_t maxv, float* rgba) {
  const std::vector<float>& curve = still::srgb16_curve();
  for (size_t i = 0; i < n; ++i, s += 2 * channels) {
    const float c[3] = {curve[to_16bit(s, maxv)], curve[to_16bit(s + 2, maxv)],
                        curve[to_16bit(s + 4, maxv)]};
    float* d = &rgba[i * 4];
    still::rec709_to_rec2020(c, d);
    d[3] = channels == 4 ? float(to_16bit(s + 6, maxv)) / 65535.0f : 1.0f;
  }
}

// Waits for its tasks however the decode ends.
struct Zeroing {
  tbb::task_group tasks;
  ~Zeroing() { tasks.wait(); }
};

}  // namespace

CodecResult<std::pair<uint32_t, uint32_t>> pixel_size(const std::filesystem::path& path) {
  auto h = open_source(path);
  if (!h) return err(h.error());
  const int w = heif_image_handle_get_width((*h)->handle),
            ht = heif_image_handle_get_height((*h)->handle);
  if (w <= 0 || ht <= 0) return err(cannot_open("no size"));
  return std::pair{uint32_t(w), uint32_t(ht)};
}

std::optional<std::vector<uint8_t>> exif_block(const std::filesystem::path& path) {
  auto h = open_source(path);
  if (!h) return std::nullopt;
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs((*h)->handle, "Exif", &id, 1) < 1)
    return std::nullopt;
  std::vector<uint8_t> data(heif_image_handle_get_metadata_size((*h)->handle, id));
  if (data.size() < 4 ||
      heif_image_handle_get_metadata((*h)->handle, id, data.data()).code != heif_error_Ok)
    return std::nullopt;
  // A 4-byte offset from the end of itself to the TIFF header comes first.
  const uint64_t skip =
      4 + (uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8 | data[3]);
  if (skip >= data.size()) return std::nullopt;
  return std::vector<uint8_t>(data.begin() + long(skip), data.end());
}

CodecResult<LinearImage> decode(const std::filesystem::path& path,
                                std::optional<uint32_t> max_edge) {
  auto hr = open_source(path);
  if (!hr) return err(hr.error());
  Handle& h = **hr;
  const int fw = heif_image_handle_get_width(h.handle), fh = heif_image_handle_get_height(h.handle);
  if (fw <= 0 || fh <= 0) return err(cannot_open("no size"));
  if (uint64_t(fw) * uint64_t(fh) > still::kMaxPixels) return err(cannot_open("decoder failed"));
  const bool alpha = heif_image_handle_has_alpha_channel(h.handle);
  const bool deep = heif_image_handle_get_luma_bits_per_pixel(h.handle) > 8;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(h.handle));
  if (!icc.empty() &&
      heif_image_handle_get_raw_color_profile(h.handle, icc.data()).code != heif_error_Ok)
    icc.clear();
  if (icc.empty()) icc = nclx_profile(h.handle);
  const bool shrinks = max_edge && *max_edge > 0 && *max_edge < uint32_t(std::max(fw, fh));
  // Pictures without a profile go from libheif's plane straight to linear
  // floats through the sRGB tables, into a buffer made while they decode.
  const bool plain = icc.empty() && !shrinks;
  std::vector<float> linear;
  Zeroing zeroing;
  if (plain) zeroing.tasks.run([&] { linear.resize(size_t(fw) * size_t(fh) * 4); });
  heif_image* img = nullptr;
  heif_error e = heif_decode_image(h.handle, &img, heif_colorspace_RGB, chroma, nullptr);
  zeroing.tasks.wait();
  if (e.code != heif_error_Ok || !img) return err(cannot_open("decoder failed"));
  std::unique_ptr<heif_image, decltype(&heif_image_release)> guard(img, &heif_image_release);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(img, heif_channel_interleaved);
  const int ht = heif_image_get_height(img, heif_channel_interleaved);
  if (!plane || w <= 0 || ht <= 0) return err(cannot_open("no float bitmap"));

  const int channels = alpha ? 4 : 3;
  const int bits = deep ? heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved) : 8;
  const uint32_t maxv = (1u << std::clamp(bits, 9, 16)) - 1;
  const bool shrunk = max_edge && *max_edge > 0 && *max_edge < uint32_t(std::max(w, ht));
  if (plain && !shrunk) {
    linear.resize(size_t(w) * ht * 4);
    const still::Srgb8Table table;
    tbb::parallel_for(tbb::blocked_range<int>(0, ht, 8), [&](const tbb::blocked_range<int>& r) {
      for (int y = r.begin(); y < r.end(); ++y) {
        const uint8_t* row = plane + size_t(y) * stride;
        float* out = &linear[size_t(y) * w * 4];
        if (deep)
          deep_row(row, channels, size_t(w), maxv, out);
        else
          table.convert(row, channels, size_t(w), out);
      }
    });
    LinearImage im;
    im.pixels = std::move(linear);
    im.width = uint32_t(w);
    im.height = uint32_t(ht);
    im.full_width = uint32_t(fw);
    im.full_height = uint32_t(fh);
    return im;
  }
  std::vector<float>().swap(linear);

  still::Pixels p;
  p.width = uint32_t(w);
  p.height = uint32_t(ht);
  p.channels = channels;
  const size_t row = size_t(w) * p.channels;
  if (deep) {
    p.bits = 16;
    p.u16.resize(row * ht);
    tbb::parallel_for(tbb::blocked_range<int>(0, ht, 16), [&](const tbb::blocked_range<int>& r) {
      for (int y = r.begin(); y < r.end(); ++y) {
        const uint8_t* s = plane + size_t(y) * stride;
        for (size_t i = 0; i < row; ++i) {
          p.u16[size_t(y) * row + i] = to_16bit(s + 2 * i, maxv);
        }
      }
    });
  } else {
    p.u8.resize(row * ht);
    for (int y = 0; y < ht; ++y)
      std::memcpy(&p.u8[size_t(y) * row], plane + size_t(y) * stride, row);
  }
  guard.reset();

  if (shrunk) p = still::fit_square(p, *max_edge);
  std::optional<std::span<const uint8_t>> profile;
  if (!icc.empty()) profile = std::span<const uint8_t>(icc);
  return still::to_linear(p.width, p.height, still::to_rgba_f32(p), profile, false, uint32_t(fw),
                          uint32_t(fh));
}

}  // namespace quenlory::imageio
