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

// Turns HEIC and AVIF files into linear Rec.2020 RGBA floats, whole or in bands, and answers size
// and Exif queries without decoding pixels. Each entry point starts from open_source, whose Handle
// owns the file's bytes, the context and the primary handle. The two decoders go on to
// open_picture, which settles size, alpha, depth and profile, and then to decode_plane, which
// yields one interleaved plane. An empty profile selects the direct route through to_linear_rows;
// otherwise decode repacks the samples for the general conversion and decode_plain answers
// NotPlain.
CodecError cannot_open(const std::string& reason) {
  return CodecError::unsupported("This picture could not be opened (" + reason + ")");
}

// Owns everything a libheif read needs. The destructor body runs before the members go, so the
// context, which reads from bytes without a copy, is freed while they still exist; the image
// handle goes before its context.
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
  // Registered before any picture is decoded. The result is dropped because a refusal just leaves
  // libheif's own decoder in place.
  use_threaded_hevc(h->ctx);
  // The context keeps pointing into h->bytes, so the vector must not be resized or replaced while
  // the context lives.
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
  // An empty result is what callers take to mean sRGB, so a missing colour box is no error.
  if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
    return out;
  const bool srgb_primaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                              nclx->color_primaries == heif_color_primaries_unspecified;
  // Going from xyY to XYZ divides by y, so a white point or primary with y of zero describes no
  // colour; such a box leaves the result empty.
  if (!srgb_primaries && nclx->color_primary_white_y > 0 && nclx->color_primary_red_y > 0 &&
      nclx->color_primary_green_y > 0 && nclx->color_primary_blue_y > 0) {
    const cmsCIExyY white{nclx->color_primary_white_x, nclx->color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE prim{{nclx->color_primary_red_x, nclx->color_primary_red_y, 1.0},
                               {nclx->color_primary_green_x, nclx->color_primary_green_y, 1.0},
                               {nclx->color_primary_blue_x, nclx->color_primary_blue_y, 1.0}};
    // Parametric type 4 in the order g, a, b, c, d: (a*x + b)^g from d upwards, c*x below it. An
    // input of 0.5 gives about 0.214, and 0.04 takes the linear part to about 0.0031.
    const double srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    // All three entries point at one curve, hence the single free below.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, curves);
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only reports the size; the second writes the profile.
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
  // Adding maxv / 2 rounds to nearest: with maxv 1023, a sample of 512 becomes 32800. Capping v
  // keeps the result within 65535 and, for maxv up to 65535, the product within 32 bits.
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
    // Alpha is coverage, not light, so it skips the curve and is only scaled to 0..1; pictures
    // without it become opaque.
    d[3] = channels == 4 ? float(to_16bit(s + 6, maxv)) / 65535.0f : 1.0f;
  }
}

// libheif's interleaved samples of a picture without a profile.
struct Plane {
  // Borrowed from the heif_image that decode_plane returns beside it, so it is valid only while
  // that image lives.
  const uint8_t* data;
  int stride, width, channels;
  bool deep;
  uint32_t maxv;  // the deep samples' largest value
};

// Rows [y0, y1) to linear Rec.2020 RGBA on the worker pool, through the
// sRGB tables: the floats of the general conversion.
void to_linear_rows(const Plane& p, uint32_t y0, uint32_t y1, float* rgba) {
  const still::Srgb8Table table;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(y0, y1, 8), [&](const auto& r) {
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      const uint8_t* row = p.data + size_t(y) * p.stride;
      // Output rows count from y0, not from the top of the picture: with y0 at 64, row 64 lands at
      // the start of rgba. The buffer needs (y1 - y0) * width * 4 floats.
      float* out = rgba + size_t(y - y0) * p.width * 4;
      if (p.deep)
        deep_row(row, p.channels, size_t(p.width), p.maxv, out);
      else
        table.convert(row, p.channels, size_t(p.width), out);
    }
  });
}

