// Camera RAW through LibRaw: linear sRGB-primaries development shrunk and
// converted to Rec.2020 in one pass, embedded previews, and the metadata probe.
#include "codecs/raw.h"

#include <libraw/libraw.h>
#include <tbb/parallel_for.h>
#include <algorithm>

#include <array>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include "codecs/exif_in.h"
#include "codecs/whitepoint.h"
#include "still_codec.h"

namespace quenlory::raw {
namespace {

// Reads camera files through LibRaw in three separate ways, each with its own LibRaw object.
// decode_raw develops the sensor data, then averages it down and converts its primaries in one
// parallel pass; decode_embedded_preview extracts the stored thumbnail without developing;
// probe_raw opens the file for metadata alone, with on_exif collecting tags during the open.
// Developed pixels come out upright, and the probe reports the matching upright size, whereas a
// preview keeps its stored rotation and carries an orientation value beside it.
CodecError raw_error(int code) { return CodecError::raw(libraw_strerror(code)); }

// Text of nothing but whitespace becomes empty: the first erase removes it all, and in the second
// npos + 1 wraps to 0.
std::string trim(std::string s) {
  const char* ws = " \t\r\n\v\f";
  s.erase(0, s.find_first_not_of(ws));
  s.erase(s.find_last_not_of(ws) + 1);
  return s;
}

// Trimming the joined text also removes the stray space left when the make or the model is empty.
std::string camera_of(const LibRaw& lr) {
  return trim(std::string(lr.imgdata.idata.make) + " " + lr.imgdata.idata.model);
}

// XYZ-to-camera matrix for the temperature: D65, D55, D50, D75, daylight,
// illuminant A, then any other, then the default matrix.
std::array<float, 9> temperature_matrix(const LibRaw& lr) {
  const auto& col = lr.imgdata.color;
  // An all-zero matrix marks a slot the file did not fill.
  auto usable = [](const libraw_dng_color_t& c) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (c.colormatrix[i][j] != 0) return true;
    return false;
  };
  // Flattens the first three rows in row order, so i = 5 takes m[1][2]; a fourth row, for
  // four-colour sensors, is left out.
  auto take = [](const float(*m)[3]) {
    std::array<float, 9> out{};
    for (int i = 0; i < 9; ++i) out[i] = m[i / 3][i % 3];
    return out;
  };
  // The codes form the outer loop so that preference beats slot order: a D65 matrix in the second
  // slot wins over illuminant A in the first.
  for (int code : {21, 20, 23, 22, 1, 17})
    for (const auto& c : col.dng_color)
      if (c.illuminant == code && usable(c)) return take(c.colormatrix);
  for (const auto& c : col.dng_color)
    if (c.illuminant != 0 && usable(c)) return take(c.colormatrix);
  return take(col.cam_xyz);
}

struct ExifTags {
  std::string original, digitized, modified, lens_model;
};

// LibRaw calls this for the tags it meets while opening a file; ctx is the ExifTags given to
// set_exifparser_handler. The first non-empty value of a tag is kept and later ones are ignored.
void on_exif(void* ctx, int tag, int type, int len, unsigned int, void* ifp, INT64) {
  auto* tags = static_cast<ExifTags*>(ctx);
  std::string* out = nullptr;
  switch (tag & 0xFFFF) {
    case 0x9003:
      out = &tags->original;
      break;
    case 0x9004:
      out = &tags->digitized;
      break;
    case 0x0132:
      out = &tags->modified;
      break;
    case 0xA434:
      out = &tags->lens_model;
      break;
    default:
      return;
  }
  // Type 2 is Exif ASCII text. The length limit bounds the allocation below, since len comes from
  // the file.
  if (type != 2 || len <= 0 || len > 256 || !out->empty()) return;
  std::string s(size_t(len), '\0');
  auto* stream = static_cast<LibRaw_abstract_datastream*>(ifp);
  const int got = stream->read(s.data(), 1, len);
  // A short read shrinks the text to what arrived, and a negative result counts as nothing read.
  s.resize(size_t(std::max(got, 0)));
  while (!s.empty() && s.back() == '\0') s.pop_back();
  *out = s;
}

}  // namespace

