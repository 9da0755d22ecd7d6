// Layered Photoshop writer: header, ICC resource, layer records with their
// channel data, and the raw RGB composite. Sides above 30,000 pixels are
// written as a large document (version 2), whose lengths are 64-bit.
#include "codecs/psd_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

#include "codecs/export.h"
#include "codecs/mark.h"
#include "utf8.h"

namespace quenlory::psd_out {

namespace {

constexpr uint32_t kMaxPsdSide = 30000;

void be16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
void be32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 3; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
}
void be64(std::vector<uint8_t>& o, uint64_t v) {
  for (int i = 7; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
}
void text(std::vector<uint8_t>& o, const char* s) { o.insert(o.end(), s, s + std::strlen(s)); }
// A length of the large document's wider kind, or of 4 bytes.
void len(std::vector<uint8_t>& o, uint64_t v, bool large) {
  if (large)
    be64(o, v);
  else
    be32(o, uint32_t(v));
}

void sample(std::vector<uint8_t>& o, float v, int depth) {
  if (depth == 16)
    be16(o, exporter::sample_u16(v));
  else
    o.push_back(exporter::sample_u8(v));
}

const char* const kBlendKeys[] = {"norm", "mul ", "scrn", "over", "sLit", "hLit",
                                  "dark", "lite", "diff", "colr", "lum "};

std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const char32_t c = next_utf8(s, i);
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out.push_back(char16_t(0xD800 + (v >> 10)));
      out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::vector<uint8_t> extra_data(const PsdLayer& l) {
  std::vector<uint8_t> e;
  be32(e, 0);  // layer mask data
  be32(e, 0);  // blending ranges
  const std::u16string u = utf16(l.name);
  // Pascal name: one byte per character, printable ASCII kept, others "_".
  std::vector<uint8_t> pascal;
  size_t chars = 0;
  for (size_t i = 0; i < u.size() && chars < 255; ++i, ++chars) {
    char16_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size()) ++i;  // one character
    pascal.push_back(c >= 32 && c <= 126 ? uint8_t(c) : uint8_t('_'));
  }
  e.push_back(uint8_t(pascal.size()));
  e.insert(e.end(), pascal.begin(), pascal.end());
  while ((pascal.size() + 1) % 4) {
    e.push_back(0);
    pascal.push_back(0);
  }
  const size_t units = std::min<size_t>(u.size(), 255);
  std::vector<uint8_t> luni;
  be32(luni, uint32_t(units));
  for (size_t i = 0; i < units; ++i) be16(luni, uint16_t(u[i]));
  while (luni.size() % 4) luni.push_back(0);
  text(e, "8BIMluni");
  be32(e, uint32_t(luni.size()));
  e.insert(e.end(), luni.begin(), luni.end());
  return e;
}

}  // namespace

namespace {

// Bytes gathered in memory and, with a file, handed to it in large pieces.
// Made layers and the composite are written on threads of their own while
// the caller makes the next layer.
struct Sink {
  FILE* file = nullptr;
  std::vector<uint8_t> buf;
  bool failed = false;
  const LayerPlanes* make = nullptr;  // layers' planes made as the writer reaches them
  uint64_t flushed = 0;               // bytes handed to the file so far
  std::future<bool> layer;            // the last made layer's write
  std::future<bool> tail;             // the composite's write at its offset

