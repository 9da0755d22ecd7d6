// Gain-map JPEG writer: per-pixel gain, the quarter-size gain map, XMP/ISO/MPF
// segments, and rewriting such a file with a new XMP packet.
#include "codecs/gainmap.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "codecs/atomic_file.h"
#include "codecs/export.h"
#include "codecs/jpeg_xmp.h"
#include "export_raster.h"

namespace quenlory::gainmap {

namespace {

constexpr std::string_view kXmpSig = jpeg_xmp::kSignature;
// The explicit lengths here and in kMpfSig keep the closing zero byte, which a view made from the
// bare literal would lose.
constexpr std::string_view kIsoSig("urn:iso:std:iso:ts:21496:-1\0", 28);
constexpr std::string_view kMpfSig("MPF\0", 4);
constexpr std::string_view kPacketOpen =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
constexpr std::string_view kPacketClose = "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
constexpr std::string_view kHdrgmNs = "http://ns.adobe.com/hdr-gain-map/1.0/";

CodecError plain(std::string m) { return CodecError::unsupported(std::move(m)); }

bool starts_with(std::span<const uint8_t> b, std::string_view s) {
  return b.size() >= s.size() && std::memcmp(b.data(), s.data(), s.size()) == 0;
}
bool is_jpeg(std::span<const uint8_t> b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8; }

// std::to_chars writes a decimal point whatever the locale, as the XMP attributes need, and
// without an exponent.
std::string float_text(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void be16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
void be32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 3; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
}
// Reads four bytes unchecked: callers make sure that at + 4 is within `b`. The same goes for rd16
// and two bytes.
uint32_t rd32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
uint16_t rd16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

float srgb_to_linear(float c) {
  c = c > 0 ? c : 0;  // NaN -> 0
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

// Gain in stops divided by 8, from luminance: `sdr` is decoded from sRGB, `hdr` is taken as linear
// already. SDR 1.0 against HDR 4.0 gives log2(4.015625 / 1.015625), about 1.98, stored as 0.248.
// Pixels beyond the shorter input stay zero.
std::vector<float> gain_image(std::span<const float> sdr, std::span<const float> hdr) {
  std::vector<float> out(sdr.size(), 0.0f);
  const size_t n = std::min(sdr.size(), hdr.size()) / 4;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* s = &sdr[i * 4];
      const float* h = &hdr[i * 4];
      float ys = 0.2126f * srgb_to_linear(s[0]) + 0.7152f * srgb_to_linear(s[1]) +
                 0.0722f * srgb_to_linear(s[2]);
      ys = ys > 0 ? ys : 0;
      float yh = 0.2126f * h[0] + 0.7152f * h[1] + 0.0722f * h[2];
      yh = yh > 0 ? std::min(yh, 4.0f) : 0;  // NaN -> 0
      // The offset keeps black finite and must equal the one export_gain_map_jpeg puts in the
      // metadata. Where HDR is darker than SDR the gain is 0, which matches the gain_min of 0
      // written there.
      const float g = std::max(std::log2((yh + 0.015625f) / (ys + 0.015625f)), 0.0f);
      out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = g / 8;
      out[i * 4 + 3] = 1;
    }
  });
  return out;
}

// Builds a whole marker segment. Its length field counts itself, the signature and the payload,
// but not the two marker bytes, so the result is len + 2 bytes long. The field has 16 bits, hence
// the limit.
CodecResult<std::vector<uint8_t>> segment(uint8_t marker, std::string_view signature,
                                          std::span<const uint8_t> payload) {
  const size_t len = 2 + signature.size() + payload.size();
  if (len >= 65536) return err(plain("JPEG metadata segment too large"));
  std::vector<uint8_t> o = {0xFF, marker};
  be16(o, uint32_t(len));
  o.insert(o.end(), signature.begin(), signature.end());
  o.insert(o.end(), payload.begin(), payload.end());
  return o;
}

