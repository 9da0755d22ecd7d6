// The byte of a linear value is the number of byte starts at or below it:
// the starts are found once by bisection over the ordered float bits, and
// a table over the top 16 bits of the float holds the byte at the start of
// each bucket and the starts inside it.
#include "ai/display_bytes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <array>
#include <bit>
#include <cmath>

#include "codecs/big_buffer.h"
#include "codecs/linear_image.h"

namespace quenlory::ai::display {

namespace {

// The byte as to_srgb_u8 computes it.
uint8_t exact_byte(float v) {
  const float e = colour::srgb_encode(v);
  if (!(e > 0.0f)) return 0;
  const float s = std::min(e, 1.0f) * 255.0f + 0.5f;
  return s >= 255.0f ? 255 : uint8_t(s);
}

constexpr uint32_t kOne = 0x3f800000u;  // the bits of 1.0f
constexpr uint32_t kBuckets = (kOne >> 16) + 1;
constexpr uint32_t kNone = 0xffffffffu;

struct Bucket {
  uint32_t first = kNone, second = kNone;  // bits where the next bytes begin
  uint8_t base = 0;                        // the byte at the bucket's start
  bool exact = false;                      // more starts than two: computed
};

struct Table {
  std::array<Bucket, kBuckets> buckets;
  Table() {
    auto at = [](uint32_t bits) { return exact_byte(std::bit_cast<float>(bits)); };
    // starts[k]: the smallest bits in 0..1 whose byte is at least k.
    std::array<uint32_t, 256> starts{};
    for (uint32_t k = 1; k < 256; ++k) {
      uint32_t lo = 0, hi = kOne;  // at(lo) < k <= at(hi)
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (at(mid) >= k ? hi : lo) = mid;
      }
      starts[k] = hi;
    }
    for (uint32_t b = 0; b < kBuckets; ++b) {
      Bucket& bucket = buckets[b];
      const uint32_t begin = b << 16, end = begin + 0x10000u;
      bucket.base = at(begin);
      int inside = 0;
      for (uint32_t k = 1; k < 256; ++k) {
        if (starts[k] <= begin || starts[k] >= end) continue;
        ++inside;
        (inside == 1 ? bucket.first : bucket.second) = starts[k];
      }
      bucket.exact = inside > 2;
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

uint8_t lookup(const Table& t, float v) {
  if (!(v > 0.0f)) return 0;  // negative and NaN
  if (v >= 1.0f) return 255;
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  const Bucket& b = t.buckets[bits >> 16];
  if (b.exact) return exact_byte(v);
  return uint8_t(b.base + (bits >= b.first) + (bits >= b.second));
}

}  // namespace

uint8_t encode_byte(float linear) { return lookup(table(), linear); }

std::vector<float> unit_rgb(const LinearImage& picture) {
  const Table& t = table();
  const size_t n = size_t(picture.width) * picture.height;
  std::vector<float> out = big_zeroed(n * 3);
  const float* m = colour::kRec2020ToRec709;
  const bool filmic = picture.scene_referred;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* p = &picture.pixels[i * 4];
      const float rgb[3] = {m[0] * p[0] + m[1] * p[1] + m[2] * p[2],
                            m[3] * p[0] + m[4] * p[1] + m[5] * p[2],
                            m[6] * p[0] + m[7] * p[1] + m[8] * p[2]};
      for (int c = 0; c < 3; ++c) {
        const float v = filmic ? colour::filmic(rgb[c]) : rgb[c];
        out[i * 3 + c] = float(lookup(t, v)) / 255.0f;
      }
    }
  });
  return out;
}

}  // namespace quenlory::ai::display