  void flush_if_full() {
    if (file && buf.size() >= (1u << 20)) flush();
  }
  void flush() {
    wait_layer();
    if (!file || buf.empty()) return;
    if (std::fwrite(buf.data(), 1, buf.size(), file) != buf.size()) failed = true;
    flushed += buf.size();
    buf.clear();
  }
  // Bytes made beforehand: written straight through with a file.
  void put(std::span<const uint8_t> bytes) {
    if (!file) {
      buf.insert(buf.end(), bytes.begin(), bytes.end());
      return;
    }
    flush();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) failed = true;
    flushed += bytes.size();
  }
  // A made layer's channels (each a raw compression mark and its plane),
  // written after what came before while the caller goes on.
  void put_layer(PlaneBytes planes, size_t plane) {
    flush();
    flushed += planes.size() + 4 * 2;
    layer = std::async(std::launch::async, [this, planes = std::move(planes), plane] {
      const uint8_t raw[2] = {0, 0};
      bool ok = true;
      for (size_t c = 0; c < 4 && ok; ++c)
        ok = std::fwrite(raw, 1, 2, file) == 2 &&
             std::fwrite(planes.data() + c * plane, 1, plane, file) == plane;
      return ok && start_writeback();
    });
  }
  void wait_layer() {
    if (layer.valid() && !layer.get()) failed = true;
  }
  // The composite's bytes at their place in the file, written beside the layers.
  void put_tail(std::span<const uint8_t> bytes, uint64_t offset) {
    tail = std::async(std::launch::async, [this, bytes, offset] {
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(::fileno(file), bytes.data() + done, bytes.size() - done,
                                   off_t(offset + done));
        if (n <= 0) return false;
        done += size_t(n);
      }
      return true;
    });
  }
  void wait_tail() {
    if (tail.valid() && !tail.get()) failed = true;
  }
  // Lets the disk start on what was written so far while the caller makes
  // the next layer, so that little is left for the final sync.
  bool start_writeback() {
    if (std::fflush(file) != 0) return false;
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return true;
  }
};

using Kept = std::vector<const PsdLayer*>;

// The layer count and records; the channel data follows them.
std::vector<uint8_t> layer_records(const Kept& layers, int depth, bool large) {
  std::vector<uint8_t> o;
  be16(o, uint16_t(layers.size()));
  const uint64_t bps = depth == 16 ? 2 : 1;
  for (const PsdLayer* l : layers) {
    be32(o, uint32_t(l->y));
    be32(o, uint32_t(l->x));
    be32(o, uint32_t(l->y + int64_t(l->height)));
    be32(o, uint32_t(l->x + int64_t(l->width)));
    be16(o, 4);
    const uint64_t channel = bps * l->width * l->height + 2;
    for (int16_t id : {-1, 0, 1, 2}) {
      be16(o, uint16_t(id));
      len(o, channel, large);
    }
    text(o, "8BIM");
    text(o, kBlendKeys[l->blend < 11 ? l->blend : 0]);
    const float op = std::clamp(std::isnan(l->opacity) ? 0.0f : l->opacity, 0.0f, 100.0f);
    o.push_back(uint8_t(std::min(std::round(op / 100.0f * 255.0f), 255.0f)));
    o.push_back(0);
    o.push_back(l->visible ? 8 : 10);
    o.push_back(0);
    const std::vector<uint8_t> extra = extra_data(*l);
    be32(o, uint32_t(extra.size()));
    o.insert(o.end(), extra.begin(), extra.end());
  }
  return o;
}

// Records, channel data and padding: the size first, then the bytes.
uint64_t layer_info_size(const std::vector<uint8_t>& records, const Kept& layers, int depth) {
  uint64_t t = records.size();
  for (const PsdLayer* l : layers) t += 4 * (2 + uint64_t(depth / 8) * l->width * l->height);
  return (t + 3) / 4 * 4;
}

void put_layer_info(Sink& out, const std::vector<uint8_t>& records, const Kept& layers, int depth) {
  out.buf.insert(out.buf.end(), records.begin(), records.end());
  uint64_t t = records.size();
  for (size_t k = 0; k < layers.size(); ++k) {
    const PsdLayer* l = layers[k];
    const size_t n = size_t(l->width) * l->height;
    PlaneBytes made;
    std::span<const uint8_t> planes = l->planes;
    if (out.make) {
      made = (*out.make)(k);
      planes = made;
      if (made.size() != 4 * n * size_t(depth / 8)) {
        out.failed = true;
        return;
      }
    }
    const size_t plane = n * size_t(depth / 8);
    if (!made.empty() && out.file) {
      out.put_layer(std::move(made), plane);
      t += 4 * (2 + plane);
      continue;
    }
    if (!planes.empty()) {
      for (size_t c = 0; c < 4; ++c) {
        be16(out.buf, 0);
        out.put(planes.subspan(c * plane, plane));
        t += 2 + plane;
      }
      continue;
    }
    for (int c : {3, 0, 1, 2}) {
      be16(out.buf, 0);
      for (size_t i = 0; i < n; ++i) {
        sample(out.buf, l->pixels[i * 4 + size_t(c)], depth);
        if ((i & 0xFFFF) == 0) out.flush_if_full();
      }
      t += 2 + uint64_t(depth / 8) * n;
    }
  }
  for (; t % 4; ++t) out.buf.push_back(0);
}