// Waits for its tasks however the decode ends.
struct Zeroing {
  tbb::task_group tasks;
  // A task_group must be waited on before it is destroyed, also when an exception unwinds the
  // decode.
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
  // Room for one ID is passed, so only the first Exif block is considered.
  if (heif_image_handle_get_list_of_metadata_block_IDs((*h)->handle, "Exif", &id, 1) < 1)
    return std::nullopt;
  std::vector<uint8_t> data(heif_image_handle_get_metadata_size((*h)->handle, id));
  if (data.size() < 4 ||
      heif_image_handle_get_metadata((*h)->handle, id, data.data()).code != heif_error_Ok)
    return std::nullopt;
  // A 4-byte offset from the end of itself to the TIFF header comes first.
  const uint64_t skip =
      4 + (uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8 | data[3]);
  // A stored offset of 6 gives a skip of 10: the offset field and six more bytes. The sum is
  // 64-bit, so an offset of 4294967295 is refused here instead of wrapping round to 3.
  if (skip >= data.size()) return std::nullopt;
  return std::vector<uint8_t>(data.begin() + long(skip), data.end());
}

namespace {

// The primary picture's handle with what its decode needs to know.
struct Source {
  std::unique_ptr<Handle> h;
  int width = 0, height = 0;  // with the file's rotation and crop
  bool alpha = false, deep = false;
  std::vector<uint8_t> icc;  // empty for sRGB
};

CodecResult<Source> open_picture(const std::filesystem::path& path) {
  auto hr = open_source(path);
  if (!hr) return err(hr.error());
  Source s;
  s.h = std::move(*hr);
  heif_image_handle* handle = s.h->handle;
  s.width = heif_image_handle_get_width(handle);
  s.height = heif_image_handle_get_height(handle);
  if (s.width <= 0 || s.height <= 0) return err(cannot_open("no size"));
  // Checked on the declared size, before the decode allocates any pixels.
  if (uint64_t(s.width) * uint64_t(s.height) > still::kMaxPixels)
    return err(cannot_open("decoder failed"));
  s.alpha = heif_image_handle_has_alpha_channel(handle);
  s.deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
  s.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
  if (!s.icc.empty() &&
      heif_image_handle_get_raw_color_profile(handle, s.icc.data()).code != heif_error_Ok)
    s.icc.clear();
  // The ICC profile wins; the nclx box is consulted only when there is none or it could not be
  // read.
  if (s.icc.empty()) s.icc = nclx_profile(handle);
  return s;
}

using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

// The picture decoded to interleaved RGB(A), 16-bit little-endian when deep.
CodecResult<std::pair<Image, Plane>> decode_plane(const Source& s) {
  const heif_chroma chroma =
      s.deep ? (s.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (s.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* img = nullptr;
  heif_error e = heif_decode_image(s.h->handle, &img, heif_colorspace_RGB, chroma, nullptr);
  if (e.code != heif_error_Ok || !img) return err(cannot_open("decoder failed"));
  // Owned from here on, so the error return below releases it.
  Image image(img, &heif_image_release);
  Plane p{};
  p.data = heif_image_get_plane_readonly(img, heif_channel_interleaved, &p.stride);
  p.width = heif_image_get_width(img, heif_channel_interleaved);
  const int height = heif_image_get_height(img, heif_channel_interleaved);
  if (!p.data || p.width <= 0 || height <= 0) return err(cannot_open("no float bitmap"));
  p.channels = s.alpha ? 4 : 3;
  p.deep = s.deep;
  // The range is the number of significant bits, such as 10, rather than the 16 each deep sample
  // occupies in memory.
  const int bits = s.deep ? heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved) : 8;
  // Ten bits give 1023 and sixteen give 65535. For 8-bit pictures the clamp gives 511, which goes
  // unused because only the deep paths read maxv.
  p.maxv = (1u << std::clamp(bits, 9, 16)) - 1;
  // Moving the owner leaves the heif_image where it is, so p.data stays valid.
  return std::pair{std::move(image), p};
}

int plane_height(const Image& image) {
  return heif_image_get_height(image.get(), heif_channel_interleaved);
}

}  // namespace

CodecResult<LinearImage> decode(const std::filesystem::path& path,
                                std::optional<uint32_t> max_edge) {
  auto opened = open_picture(path);
  if (!opened) return err(opened.error());
  const Source& s = *opened;
  const uint32_t fw = uint32_t(s.width), fh = uint32_t(s.height);
  // Judged on the declared size, since the choice of route has to be made before decoding; shrunk
  // repeats the test on the decoded size.
  const bool shrinks = max_edge && *max_edge > 0 && *max_edge < std::max(fw, fh);
  // Pictures without a profile go from libheif's plane straight to linear
  // floats through the sRGB tables, into a buffer made while they decode.
  const bool plain = s.icc.empty() && !shrinks;
  std::vector<float> linear;
  // Declared after linear so that it is destroyed first: the task writes to linear and must have
  // finished before that buffer goes away.
  Zeroing zeroing;
  if (plain) zeroing.tasks.run([&] { linear.resize(size_t(fw) * fh * 4); });
  auto decoded = decode_plane(s);
  // The buffer may not be touched before this. It also rethrows what the task threw, such as a
  // failed allocation.
  zeroing.tasks.wait();
  if (!decoded) return err(decoded.error());
  auto& [image, plane] = *decoded;
  const uint32_t w = uint32_t(plane.width), ht = uint32_t(plane_height(image));
  const bool shrunk = max_edge && *max_edge > 0 && *max_edge < std::max(w, ht);
  if (plain && !shrunk) {
    // Does nothing when the decoded size equals the declared one, and corrects the buffer when it
    // differs.
    linear.resize(size_t(w) * ht * 4);
    to_linear_rows(plane, 0, ht, linear.data());
    return still::linear_image(w, ht, std::move(linear), false, fw, fh);
  }
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<float>().swap(linear);

  still::Pixels p;
  p.width = w;
  p.height = ht;
  p.channels = plane.channels;
  // Counted in samples, which equals bytes only for 8-bit pictures; the deep loop steps two bytes
  // per sample.
  const size_t row = size_t(w) * p.channels;
  if (s.deep) {
    p.bits = 16;
    p.u16.resize(row * ht);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, ht, 16), [&](const auto& r) {
      for (uint32_t y = r.begin(); y < r.end(); ++y) {
        const uint8_t* src = plane.data + size_t(y) * plane.stride;
        for (size_t i = 0; i < row; ++i)
          p.u16[size_t(y) * row + i] = to_16bit(src + 2 * i, plane.maxv);
      }
    });
  } else {
    p.u8.resize(row * ht);
    // Copied row by row because libheif's stride may include padding that Pixels does not have.
    for (uint32_t y = 0; y < ht; ++y)
      std::memcpy(&p.u8[size_t(y) * row], plane.data + size_t(y) * plane.stride, row);
  }
  // Frees libheif's copy before the float conversion allocates its own buffers; plane.data dangles
  // from here on.
  image.reset();

  if (shrunk) p = still::fit_square(p, *max_edge);
  std::optional<std::span<const uint8_t>> profile;
  if (!s.icc.empty()) profile = std::span<const uint8_t>(s.icc);
  // Width and height are those after any shrinking, while fw and fh still carry the full size.
  return still::to_linear(p.width, p.height, still::to_rgba_f32(p), profile, false, fw, fh);
}

