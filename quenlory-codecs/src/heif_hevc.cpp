// A libheif HEVC decoder over libde265 with worker threads (libheif's own
// starts one): NAL units in, the YCbCr planes and the stream's colour
// description out, as libheif's decoder gives them.
#include "heif_hevc.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

namespace quenlory::imageio {
namespace {

// Coded bytes that keep one decoder thread busy: a grid tile stays on one.
constexpr size_t kBytesPerThread = 256 * 1024;

// State behind the opaque pointer libheif passes to each callback. push_data feeds ctx and adds to
// pushed, decode_image derives the thread count from that sum, and strict decides whether unknown
// colour codes fail the picture.
struct Decoder {
  de265_decoder_context* ctx = nullptr;
  size_t pushed = 0;
  bool strict = false;
};

constexpr heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

// heif_error holds the pointer, not the text, so message must outlive the error; string literals
// do.
heif_error failure(heif_suberror_code sub, const char* message) {
  return {heif_error_Decoder_plugin_error, sub, message};
}

const char* plugin_name() { return "libde265 HEVC decoder, threaded"; }

// Above libheif's own libde265 decoder (100), for HEVC only.
int supports(heif_compression_format format) { return format == heif_compression_HEVC ? 120 : 0; }

// The caller's pointer is written only on success, and ownership then passes to libheif until
// free_decoder.
heif_error new_decoder(void** out) {
  auto* d = new Decoder;
  d->ctx = de265_new_decoder();
  if (!d->ctx) {
    delete d;
    return failure(heif_suberror_Unspecified, "HEVC decoder could not be made");
  }
  *out = d;
  return kOk;
}

void free_decoder(void* raw) {
  auto* d = static_cast<Decoder*>(raw);
  de265_free_decoder(d->ctx);
  delete d;
}

// libheif hands over NAL units each after a 4-byte big-endian length.
heif_error push_data(void* raw, const void* data, size_t size) {
  auto* d = static_cast<Decoder*>(raw);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t at = 0; at < size;) {
    // at never exceeds size, so the subtraction cannot wrap. A unit of 5 bytes moves at from 0 to
    // 4 and then to 9.
    if (size - at < 4) return failure(heif_suberror_End_of_data, "Truncated HEVC data");
    const uint32_t n = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                       uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
    at += 4;
    // Compared with what remains instead of adding n to at, so a huge length cannot overflow the
    // test.
    if (n > size - at) return failure(heif_suberror_End_of_data, "Truncated HEVC data");
    if (de265_push_NAL(d->ctx, bytes + at, int(n), 0, nullptr) != DE265_OK)
      return failure(heif_suberror_Unspecified, "HEVC data could not be read");
    at += n;
  }
  // Reached only when the whole buffer was accepted; the length prefixes are counted too, which
  // hardly matters for choosing threads.
  d->pushed += size;
  return kOk;
}

// Copies one libde265 picture into a new heif_image. Ownership passes through out only at the end,
// so each failure after creation has to release the image itself. The cast of the chroma format
// works because both libraries number monochrome, 4:2:0, 4:2:2 and 4:4:4 from 0 to 3.
heif_error to_heif_image(const de265_image* picture, bool strict, heif_image** out) {
  const bool mono = de265_get_chroma_format(picture) == de265_chroma_mono;
  heif_image* image = nullptr;
  heif_error e =
      heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                        mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                        heif_chroma(de265_get_chroma_format(picture)), &image);
  if (e.code != heif_error_Ok) return e;
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    const int bits = de265_get_bits_per_pixel(picture, c);
    // Asked for each channel, since subsampled chroma planes are smaller than luma.
    const int w = de265_get_image_width(picture, c), h = de265_get_image_height(picture, c);
    int in_stride = 0, out_stride = 0;
    const uint8_t* in = de265_get_image_plane(picture, c, &in_stride);
    e = heif_image_add_plane(image, channels[c], w, h, bits);
    uint8_t* plane =
        e.code == heif_error_Ok ? heif_image_get_plane(image, channels[c], &out_stride) : nullptr;
    if (!plane || !in) {
      heif_image_release(image);
      return e.code != heif_error_Ok ? e : failure(heif_suberror_Unspecified, "No HEVC plane");
    }
    // Bytes per sample round up: 8 bits take one byte and 10 bits take two. Rows are copied singly
    // because the two strides may differ.
    const size_t row = size_t(w) * size_t((bits + 7) / 8);
    for (int y = 0; y < h; ++y)
      std::memcpy(plane + size_t(y) * out_stride, in + size_t(y) * in_stride, row);
  }
  // The stream's colour description goes with the planes: the conversion to
  // RGB reads its matrix and range. Values out of the tables are refused only
  // when decoding strictly.
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  const heif_error set[3] = {heif_nclx_color_profile_set_color_primaries(
                                 nclx, uint16_t(de265_get_image_colour_primaries(picture))),
                             heif_nclx_color_profile_set_transfer_characteristics(
                                 nclx, uint16_t(de265_get_image_transfer_characteristics(picture))),
                             heif_nclx_color_profile_set_matrix_coefficients(
                                 nclx, uint16_t(de265_get_image_matrix_coefficients(picture)))};
  // Any nonzero flag is stored as 1.
  nclx->full_range_flag = uint8_t(de265_get_image_full_range_flag(picture) != 0);
  for (const heif_error& s : set)
    if (strict && s.code != heif_error_Ok) {
      heif_nclx_color_profile_free(nclx);
      heif_image_release(image);
      return s;
    }
  // The image takes its own copy, so the profile is freed straight after.
  heif_image_set_nclx_color_profile(image, nclx);
  heif_nclx_color_profile_free(nclx);
  *out = image;
  return kOk;
}