// Lists the header segments after the start marker and stops at the scan, at a byte that is no
// marker or at a length that runs past the end; what was found so far is returned. Offsets point
// at the 0xFF byte. Payloads are views into `b`, which must outlive them. A segment at 2 with
// length 16 has 14 payload bytes from 6, and the next starts at 20.
std::vector<Segment> jpeg_segments(std::span<const uint8_t> b) {
  std::vector<Segment> out;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF || b[at + 1] == 0xDA) break;
    const size_t len = rd16(b, at + 2);
    // The length includes its own two bytes; a smaller one would make len - 2 wrap.
    if (len < 2 || at + 2 + len > b.size()) break;
    out.push_back({at, b[at + 1], b.subspan(at + 4, len - 2)});
    at += 2 + len;
  }
  return out;
}

// Big-endian TIFF structure of a fixed 82 bytes: 8 of header, 2 of entry count, three 12-byte
// entries, 4 for the next directory and two 16-byte picture records. `p` and `g` are the picture
// lengths; `offset` counts from the first 'M'. assemble relies on the size of 82.
std::vector<uint8_t> mpf_payload(uint32_t p, uint32_t g, uint32_t offset) {
  std::vector<uint8_t> o = {'M', 'M', 0, 42};
  be32(o, 8);
  be16(o, 3);
  be16(o, 0xB000), be16(o, 7), be32(o, 4), o.insert(o.end(), {'0', '1', '0', '0'});
  be16(o, 0xB001), be16(o, 4), be32(o, 1), be32(o, 2);
  // The 32 bytes of picture records begin at 8 + 2 + 36 + 4 = 50.
  be16(o, 0xB002), be16(o, 7), be32(o, 32), be32(o, 50);
  be32(o, 0);
  be32(o, 0x00030000), be32(o, p), be32(o, 0), be16(o, 0), be16(o, 0);
  be32(o, 0), be32(o, g), be32(o, offset), be16(o, 0), be16(o, 0);
  return o;
}

// Each number is a signed numerator over a million, so 0.015625 becomes 15625 / 1000000. The order
// is fixed by position, and the values repeat those that join_gain_map writes as XMP text; change
// both together.
std::vector<uint8_t> iso_metadata(const GainMapMeta& m) {
  std::vector<uint8_t> o = {0, 0, 0, 0, 0x40};
  auto frac = [&](double v) {
    be32(o, uint32_t(int32_t(std::round(v * 1000000.0))));
    be32(o, 1000000);
  };
  frac(0);
  frac(m.capacity_max);
  frac(m.gain_min);
  frac(m.gain_max);
  frac(1);
  frac(m.offset);
  frac(m.offset);
  return o;
}