CodecResult<still::BandDecode> decode_plain(const std::filesystem::path& path,
                                            const still::BandSink& sink) {
  auto opened = open_picture(path);
  if (!opened) return err(opened.error());
  const Source& s = *opened;
  if (!s.icc.empty()) return still::BandDecode::NotPlain;
  // The sink makes its buffers while the picture decodes.
  if (!sink.start(uint32_t(s.width), uint32_t(s.height))) return still::BandDecode::NotPlain;
  auto decoded = decode_plane(s);
  if (!decoded) return err(decoded.error());
  const auto& [image, plane] = *decoded;
  const uint32_t w = uint32_t(plane.width), h = uint32_t(plane_height(image));
  // The sink was started with the declared size, so a plane of another size cannot be delivered to
  // it.
  if (w != uint32_t(s.width) || h != uint32_t(s.height)) return err(cannot_open("decoder failed"));
  constexpr uint32_t kBandRows = 64;
  // One buffer serves all bands, so the sink must be finished with the floats when band returns. A
  // picture of 150 rows arrives as 64, 64 and 22; one of 40 rows needs only a 40-row buffer.
  std::vector<float> rgba(size_t(w) * std::min(kBandRows, h) * 4);
  for (uint32_t y0 = 0; y0 < h; y0 += kBandRows) {
    const uint32_t rows = std::min(kBandRows, h - y0);
    to_linear_rows(plane, y0, y0 + rows, rgba.data());
    if (!sink.band(y0, rows, {rgba.data(), size_t(w) * rows * 4}))
      return still::BandDecode::Stopped;
  }
  return still::BandDecode::Done;
}

}  // namespace quenlory::imageio
