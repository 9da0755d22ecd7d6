// JPEG through libjpeg-turbo: decodes at the smallest DCT scale that still
// covers the requested size, so large files never exist at full size; plain
// files also band by band straight into linear floats.
#include <cstddef>  // jpeglib.h needs size_t and FILE first
#include <cstdio>

#include <jpeglib.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/exif_in.h"
#include "codecs/icc.h"
#include "codecs/still.h"
#include "jpeg_file_source.h"
#include "still_codec.h"

namespace quenlory::still {
namespace {

struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void on_message(j_common_ptr, int) {}  // warnings (corrupt data) are not fatal

void save_markers(jpeg_decompress_struct& c) {
  jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&c, JPEG_APP0 + 2, 0xFFFF);
}

std::vector<uint8_t> exif_of(jpeg_decompress_struct& c) {
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return std::vector<uint8_t>(m->data + 6, m->data + m->data_length);
  return {};
}

std::vector<uint8_t> icc_of(jpeg_decompress_struct& c) {
  JOCTET* data = nullptr;
  unsigned int len = 0;
  std::vector<uint8_t> out;
  if (jpeg_read_icc_profile(&c, &data, &len) && data) out.assign(data, data + len);
  std::free(data);
  return out;
}

struct Decompress {
  jpeg_decompress_struct c{};
  ErrorMgr e{};
  Decompress() {
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = on_error;
    e.pub.emit_message = on_message;
    jpeg_create_decompress(&c);
  }
  ~Decompress() { jpeg_destroy_decompress(&c); }
};

CodecError jpeg_error(const ErrorMgr& e) { return CodecError::image(e.message); }

CodecError too_large() { return CodecError::image("Image dimensions are too large"); }

// The header with its Exif and ICC markers; false when it claims far more
// pixels than the file can hold (even a flat picture needs a few bits per
// 8 x 8 block), before any allocation.
bool read_header_checked(jpeg_decompress_struct& c, uint64_t file_bytes) {
  save_markers(c);
  jpeg_read_header(&c, TRUE);
  const uint64_t pixels = uint64_t(c.image_width) * c.image_height;
  return pixels <= kMaxPixels && pixels <= file_bytes * 16384;
}

bool read_header_checked(jpeg_decompress_struct& c, std::span<const uint8_t> file) {
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  return read_header_checked(c, file.size());
}

// Small bands: three parts keep two each in flight, which the export's peak
// memory counts.
constexpr uint32_t kBandRows = 16;

// Two bands in flight: the decoder fills one while the pool converts the other.
// Left uninitialised: each part's thread faults its pages in as it decodes.
struct Bands {
  Srgb8Table table;
  std::unique_ptr<uint8_t[]> samples[2];
  std::unique_ptr<float[]> rgba[2];
  tbb::task_group tasks;
  ~Bands() { tasks.wait(); }
};

void convert_band(Bands& b, int slot, uint32_t width, int ch, uint32_t rows) {
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, rows, 4), [&](const auto& r) {
    const size_t first = size_t(r.begin()) * width;
    b.table.convert(&b.samples[slot][first * ch], ch, size_t(r.end() - r.begin()) * width,
                    &b.rgba[slot][first * 4]);
  });
}

// A baseline picture this tall decodes in parts side by side, each on a
// decoder of its own that entropy-decodes the rows above its first and skips
// them. That skipping is most of a row's cost, so each part is a fixed share
// of the one above it and all end at about the same time.
constexpr uint32_t kSplitRows = 1024, kParts = 3;
constexpr double kLowerShare = 0.45;

// One part: rows [from, to) on its own reader and decoder, with its band
// buffers, all made before the picture's size is handed to the sink.
struct Part {
  std::unique_ptr<JpegFileSource> file;
  std::unique_ptr<Decompress> d;
  std::unique_ptr<Bands> bands;
  uint32_t from = 0, to = 0;
  bool finish = false;  // the only part: read to the end of the file
  std::optional<CodecError> error;
};

void start_plain(jpeg_decompress_struct& c) {
  c.out_color_space = c.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&c);
}

void make_bands(Bands& b, uint32_t width, int ch) {
  for (int slot = 0; slot < 2; ++slot) {
    b.samples[slot].reset(new uint8_t[size_t(width) * kBandRows * ch]);
    b.rgba[slot].reset(new float[size_t(width) * kBandRows * 4]);
  }
}

// The first rows of each part: shares falling by kLowerShare from the top,
// whole bands; one part when the picture is short or has more than one scan
// (progressive, say: read whole before its first row, it gains nothing from
// more decoders).
std::vector<uint32_t> part_starts(jpeg_decompress_struct& c) {
  const uint32_t height = c.output_height;
  if (jpeg_has_multiple_scans(&c) || height < kSplitRows) return {0};
  double total = 0, share = 1;
  for (uint32_t k = 0; k < kParts; ++k, share *= kLowerShare) total += share;
  std::vector<uint32_t> from = {0};
  double at = 0;
  share = 1;
  for (uint32_t k = 1; k < kParts; ++k, share *= kLowerShare) {
    at += share / total * height;
    from.push_back(std::min(height, uint32_t(at) / kBandRows * kBandRows));
  }
  return from;
}