// Puts the file together as leading JFIF and Exif segments, XMP, ISO, MPF, the rest of the primary
// and then the gain map. `gain_map` must be final, because its length goes into the XMP and the
// MPF. A packet without a closing RDF tag is replaced by a new one.
CodecResult<std::vector<uint8_t>> assemble(std::span<const uint8_t> primary,
                                           std::span<const uint8_t> gain_map,
                                           std::optional<std::string_view> packet) {
  if (!is_jpeg(primary)) return err(plain("not a JPEG"));
  // The new segments go behind the unbroken run of APP0 and Exif segments at the start, or
  // straight after the start marker if there is none.
  size_t insert = 2;
  for (const Segment& s : jpeg_segments(primary)) {
    const bool exif = s.marker == 0xE1 && s.payload.size() >= 5 &&
                      std::memcmp(s.payload.data(), "Exif\0", 5) == 0;
    if (s.marker != 0xE0 && !exif) break;
    insert = s.offset + 4 + s.payload.size();
  }
  const std::string description =
      "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"" + std::string(kHdrgmNs) +
      "\" xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
      "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" hdrgm:Version=\"1.0\">"
      "<Container:Directory><rdf:Seq>"
      "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"Primary\" "
      "Item:Mime=\"image/jpeg\"/></rdf:li>"
      "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"GainMap\" "
      "Item:Mime=\"image/jpeg\" Item:Length=\"" +
      std::to_string(gain_map.size()) +
      "\"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description>";
  std::string xmp;
  constexpr std::string_view close = "</rdf:RDF>";
  if (packet && packet->find(close) != std::string_view::npos) {
    // Once, into the packet's own RDF: its last closing tag.
    const size_t at = packet->rfind(close);
    xmp = std::string(packet->substr(0, at)) + description + "\n" + std::string(packet->substr(at));
  } else {
    xmp = std::string(kPacketOpen) + description + std::string(kPacketClose);
  }
  auto app1 = segment(0xE1, kXmpSig, bytes_of(xmp));
  if (!app1) return err(std::move(app1).error());
  // The primary carries only four zero bytes behind the ISO signature; the numbers themselves sit
  // in the gain map's own segment.
  const uint8_t zeros[4] = {0, 0, 0, 0};
  auto iso = segment(0xE2, kIsoSig, zeros);
  if (!iso) return err(std::move(iso).error());
  const size_t rest = primary.size() - insert;
  // Final length of the primary. The 90 is the MPF segment still to be built: 2 marker bytes, 2
  // length bytes, 4 of signature and 82 of payload. Its size has to be known beforehand because
  // the payload contains this very length.
  const uint64_t p = uint64_t(insert) + app1->size() + iso->size() + 90 + rest;
  // MPF lengths and offsets are 32-bit, so they are checked before the casts below can cut them.
  if (p > UINT32_MAX || gain_map.size() > UINT32_MAX || rest + 82 > UINT32_MAX)
    return err(plain("gain map JPEG over 4 GB"));
  // From the first 'M' to the gain map lie the 82 payload bytes and the rest of the primary.
  auto mpf = segment(0xE2, kMpfSig,
                     mpf_payload(uint32_t(p), uint32_t(gain_map.size()), uint32_t(rest + 82)));
  if (!mpf) return err(std::move(mpf).error());
  std::vector<uint8_t> out;
  out.reserve(p + gain_map.size());
  out.insert(out.end(), primary.begin(), primary.begin() + insert);
  out.insert(out.end(), app1->begin(), app1->end());
  out.insert(out.end(), iso->begin(), iso->end());
  out.insert(out.end(), mpf->begin(), mpf->end());
  out.insert(out.end(), primary.begin() + insert, primary.end());
  out.insert(out.end(), gain_map.begin(), gain_map.end());
  return out;
}

// Gives the gain map its own XMP and ISO segments with the same metadata, then hands it to
// assemble. This has to come first, since assemble records the gain map's full length.
CodecResult<std::vector<uint8_t>> join_gain_map(std::span<const uint8_t> primary,
                                                std::span<const uint8_t> gain_map,
                                                const GainMapMeta& meta) {
  if (!is_jpeg(gain_map)) return err(plain("gain map is not a JPEG"));
  const std::string packet =
      std::string(kPacketOpen) + "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"" +
      std::string(kHdrgmNs) + "\" hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\"" +
      float_text(meta.gain_min) + "\" hdrgm:GainMapMax=\"" + float_text(meta.gain_max) +
      "\" hdrgm:Gamma=\"1.0\" hdrgm:OffsetSDR=\"" + float_text(meta.offset) +
      "\" hdrgm:OffsetHDR=\"" + float_text(meta.offset) +
      "\" hdrgm:HDRCapacityMin=\"0.0\" hdrgm:HDRCapacityMax=\"" + float_text(meta.capacity_max) +
      "\" hdrgm:BaseRenditionIsHDR=\"False\"/>" + std::string(kPacketClose);
  auto app1 = segment(0xE1, kXmpSig, bytes_of(packet));
  if (!app1) return err(std::move(app1).error());
  auto app2 = segment(0xE2, kIsoSig, iso_metadata(meta));
  if (!app2) return err(std::move(app2).error());
  std::vector<uint8_t> gm = {0xFF, 0xD8};
  gm.insert(gm.end(), app1->begin(), app1->end());
  gm.insert(gm.end(), app2->begin(), app2->end());
  // Skips the gain map's own start marker, already written at the top of `gm`.
  gm.insert(gm.end(), gain_map.begin() + 2, gain_map.end());
  return assemble(primary, gm, std::nullopt);
}