heif_error decode_image(void* raw, heif_image** out) {
  auto* d = static_cast<Decoder*>(raw);
  *out = nullptr;
  // Started here rather than in new_decoder because the coded size is known only once the data has
  // been pushed.
  if (de265_start_worker_threads(d->ctx, hevc_threads(d->pushed)) != DE265_OK)
    return failure(heif_suberror_Unspecified, "HEVC decoder threads could not be started");
  // Tells libde265 that no more data follows, so that it hands out the pictures it still holds
  // back.
  de265_flush_data(d->ctx);
  // The last picture of the stream is the image, as in libheif's decoder.
  for (int more = 1; more;) {
    more = 0;
    // An error ends the loop without discarding a picture already converted; only when there is
    // none does the call fail.
    if (de265_decode(d->ctx, &more) != DE265_OK) break;
    if (const de265_image* picture = de265_get_next_picture(d->ctx)) {
      if (*out) heif_image_release(*out);
      *out = nullptr;
      const heif_error e = to_heif_image(picture, d->strict, out);
      // The samples have been copied by now, and releasing before the error check covers both
      // outcomes.
      de265_release_next_picture(d->ctx);
      if (e.code != heif_error_Ok) return e;
    }
  }
  if (!*out) return failure(heif_suberror_Unspecified, "The HEVC data holds no picture");
  return kOk;
}

void set_strict_decoding(void* raw, int strict) { static_cast<Decoder*>(raw)->strict = strict; }

// The fields are positional and must match plugin interface version 3; the two nulls are the
// optional init and deinit hooks. libheif keeps the pointer it is given, so the table needs static
// storage.
const heif_decoder_plugin kPlugin = {3,
                                     plugin_name,
                                     nullptr,
                                     nullptr,
                                     supports,
                                     new_decoder,
                                     free_decoder,
                                     push_data,
                                     decode_image,
                                     set_strict_decoding,
                                     "libde265-threaded"};

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 also keeps the clamp
// in hevc_threads valid.
int cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace

// With eight cores, 100 KiB divides to 0 and is raised to 1 thread, 1 MiB gives 4, and 10 MiB
// gives 40, cut to 8.
int hevc_threads(size_t coded_bytes) {
  return int(std::clamp<size_t>(coded_bytes / kBytesPerThread, 1, size_t(cores())));
}

// The first setting governs libheif's own threads, which work on grid tiles; the return value
// speaks only of the registration.
bool use_threaded_hevc(heif_context* ctx) {
  heif_context_set_max_decoding_threads(ctx, cores());
  return heif_register_decoder(ctx, &kPlugin).code == heif_error_Ok;
}

}  // namespace quenlory::imageio
