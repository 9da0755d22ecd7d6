// The import's file helpers: kind by extension, the natural-sort name key,
// the UTC day of a capture time and the quick content hash.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catalog/import.h"
#include "text_util.h"

namespace quenlory {

// Derives from a file's name, capture time and leading bytes the values that the import stores
// with a photo. The functions do not call one another and share no mutable state; probing uses the
// kind lookup and the hash from parallel tasks. What cannot be determined comes back as an empty
// value or an error. Extensions are expected without the dot and match in any ASCII case.
std::optional<PhotoKind> kind_for_ext(std::string_view ext) {
  static constexpr std::string_view kRaw[] = {"arw", "cr2", "cr3", "nef", "nrw", "dng", "raf",
                                              "orf", "rw2", "pef", "srw", "iiq", "3fr"};
  static constexpr std::string_view kImage[] = {"jpg",  "jpeg", "png",  "tif", "tiff", "webp",
                                                "avif", "heic", "heif", "jxl", "psd",  "psb"};
  static constexpr std::string_view kVideo[] = {"mp4", "mov", "m4v"};
  const auto low = text::ascii_lower(ext);
  for (auto e : kRaw) {
    if (low == e) return PhotoKind::Raw;
  }
  for (auto e : kImage) {
    if (low == e) return PhotoKind::Image;
  }
  for (auto e : kVideo) {
    if (low == e) return PhotoKind::Video;
  }
  return std::nullopt;
}

// Pads each run of digits to 12 places so that plain string order follows the numbers: IMG_9
// becomes img_000000000009 and sorts before img_000000000010.
std::string name_key(std::string_view name) {
  const auto low = text::to_lower(name);
  std::string out;
  out.reserve(low.size() + 16);
  for (size_t i = 0; i < low.size();) {
    if (low[i] < '0' || low[i] > '9') {
      out += low[i++];
      continue;
    }
    size_t end = i;
    while (end < low.size() && low[end] >= '0' && low[end] <= '9') ++end;
    // Drops leading zeros but keeps the last digit, so 007 and 7 give the same key and 000 still
    // counts as 0.
    size_t first = i;
    while (first + 1 < end && low[first] == '0') ++first;
    const size_t len = end - first;
    // A run of more than 12 digits stays whole, without padding or cutting.
    if (len < 12) out.append(12 - len, '0');
    out.append(low, first, len);
    i = end;
  }
  return out;
}

std::optional<std::string> day_of(std::int64_t ms) {
  // Plain division rounds toward zero, which is wrong before 1970: -1 ms must become second -1 and
  // day -1, that is 1969-12-31, not day 0.
  auto floor_div = [](std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
  };
  const std::int64_t days = floor_div(floor_div(ms, 1000), 86400);
  // Days to civil date (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they add one.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (y < -262143 || y > 262142) return std::nullopt;
  char buf[64];
  if (y >= 0 && y <= 9999) {
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d));
  } else {
    // Other years carry a sign: 12000 is written +12000 and -5 is written -0005.
    std::snprintf(buf, sizeof buf, "%+05lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d));
  }
  return std::string(buf);
}

// Covers the size and at most the first 65536 bytes, and returns half of the SHA-256 digest as 32
// hex digits. Files of equal size that differ only further on get the same hash.
Result<std::string, std::string> fast_hash(const std::filesystem::path& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(std::string(std::strerror(errno)));
  unsigned char buf[65536];
  size_t got = 0;
  // read may deliver less than asked, so it repeats until the buffer is full or the file ends.
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return err(std::string(std::strerror(e)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  unsigned char le[8];
  // Shifting fixes the byte order on every machine: size 258 gives the bytes 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(size >> (8 * i));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, le, 8) == 1 && EVP_DigestUpdate(ctx, buf, got) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return err(std::string("SHA-256 failed"));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace quenlory