// LibRaw's flip is a set of bits, 1 to mirror horizontally, 2 vertically and 4 to transpose, while
// the result is an Exif orientation from 1 to 8. Flip 6, a quarter turn clockwise, happens to be 6
// in both; flip 5, counterclockwise, becomes 8. Zero and unknown values mean upright.
uint8_t orientation_of_flip(int flip) {
  switch (flip) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 3;
    case 4:
      return 5;
    case 5:
      return 8;
    case 6:
      return 6;
    case 7:
      return 7;
    default:
      return 1;
  }
}

CodecResult<LinearImage> decode_raw(const std::filesystem::path& path,
                                    std::optional<uint32_t> max_edge) {
  auto lr = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  if (int r = lr->open_file(path.c_str()); r != LIBRAW_SUCCESS) return err(raw_error(r));
  if (int r = lr->unpack(); r != LIBRAW_SUCCESS) return err(raw_error(r));
  LinearImage im;
  im.camera = camera_of(*lr);
  const float* mul = lr->imgdata.color.cam_mul;
  // Multipliers are taken relative to green, so 2048, 1024, 1536 become 2, 1, 1.5; a missing green
  // must not divide by zero.
  const float g = mul[1] > 0 ? mul[1] : 1.0f;
  const float wb[3] = {mul[0] / g, 1.0f, mul[2] / g};
  const auto matrix = temperature_matrix(*lr);
  im.as_shot_kelvin = whitepoint::as_shot_kelvin(wb, matrix.data());
  // Developed pixels come out upright (the file's own flip), so the stored size turns with them.
  uint32_t stored_w = lr->imgdata.sizes.width, stored_h = lr->imgdata.sizes.height;
  // Bit 4 transposes the picture: a 6000 x 4000 sensor with flip 6 is stored here as 4000 x 6000.
  if (lr->imgdata.sizes.flip & 4) std::swap(stored_w, stored_h);

  // Black and white levels, demosaic, as-shot balance, camera matrix to linear sRGB primaries.
  auto& p = lr->imgdata.params;
  p.use_camera_wb = 1;
  p.use_auto_wb = 0;
  p.output_color = 1;
  // Power and toe slope of 1 switch the tone curve off, so the samples stay linear and can be
  // averaged and multiplied by a matrix directly.
  p.gamm[0] = 1.0;
  p.gamm[1] = 1.0;
  // Automatic brightening would scale the picture by its own histogram and lose the recorded
  // exposure.
  p.no_auto_bright = 1;
  p.output_bps = 16;
  p.user_flip = -1;
  p.highlight = 0;
  if (int r = lr->dcraw_process(); r != LIBRAW_SUCCESS) return err(raw_error(r));
  int r = 0;
  // The developed picture is a separate allocation that must go back through dcraw_clear_mem; it
  // stays valid after the LibRaw object is gone.
  std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> dev(
      lr->dcraw_make_mem_image(&r), &LibRaw::dcraw_clear_mem);
  if (!dev) return err(raw_error(r ? r : LIBRAW_UNSPECIFIED_ERROR));
  // Nothing below may use lr: the camera name, white point and stored size were taken from it
  // above.
  lr.reset();  // frees LibRaw's own full-size buffers before the float picture exists
  const uint32_t W = dev->width, H = dev->height;
  const int ch = dev->colors;
  if (W == 0 || H == 0 || (ch != 1 && ch != 3) || dev->bits != 16)
    return err(CodecError::raw("unexpected developed picture"));
  uint32_t w = W, h = H;
  // Sizes only shrink: 6000 x 4000 with an edge of 1500 gives 1500 x 1000. The floor of 1 keeps a
  // very thin picture from losing a side.
  if (max_edge && *max_edge > 0 && *max_edge < std::max(W, H)) {
    const float f = float(*max_edge) / float(std::max(W, H));
    w = std::max<uint32_t>(uint32_t(std::round(f * float(W))), 1);
    h = std::max<uint32_t>(uint32_t(std::round(f * float(H))), 1);
  }
  const auto* src = reinterpret_cast<const uint16_t*>(dev->data);
  const float* m = colour::kRec709ToRec2020;
  im.width = w;
  im.height = h;
  im.pixels.assign(size_t(w) * h * 4, 1.0f);
  const bool shrunk = w != W || h != H;
  tbb::parallel_for(uint32_t(0), h, [&](uint32_t y) {
    // Source rows y0 up to but not including y1 feed this output row. Shrinking 4000 rows to 1500,
    // row 0 takes 0 and 1 and row 1 takes 2 to 4, so neighbouring blocks meet without gap or
    // overlap.
    const uint64_t y0 = uint64_t(y) * H / h,
                   y1 = std::min<uint64_t>(std::max<uint64_t>(uint64_t(y + 1) * H / h, y0 + 1), H);
    for (uint32_t x = 0; x < w; ++x) {
      float* o = &im.pixels[(size_t(y) * w + x) * 4];
      if (ch == 1) {
        const uint64_t sy = std::min<uint64_t>(uint64_t(y) * H / h, H - 1),
                       sx = std::min<uint64_t>(uint64_t(x) * W / w, W - 1);
        o[0] = o[1] = o[2] = float(src[sy * W + sx]) / 65535.0f;
        continue;
      }
      // Sums are doubles because a float stops holding them exactly after about 256 full-scale
      // 16-bit samples.
      double acc[3] = {0, 0, 0};
      uint64_t n = 0;
      if (shrunk) {
        const uint64_t x0 = uint64_t(x) * W / w,
                       x1 = std::min<uint64_t>(std::max<uint64_t>(uint64_t(x + 1) * W / w, x0 + 1),
                                               W);
        for (uint64_t yy = y0; yy < y1; ++yy)
          for (uint64_t xx = x0; xx < x1; ++xx, ++n)
            for (int c = 0; c < 3; ++c) acc[c] += src[(yy * W + xx) * 3 + c];
      } else {
        for (int c = 0; c < 3; ++c) acc[c] = src[(size_t(y) * W + x) * 3 + c];
        n = 1;
      }
      // Averaging comes first, so the matrix runs once per output pixel; both steps are linear and
      // the order does not change the colour.
      const float rgb[3] = {float(acc[0] / n / 65535.0), float(acc[1] / n / 65535.0),
                            float(acc[2] / n / 65535.0)};
      o[0] = m[0] * rgb[0] + m[1] * rgb[1] + m[2] * rgb[2];
      o[1] = m[3] * rgb[0] + m[4] * rgb[1] + m[5] * rgb[2];
      o[2] = m[6] * rgb[0] + m[7] * rgb[1] + m[8] * rgb[2];
    }
  });
  // The reported full size is never smaller than the pixels delivered.
  im.full_width = std::max(stored_w, w);
  im.full_height = std::max(stored_h, h);
  im.scene_referred = true;
  return im;
}