Kept kept_layers(const std::vector<PsdLayer>& layers, int depth) {
  Kept kept;
  for (const PsdLayer& l : layers) {
    const size_t n = size_t(l.width) * l.height;
    if (l.planes.empty() ? l.pixels.size() >= n * 4 : l.planes.size() == n * 4 * size_t(depth / 8))
      kept.push_back(&l);
  }
  return kept;
}

// An image resource with an empty name, its data padded to an even length.
void resource(std::vector<uint8_t>& o, uint16_t id, std::span<const uint8_t> data) {
  const uint32_t size = uint32_t(data.size());
  text(o, "8BIM");
  be16(o, id);
  be16(o, 0);
  be32(o, size);
  o.insert(o.end(), data.begin(), data.end());
  if (size & 1) o.push_back(0);
}

// The composite as RGBA floats, or as planes made with `store_sample`.
struct Composite {
  std::span<const float> rgba;
  std::span<const uint8_t> planes;
};

void put_document(Sink& out, Composite composite, uint32_t width, uint32_t height, uint8_t bits,
                  const std::optional<std::vector<uint8_t>>& icc,
                  const std::vector<PsdLayer>& layers, std::string_view xmp) {
  const int depth = bits == 16 ? 16 : 8;
  // Version 1 allows 30,000 px a side and 32-bit section lengths; beyond
  // either, the large document format.
  uint64_t layer_bound = 64;
  for (const PsdLayer& l : layers)
    layer_bound += 4 * (uint64_t(depth / 8) * l.width * l.height + 2) + 1024;
  const bool large = std::max(width, height) > kMaxPsdSide || layer_bound >= (uint64_t(1) << 32);
  std::vector<uint8_t>& o = out.buf;
  text(o, "8BPS");
  be16(o, large ? 2 : 1);
  o.insert(o.end(), 6, 0);
  be16(o, 3);
  be32(o, height);
  be32(o, width);
  be16(o, uint16_t(depth));
  be16(o, 3);
  be32(o, 0);  // colour mode data
  std::vector<uint8_t> resources;
  if (icc && !icc->empty()) resource(resources, 0x040F, *icc);
  if (!xmp.empty())
    resource(resources, 0x0424,
             std::span(reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()));
  be32(o, uint32_t(resources.size()));
  o.insert(o.end(), resources.begin(), resources.end());
  Kept kept;
  if (out.make)
    for (const PsdLayer& l : layers) kept.push_back(&l);
  else
    kept = kept_layers(layers, depth);
  const size_t n = size_t(width) * height;
  const std::span<const uint8_t> planes =
      composite.planes.first(std::min(composite.planes.size(), 3 * n * (depth / 8)));
  // Made layers take a while: the composite, known already, goes to its
  // place at the end of the file meanwhile.
  const auto tail_after = [&](uint64_t section) {
    if (out.make && out.file && !planes.empty())
      out.put_tail(planes, out.flushed + o.size() + section + 2);
  };
  if (kept.empty()) {
    len(o, 0, large);
  } else {
    const std::vector<uint8_t> records = layer_records(kept, depth, large);
    const uint64_t t = layer_info_size(records, kept, depth);
    const uint64_t w = large ? 8 : 4;  // width of the section's own lengths
    if (depth == 8) {
      len(o, t + w + 4, large);
      tail_after(t + w + 4);
      len(o, t, large);
      put_layer_info(out, records, kept, depth);
      if (out.failed) return;
      be32(out.buf, 0);
    } else {
      len(o, t + w + 4 + 8 + w, large);
      tail_after(t + w + 4 + 8 + w);
      len(o, 0, large);
      be32(o, 0);
      text(o, "8BIMLr16");
      len(o, t, large);
      put_layer_info(out, records, kept, depth);
      if (out.failed) return;
    }
  }
  be16(out.buf, 0);  // raw image data
  if (out.tail.valid()) {
    out.flush();
    out.wait_tail();
    return;
  }
  if (!planes.empty()) {
    out.put(planes);
  } else {
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < n; ++i) {
        sample(out.buf, composite.rgba[i * 4 + size_t(c)], depth);
        if ((i & 0xFFFF) == 0) out.flush_if_full();
      }
  }
  out.flush();
}

}  // namespace