// Opens a lower part's decoder on its own reader, started like the first.
std::optional<CodecError> open_part(const std::filesystem::path& path, Part& p, uint32_t width,
                                    int ch) {
  auto file = JpegFileSource::open(path);
  if (!file) return file.error();
  p.file = std::move(file.value());
  p.d = std::make_unique<Decompress>();
  p.bands = std::make_unique<Bands>();
  if (setjmp(p.d->e.jump)) return jpeg_error(p.d->e);
  p.file->attach(p.d->c);
  read_header_checked(p.d->c, p.file->size());
  start_plain(p.d->c);
  make_bands(*p.bands, width, ch);
  return std::nullopt;
}

// The part's rows through the sink, band by band, the rows above it skipped;
// `stop` is set when the sink declines more or the part fails, and ends
// every part.
void decode_part(Part& p, const BandSink& sink, std::atomic<bool>& stop) {
  Bands& b = *p.bands;
  if (setjmp(p.d->e.jump)) {
    stop = true;
    b.tasks.wait();
    p.error = jpeg_error(p.d->e);
    return;
  }
  jpeg_decompress_struct& c = p.d->c;
  const uint32_t width = c.output_width;
  const int ch = c.output_components;
  if (p.from) jpeg_skip_scanlines(&c, p.from);
  for (int slot = 0; c.output_scanline < p.to && !stop.load(); slot ^= 1) {
    const uint32_t y0 = c.output_scanline, rows = std::min(kBandRows, p.to - y0);
    JSAMPROW ptrs[kBandRows];
    for (uint32_t r = 0; r < rows; ++r) ptrs[r] = &b.samples[slot][size_t(r) * width * ch];
    while (c.output_scanline < y0 + rows)
      jpeg_read_scanlines(&c, &ptrs[c.output_scanline - y0], y0 + rows - c.output_scanline);
    b.tasks.wait();  // the other band is handed over and free again
    if (stop.load()) break;
    b.tasks.run([&b, &sink, &stop, slot, y0, rows, width, ch] {
      convert_band(b, slot, width, ch, rows);
      const std::span<const float> rgba(b.rgba[slot].get(), size_t(width) * rows * 4);
      if (!sink.band(y0, rows, rgba)) stop = true;
    });
  }
  b.tasks.wait();
  if (p.finish && !stop.load()) jpeg_finish_decompress(&c);
}

// Isolated: waiting for its bands, a part's thread does not take up another
// part, which would hold this one up until that one ends.
void decode_part_alone(Part& p, const BandSink& sink, std::atomic<bool>& stop) {
  tbb::this_task_arena::isolate([&] { decode_part(p, sink, stop); });
}

// The parts; the lower ones decode on the pool, waited for however the
// decode ends.
struct Parts {
  std::vector<Part> parts;
  std::atomic<bool> stop{false};
  tbb::task_group tasks;
  ~Parts() {
    stop = true;
    tasks.wait();
  }
};

}  // namespace