CodecResult<Preview> decode_embedded_preview(const std::filesystem::path& path,
                                             std::optional<uint32_t> max_edge) {
  auto lr = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  if (int r = lr->open_file(path.c_str()); r != LIBRAW_SUCCESS) return err(raw_error(r));
  if (lr->unpack_thumb() != LIBRAW_SUCCESS) return err(CodecError::raw("no embedded preview"));
  int r = 0;
  std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> t(
      lr->dcraw_make_mem_thumb(&r), &LibRaw::dcraw_clear_mem);
  if (!t) return err(CodecError::raw("no embedded preview"));
  Preview pv;
  // The pixels are not turned here; the caller has to apply this orientation.
  pv.orientation = orientation_of_flip(lr->imgdata.sizes.flip);
  if (t->type == LIBRAW_IMAGE_JPEG) {
    // max_edge applies to JPEG previews; a bitmap preview is returned at its stored size.
    auto p = still::decode_jpeg({t->data, t->data_size}, max_edge);
    if (!p) return err(CodecError::raw("no embedded preview"));
    pv.width = p->width;
    pv.height = p->height;
    pv.channels = p->channels;
    pv.u8 = std::move(p->u8);
    return pv;
  }
  // The size is computed in 64 bits and compared with the buffer before anything is copied from
  // it.
  if (t->type != LIBRAW_IMAGE_BITMAP || (t->colors != 1 && t->colors != 3) ||
      (t->bits != 8 && t->bits != 16) ||
      uint64_t(t->width) * t->height * t->colors * (t->bits / 8) > t->data_size || t->width == 0 ||
      t->height == 0)
    return err(CodecError::raw("no embedded preview"));
  pv.width = t->width;
  pv.height = t->height;
  pv.channels = t->colors;
  pv.bits = t->bits;
  const size_t n = size_t(t->width) * t->height * t->colors;
  if (t->bits == 8)
    pv.u8.assign(t->data, t->data + n);
  else
    pv.u16.assign(reinterpret_cast<const uint16_t*>(t->data),
                  reinterpret_cast<const uint16_t*>(t->data) + n);
  return pv;
}