std::vector<uint8_t> layer_info(const std::vector<PsdLayer>& layers, int depth, bool large) {
  Sink out;
  Kept all;
  for (const PsdLayer& l : layers) all.push_back(&l);
  put_layer_info(out, layer_records(all, depth, large), all, depth);
  return std::move(out.buf);
}

std::vector<uint8_t> psd_bytes(std::span<const float> rgba, uint32_t width, uint32_t height,
                               uint8_t bits, const std::optional<std::vector<uint8_t>>& icc,
                               const std::vector<PsdLayer>& layers, std::string_view xmp) {
  Sink out;
  put_document(out, {rgba, {}}, width, height, bits, icc, layers, xmp);
  return std::move(out.buf);
}

CodecResult<void> write_psd(FILE* out, std::span<const float> rgba, uint32_t width, uint32_t height,
                            uint8_t bits, const std::optional<std::vector<uint8_t>>& icc,
                            const std::vector<PsdLayer>& layers, std::string_view xmp) {
  Sink sink;
  sink.file = out;
  put_document(sink, {rgba, {}}, width, height, bits, icc, layers, xmp);
  if (sink.failed) return err(CodecError::io("cannot write the Photoshop file"));
  return {};
}

CodecResult<void> write_psd_planes(FILE* out, std::span<const uint8_t> planes, uint32_t width,
                                   uint32_t height, uint8_t bits,
                                   const std::optional<std::vector<uint8_t>>& icc,
                                   const std::vector<PsdLayer>& layers, std::string_view xmp,
                                   const LayerPlanes* make) {
  if (planes.size() < size_t(width) * height * 3 * (bits == 16 ? 2 : 1))
    return err(CodecError::unsupported("invalid image dimensions"));
  Sink sink;
  sink.file = out;
  sink.make = make;
  put_document(sink, {{}, planes}, width, height, bits, icc, layers, xmp);
  if (sink.failed) return err(CodecError::io("cannot write the Photoshop file"));
  return {};
}

std::vector<PsdLayer> fit_layers(uint32_t width, uint32_t height, const ExportOptions& options,
                                 std::vector<PsdLayer> layers) {
  uint32_t pw = width, ph = height;
  int32_t ox = 0, oy = 0;
  if (options.border) {
    const mark::FramedSize f = mark::framed_fit(width, height, *options.border, options.max_edge);
    pw = f.picture_width;
    ph = f.picture_height;
    ox = f.canvas_width > pw ? int32_t((f.canvas_width - pw) / 2) : 0;
    oy = f.canvas_height > ph ? int32_t((f.canvas_height - ph) / 2) : 0;
  } else if (options.max_edge && *options.max_edge > 0 &&
             *options.max_edge < std::max(width, height)) {
    const double s = double(*options.max_edge) / std::max(width, height);
    pw = std::max<uint32_t>(uint32_t(std::round(s * width)), 1);
    ph = std::max<uint32_t>(uint32_t(std::round(s * height)), 1);
  }
  ExportOptions quiet = options;
  quiet.watermark = false;
  std::vector<PsdLayer> out;
  for (PsdLayer& l : layers) {
    if (l.pixels.size() < size_t(l.width) * l.height * 4) continue;
    if (l.width != pw || l.height != ph) {
      l.pixels = exporter::resize_lanczos3(l.pixels, l.width, l.height, pw, ph);
      l.width = pw;
      l.height = ph;
    }
    if (options.sharpen_for_screen) l.pixels = exporter::sharpen_screen(pw, ph, l.pixels);
    mark::draw_marks(l.pixels, pw, ph, out.empty() ? options : quiet);
    for (size_t i = 3; i < l.pixels.size(); i += 4)
      l.pixels[i] = std::clamp(l.pixels[i], 0.0f, 1.0f);
    l.x = ox;
    l.y = oy;
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace quenlory::psd_out
