// Exif block of exported files: IFD0 (description, camera, software, author,
// copyright) and the Exif IFD (exposure, capture time, lens, colour space).
#include "codecs/exif_out.h"

#include <cmath>
#include <cstdio>

#include "tiff_ifd.h"
#include "utf8.h"

namespace quenlory::exif_out {

using namespace tiff_ifd;

namespace {

std::string trim(const std::string& s) { return std::string(trim_space(s)); }

// Converting a double outside the target's range is undefined in C++, so the limits are tested
// first. Negative values and NaN give 0.
uint32_t sat_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return uint32_t(v);
}

Entry rational(uint16_t tag, double num, double den) {
  return rationals(tag, Rational, {sat_u32(std::round(num)), sat_u32(std::round(den))});
}

// Tenths, as max(round(10 v), 0) / 10.
Entry tenths(uint16_t tag, double v) {
  // An aperture of 2.8 becomes 28/10.
  return rational(tag, std::max(std::round(10 * v), 0.0), 10);
}

}  // namespace

// The inverse of parse_exif_datetime() for whole seconds; milliseconds are dropped.
std::string exif_time(int64_t ms) {
  int64_t days = ms / 86400000;
  int64_t rem = ms % 86400000;
  // Division truncates towards zero, so times before 1970 need a borrow: -1000 ms becomes day -1
  // with 86399000 ms left, which is 1969:12:31 23:59:59.
  if (rem < 0) {
    rem += 86400000;
    --days;
  }
  // civil from days, eras of 146097 days from 0000-03-01
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence January 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next calendar year.
  const int64_t y = yoe + era * 400 + (m <= 2);
  const int64_t secs = rem / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld:%02lld:%02lld %02lld:%02lld:%02lld", (long long)y,
                (long long)m, (long long)d, (long long)(secs / 3600), (long long)(secs / 60 % 60),
                (long long)(secs % 60));
  return buf;
}

// Collects both entry lists first, because the Exif IFD's offset depends on the size of IFD0.
// Entries are pushed in ascending tag order, and a new one has to keep to it.
std::vector<uint8_t> exif_block(const Photo& p, bool uncalibrated) {
  std::vector<Entry> exif;
  if (p.shutter && *p.shutter > 0) {
    // Short times are written as 1/N, so 0.004 becomes 1/250; from one second on they are in
    // tenths, so 2.5 becomes 25/10.
    if (*p.shutter < 1)
      exif.push_back(rational(33434, 1, std::round(1.0 / *p.shutter)));
    else
      exif.push_back(rational(33434, std::round(10 * *p.shutter), 10));
  }
  if (p.aperture) exif.push_back(tenths(33437, *p.aperture));
  if (p.iso) {
    const double iso = std::round(*p.iso);
    // The comparisons are nested so that NaN ends up as 0 before the conversion to 16 bits.
    exif.push_back(shorts(34855, {uint16_t(iso > 0 ? (iso < 65535 ? iso : 65535) : 0)}));
  }
  if (p.taken_at) exif.push_back(ascii(36867, exif_time(*p.taken_at)));
  if (p.focal) exif.push_back(tenths(37386, *p.focal));
  exif.push_back(shorts(40961, {uint16_t(uncalibrated ? 65535 : 1)}));
  if (auto lens = trim(p.lens); !lens.empty()) exif.push_back(ascii(42036, lens));

  std::vector<Entry> ifd0;
  std::string description = trim(p.caption);
  // The title stands in only when the caption is blank.
  if (description.empty()) description = trim(p.title);
  if (!description.empty()) ifd0.push_back(ascii(270, description));
  if (auto model = trim(p.camera); !model.empty()) ifd0.push_back(ascii(272, model));
  ifd0.push_back(shorts(274, {1}));
  ifd0.push_back(ascii(305, "Quenlory Vesmire"));
  if (auto artist = trim(p.creator); !artist.empty()) ifd0.push_back(ascii(315, artist));
  if (auto copy = trim(p.copyright); !copy.empty()) ifd0.push_back(ascii(33432, copy));
  const uint32_t k = uint32_t(ifd0.size());
  const uint32_t d0 = value_area(ifd0);
  // 26 is the 8-byte header, the 2-byte count, this pointer's own 12 bytes and the 4-byte next
  // offset. `k` and `d0` are taken before the push, since the pointer fits inside its entry. With
  // k = 3 and d0 = 40 the Exif IFD starts at 26 + 36 + 40 = 102.
  ifd0.push_back(longs(34665, {26 + 12 * k + d0}));

  std::vector<uint8_t> out = {0x49, 0x49, 0x2A, 0x00};
  put32(out, 8);
  append(out, ifd0);
  append(out, exif);
  return out;
}

}  // namespace quenlory::exif_out