// Finds both pictures through the first MPF segment. Only the big-endian form that mpf_payload
// writes is read; a bad directory or range gives nullopt. Positions come from the file, so each is
// checked against the size before use.
std::optional<Split> split_gain_map(std::span<const uint8_t> b) {
  if (!is_jpeg(b)) return std::nullopt;
  for (const Segment& s : jpeg_segments(b)) {
    if (s.marker != 0xE2 || s.payload.size() <= 3 || !starts_with(s.payload, kMpfSig)) continue;
    const auto mp = s.payload.subspan(4);
    if (mp.size() <= 7 || mp[0] != 'M' || mp[1] != 'M') return std::nullopt;
    const size_t ifd = rd32(mp, 4);
    if (ifd + 2 > mp.size()) return std::nullopt;
    const size_t count = rd16(mp, ifd);
    std::optional<size_t> entries;
    for (size_t i = 0; i < count; ++i) {
      const size_t e = ifd + 2 + 12 * i;
      if (e + 12 > mp.size()) break;
      if (rd16(mp, e) == 0xB002) {
        entries = rd32(mp, e + 8);
        break;
      }
    }
    // 28 bytes reach through the second record's offset field: 16 for the first record, then 4 of
    // attributes, 4 of length and 4 of offset.
    if (!entries || *entries + 28 > mp.size()) return std::nullopt;
    const size_t primary = rd32(mp, *entries + 4);
    const size_t gm_len = rd32(mp, *entries + 16 + 4);
    // MPF offsets count from the 'M', 8 bytes into the segment: marker, length and signature come
    // before it.
    const size_t gm_at = s.offset + 8 + rd32(mp, *entries + 16 + 8);
    if (primary > b.size() || gm_at + gm_len > b.size() || gm_len < 2 || b[gm_at] != 0xFF ||
        b[gm_at + 1] != 0xD8)
      return std::nullopt;
    return Split{primary, gm_at, gm_len};
  }
  return std::nullopt;
}

// Strips the old XMP, ISO and MPF segments and lets assemble write new ones, because a packet of
// another size shifts the lengths and offsets. The gain map's bytes stay as they are. Gives
// nullopt if no gain map is found or the new packet does not fit a segment.
std::optional<std::vector<uint8_t>> embed_xmp(std::span<const uint8_t> bytes,
                                              std::string_view packet) {
  const auto split = split_gain_map(bytes);
  if (!split || split->primary_length < 2) return std::nullopt;
  const auto old = bytes.first(split->primary_length);
  std::vector<uint8_t> rebuilt = {0xFF, 0xD8};
  size_t end = 2;
  for (const Segment& s : jpeg_segments(old)) {
    // Moves on for dropped segments too, so the copy after the loop starts behind the last segment
    // and takes in the scan data unchanged.
    end = s.offset + 4 + s.payload.size();
    const bool xmp = s.marker == 0xE1 && s.payload.size() > 28 && starts_with(s.payload, kXmpSig);
    const bool iso = s.marker == 0xE2 && s.payload.size() > 27 && starts_with(s.payload, kIsoSig);
    const bool mpf = s.marker == 0xE2 && s.payload.size() > 3 && starts_with(s.payload, kMpfSig);
    if (xmp || iso || mpf) continue;
    rebuilt.insert(rebuilt.end(), old.begin() + s.offset, old.begin() + end);
  }
  rebuilt.insert(rebuilt.end(), old.begin() + end, old.end());
  auto out =
      assemble(rebuilt, bytes.subspan(split->gain_map_offset, split->gain_map_length), packet);
  if (!out) return std::nullopt;
  return std::move(*out);
}