CodecResult<Pixels> decode_jpeg(std::span<const uint8_t> file, std::optional<uint32_t> max_edge,
                                const RowsDone* rows_done) {
  // Everything that lives across setjmp is on the heap behind pointers that never change.
  auto d = std::make_unique<Decompress>();
  auto out = std::make_unique<Pixels>();
  auto row_buf = std::make_unique<std::vector<uint8_t>>();
  auto row_ptrs = std::make_unique<std::vector<JSAMPROW>>();
  Pixels& p = *out;
  std::vector<uint8_t>& row = *row_buf;
  if (setjmp(d->e.jump)) {
    if (rows_done) (*rows_done)(p, kDecodeFailed);
    return err(jpeg_error(d->e));
  }
  auto& c = d->c;
  if (!read_header_checked(c, file)) return err(too_large());
  p.icc = icc_of(c);
  p.orientation = exif_in::orientation(exif_of(c)).value_or(1);

  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
  c.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  if (max_edge && *max_edge > 0) {
    // Smallest n/8 whose decoded size still covers the fitted size.
    auto [tw, th] = fit_size(c.image_width, c.image_height, *max_edge);
    for (unsigned n = 1; n <= 8; ++n) {
      if (uint64_t(c.image_width) * n >= uint64_t(tw) * 8 &&
          uint64_t(c.image_height) * n >= uint64_t(th) * 8) {
        c.scale_num = n;
        c.scale_denom = 8;
        break;
      }
    }
  }
  c.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&c);
  p.width = c.output_width;
  p.height = c.output_height;
  p.full_width = c.image_width;
  p.full_height = c.image_height;
  p.channels = grey ? 1 : 3;
  p.u8.resize(size_t(p.width) * p.height * p.channels);
  const bool inverted = cmyk && c.saw_Adobe_marker;
  if (!cmyk) {  // straight into the picture, as many rows a call as the decoder gives
    std::vector<JSAMPROW>& rows = *row_ptrs;
    rows.resize(p.height);
    for (size_t y = 0; y < p.height; ++y) rows[y] = &p.u8[y * p.width * p.channels];
    while (c.output_scanline < c.output_height) {
      jpeg_read_scanlines(&c, &rows[c.output_scanline], c.output_height - c.output_scanline);
      if (rows_done) (*rows_done)(p, c.output_scanline);
    }
  }
  if (cmyk) {
    row.resize(size_t(p.width) * p.height * 4);
    while (c.output_scanline < c.output_height) {
      JSAMPROW rows[1] = {&row[size_t(c.output_scanline) * p.width * 4]};
      jpeg_read_scanlines(&c, rows, 1);
    }
    // 8 bits keeps what every caller of this decoder expects.
    if (auto profile = icc::cmyk_to_rgb(p.icc, row.data(), false, inverted,
                                        size_t(p.width) * p.height, p.u8.data(), false)) {
      p.icc = std::move(*profile);
    } else {
      for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        const uint8_t* s = &row[i * 4];
        // Adobe files store inverted ink: 255 means none.
        uint32_t k = inverted ? s[3] : 255 - s[3];
        for (int ch = 0; ch < 3; ++ch) {
          uint32_t v = inverted ? s[ch] : 255 - s[ch];
          p.u8[i * 3 + ch] = uint8_t((v * k + 127) / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(&c);
  return std::move(p);
}

CodecResult<BandDecode> decode_plain_jpeg(const std::filesystem::path& path, const BandSink& sink) {
  auto head = read_prefix(path, 8);
  if (!head) return err(head.error());
  const std::vector<uint8_t>& h = *head;
  if (format_from_content(h) != Format::Jpeg ||
      (h.size() >= 8 && (std::memcmp(&h[4], "JXL ", 4) == 0 || std::memcmp(&h[4], "ftyp", 4) == 0)))
    return BandDecode::NotPlain;
  // Read as the decoder goes: the file is not waited for ahead of the decode.
  auto file = JpegFileSource::open(path);
  if (!file) return err(file.error());
  // As in decode_jpeg, what lives across setjmp is on the heap.
  auto all = std::make_unique<Parts>();
  all->parts.reserve(kParts);  // the first part does not move when the others are added
  all->parts.resize(1);
  all->parts[0].file = std::move(file.value());
  all->parts[0].d = std::make_unique<Decompress>();
  all->parts[0].bands = std::make_unique<Bands>();
  if (setjmp(all->parts[0].d->e.jump)) return err(jpeg_error(all->parts[0].d->e));
  Parts& ps = *all;
  Part& first = ps.parts[0];
  auto& c = first.d->c;
  first.file->attach(c);
  if (!read_header_checked(c, first.file->size())) return err(too_large());
  if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK || !icc_of(c).empty() ||
      exif_in::orientation(exif_of(c)).value_or(1) != 1)
    return BandDecode::NotPlain;
  start_plain(c);
  const uint32_t width = c.output_width, height = c.output_height;
  const int ch = c.output_components;
  make_bands(*first.bands, width, ch);
  const std::vector<uint32_t> from = part_starts(c);
  ps.parts.resize(from.size());
  for (size_t k = 0; k < from.size(); ++k) {
    Part& p = ps.parts[k];
    p.from = from[k];
    p.to = k + 1 < from.size() ? from[k + 1] : height;
    if (k > 0)
      if (auto failed = open_part(path, p, width, ch)) return err(*failed);
  }
  ps.parts[0].finish = from.size() == 1;
  if (!sink.start(width, height)) return BandDecode::NotPlain;
  for (size_t k = 1; k < ps.parts.size(); ++k)
    ps.tasks.run([&ps, &sink, k] { decode_part_alone(ps.parts[k], sink, ps.stop); });
  decode_part_alone(ps.parts[0], sink, ps.stop);
  ps.tasks.wait();
  for (const Part& p : ps.parts)
    if (p.error) return err(*p.error);
  if (ps.stop.load()) return BandDecode::Stopped;
  return BandDecode::Done;
}

CodecResult<Info> info_jpeg(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return err(CodecError::io(std::strerror(errno)));
  auto d = std::make_unique<Decompress>();
  auto out = std::make_unique<Info>();
  Info& info = *out;
  if (setjmp(d->e.jump)) return err(jpeg_error(d->e));
  jpeg_stdio_src(&d->c, f.get());
  save_markers(d->c);
  jpeg_read_header(&d->c, TRUE);
  info.width = d->c.image_width;
  info.height = d->c.image_height;
  info.exif = exif_of(d->c);
  info.icc = icc_of(d->c);
  return std::move(info);
}

}  // namespace quenlory::still
