// Look recommendation: ten statistics of a small 8-bit preview in OKLab, and
// the built-in looks that suit them best, a few per preset group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenlory::preset_fit {

struct PhotoStats {
  float median_l = 0;
  float spread_l = 0;
  float mean_chroma = 0;
  float mean_b = 0;
  float skin = 0;
  float sky = 0;
  float foliage = 0;
  float bright_b = 0;
  float clipped = 0;
  float dark = 0;
};

// RGBA rows from the top; none when a side is 0 or the bytes are too few.
std::optional<PhotoStats> measure(std::span<const uint8_t> rgba, uint32_t width, uint32_t height);

struct Scored {
  std::string id;
  float score = 0;
};
// Every look of the table with its score, in table order.
std::vector<Scored> scores(const PhotoStats& s, bool face_found);
// Built-in preset ids, best first, at most `count`, at most two and then
// three of one group.
std::vector<std::string> recommend(const PhotoStats& s, bool face_found, size_t count);

}  // namespace quenlory::preset_fit