// A file that cannot be opened yields empty metadata, not an error.
ImportMetadata probe_raw(const std::filesystem::path& path) {
  ImportMetadata m;
  auto lr = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  ExifTags tags;
  // The handler must be set before open_file, which parses the tags, and tags must outlive that
  // call.
  lr->set_exifparser_handler(&on_exif, &tags);
  if (lr->open_file(path.c_str()) != LIBRAW_SUCCESS) return m;
  const auto& d = lr->imgdata;
  m.camera = camera_of(*lr);
  // The lens name prefers the maker notes, then the Exif lens model, then LibRaw's general lens
  // field.
  const std::string identified = trim(d.lens.makernotes.Lens);
  m.lens = !identified.empty()
               ? identified
               : trim(!tags.lens_model.empty() ? tags.lens_model : std::string(d.lens.Lens));
  // The first date that parses wins, so an unreadable original date falls through to the digitized
  // one.
  for (const std::string* s : {&tags.original, &tags.digitized, &tags.modified})
    if (auto t = exif_in::parse_exif_datetime(*s)) {
      m.taken = t;
      break;
    }
  if (!m.taken && d.other.timestamp > 0) {
    // LibRaw builds the timestamp with the local time zone: read it back the same way.
    std::tm tm{};
    const std::time_t ts = d.other.timestamp;
    // The result is the camera's wall clock in milliseconds, treated as UTC: noon on a machine at
    // UTC+2 has a timestamp of 10:00 UTC, which localtime_r turns back into 12:00 and timegm
    // encodes as such.
    if (localtime_r(&ts, &tm)) m.taken = int64_t(timegm(&tm)) * 1000;
  }
  // Decoding turns the pixels upright: the catalog gets the upright size.
  m.orientation = 1;
  // Zero, negative and non-finite readings are left unset instead of being stored as real values.
  auto positive = [](float v) -> std::optional<double> {
    if (std::isfinite(v) && v > 0) return double(v);
    return std::nullopt;
  };
  m.iso = positive(d.other.iso_speed);
  m.aperture = positive(d.other.aperture);
  m.shutter = positive(d.other.shutter);
  m.focal = positive(d.other.focal_len);
  m.width = d.sizes.width;
  m.height = d.sizes.height;
  // The same swap as in decode_raw, so the catalog size agrees with the decoded picture.
  if (d.sizes.flip & 4) std::swap(m.width, m.height);
  return m;
}

}  // namespace quenlory::raw