// Encodes the SDR picture as the primary, then works out the gains, shrinks them to a grey JPEG
// and joins the two.
CodecResult<void> export_gain_map_jpeg(const std::string& path, uint32_t width, uint32_t height,
                                       std::span<const float> sdr, std::span<const float> hdr,
                                       const ExportOptions& opts) {
  const uint64_t need = uint64_t(width) * height * 4;
  if (sdr.size() < need || hdr.size() < need) return err(plain("invalid image dimensions"));
  // Surplus samples are cut off, so that later steps see exactly width * height pixels.
  sdr = sdr.first(need);
  hdr = hdr.first(need);
  uint32_t pw = width, ph = height;
  std::vector<float> prepared;
  std::span<const float> primary_px = sdr;
  // An empty result leaves the SDR input in use as it is.
  if (auto p = exporter::prepare(width, height, sdr, opts)) {
    pw = p->width, ph = p->height;
    prepared = std::move(p->pixels);
    primary_px = prepared;
  }
  const std::vector<uint8_t> rgb = exporter::to_u8_samples(primary_px, 3);
  // Frees the float copy before encoding. `primary_px` may point into it and must not be read
  // after this.
  prepared = {};
  exporter::Icc icc =
      opts.icc.empty() ? exporter::icc_profile(opts.space) : exporter::Icc(opts.icc);
  auto primary = exporter::jpeg_bytes(rgb.data(), 3, pw, ph, exporter::quality_in_use(opts.quality),
                                      icc, opts.exif);
  if (!primary) return err(std::move(primary).error());

  // The gains come from the unprepared pictures, since sdr and hdr match pixel for pixel only
  // there.
  std::vector<float> gains = gain_image(sdr, hdr);
  ExportOptions plain_opts;
  // Only the edge limit and the border carry over, as they are what the gains need to line up with
  // the primary. The border turns black, that is gain 0, so a viewer does not brighten it.
  plain_opts.max_edge = opts.max_edge;
  if (opts.border) {
    plain_opts.border = *opts.border;
    plain_opts.border->color = {0, 0, 0};
  }
  uint32_t gw = width, gh = height;
  if (auto p = exporter::prepare(width, height, gains, plain_opts)) {
    gw = p->width, gh = p->height;
    gains = std::move(p->pixels);
  }
  if (gw != pw || gh != ph) return err(plain("gain map size does not match the photo"));
  // One cell per 4x4 block, rounded up: a width of 4001 gives 1001 cells, the last one a single
  // pixel wide. `count` therefore holds the real number of pixels for the mean.
  const uint32_t cw = (gw + 3) / 4, ch = (gh + 3) / 4;
  std::vector<double> sum(size_t(cw) * ch, 0.0);
  std::vector<uint32_t> count(size_t(cw) * ch, 0);
  for (uint32_t y = 0; y < gh; ++y)
    for (uint32_t x = 0; x < gw; ++x) {
      const size_t c = size_t(y / 4) * cw + x / 4;
      // The factor 8 undoes the division in gain_image, so the cells hold stops.
      sum[c] += 8.0 * std::max(gains[(size_t(y) * gw + x) * 4], 0.0f);
      ++count[c];
    }
  float m = 0;
  std::vector<float> cell(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) {
    cell[i] = float(sum[i] / std::max<uint32_t>(count[i], 1));
    m = std::max(m, cell[i]);
  }
  // The largest cell becomes grey 255. The floor avoids dividing by zero when there is no gain at
  // all. With m = 2, a cell of 0.5 stop becomes 63.75, rounded to 64.
  m = std::max(m, 0.05f);
  std::vector<uint8_t> grey(cell.size());
  for (size_t i = 0; i < cell.size(); ++i)
    grey[i] = uint8_t(std::min(std::round(std::clamp(cell[i] / m, 0.0f, 1.0f) * 255.0f), 255.0f));
  auto gm = exporter::jpeg_bytes(grey.data(), 1, cw, ch, 88, std::nullopt, {});
  if (!gm) return err(std::move(gm).error());
  // The map was scaled by `m`, so the metadata must carry the same `m` for a reader to get the
  // stops back.
  auto file = join_gain_map(*primary, *gm, GainMapMeta{0, m, 0.015625f, m});
  if (!file) return err(std::move(file).error());
  return write_file_atomic(path, *file);
}

}  // namespace quenlory::gainmap
