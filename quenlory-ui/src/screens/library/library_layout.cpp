// Grid geometry, star zone, captions, row windowing, stack counts, titles,
// sort cycle and date entries of the library screen.
#include "ui/screens/library/library_layout.h"

#include <algorithm>
#include <cmath>

namespace quenlory {
namespace {

// Byte length of the UTF-8 sequence starting with `lead`; 0 for a byte that
// cannot start one.
size_t sequence_length(unsigned char lead) {
  // The high bits of the lead byte give the length: 0xE2 shifted right by 4 is 0xE, so three bytes
  // follow the pattern. A continuation byte (10xxxxxx) matches no case and gives 0.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequence_length(uint8_t(s[i]));
    // The length is checked against the end of the string before the loop below reads the
    // following bytes.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace
}  // namespace quenlory

namespace quenlory::library_grid {

Geometry geometry(float width, float bar, float card_size, size_t photos) {
  Geometry g;
  const float s = std::clamp(card_size, 80.0f, 320.0f);
  const float room = width - bar;
  // n cards need n * s + (n - 1) * kSpacing, so adding one kSpacing to the room lets a plain
  // division give n. At least one column remains, however narrow the window.
  g.columns = std::max(int(std::floor((room + kSpacing) / (s + kSpacing))), 1);
  // Room left over is shared among the columns, so cards usually end up wider than the requested
  // size. The floor of 1 keeps the width positive in a tiny window.
  g.card_w = std::max((room - float(g.columns - 1) * kSpacing) / float(g.columns), 1.0f);
  g.thumb_h = 0.66f * g.card_w;
  g.card_h = g.thumb_h + 26.0f;
  // Division rounded up: 10 photos in 4 columns give (10 + 3) / 4 = 3 rows, and no photos give 0.
  g.rows = (photos + size_t(g.columns) - 1) / size_t(g.columns);
  g.pitch = g.card_h + kSpacing;
  return g;
}

std::optional<uint8_t> star_click(float x, float y, float right, float bottom, uint8_t rating) {
  // Only the 68 by 22 point corner at the bottom right counts as the star zone; elsewhere nullopt
  // tells card to treat it as a normal click.
  if (!(x > right - 68.0f && y > bottom - 22.0f)) return std::nullopt;
  // Star cells are 11.5 points wide and start 66 left of the edge. With right = 200, x = 160 gives
  // 26 / 11.5 = 2.26, rounded up to star 3. The clamp takes in the margins at both ends: x = 133
  // gives star 1 and x = 199 gives star 5.
  const int star = std::clamp(int(std::ceil((x - (right - 66.0f)) / 11.5f)), 1, 5);
  // Clicking the star that equals the current rating returns 0 and so clears it.
  return uint8_t(star == rating ? 0 : star);
}

std::string caption(std::string_view name, float card_w) {
  // Allows about 6 points a character after 70 points are set aside beside the stars, with a
  // minimum of 4. A card 200 wide gets 130 / 6, cut to 21 characters.
  const size_t m = size_t(std::max(int((card_w - 70.0f) / 6.0f), 4));
  // Byte offsets where characters begin, so that the cut cannot split a UTF-8 sequence. A byte
  // that cannot start one counts as a character of its own, which also keeps the loop advancing.
  std::vector<size_t> starts;
  for (size_t i = 0; i < name.size(); i += std::max<size_t>(sequence_length(uint8_t(name[i])), 1))
    starts.push_back(i);
  if (starts.size() <= m) return std::string(name);
  // Keeps m - 1 characters and lets the ellipsis be the last one.
  return std::string(name.substr(0, starts[m - 1])) + "\xE2\x80\xA6";
}

RowRange visible_rows(double y0, double y1, double pitch, size_t rows) {
  if (pitch <= 0) return {};
  auto first = int64_t(std::floor(y0 / pitch));
  // The result is half-open and includes one spare row below. With pitch 100, y0 = 250 and y1 =
  // 650, first is 2 and last is 8.
  auto last = int64_t(std::ceil(y1 / pitch)) + 1;
  first = std::max<int64_t>(first, 0);
  const auto n = int64_t(rows);
  // When the window reaches past the end, it slides back and keeps its length where it can: the
  // window 2 to 8 over 7 rows becomes 1 to 7.
  if (last > n) {
    const int64_t length = std::max<int64_t>(last - first, 0);
    first = std::max<int64_t>(n - length, 0);
    last = n;
  }
  // A range lying wholly above the content leaves last below first; it becomes empty here, before
  // the conversion to unsigned.
  if (last < first) last = first;
  return {size_t(first), size_t(last)};
}

}  // namespace quenlory::library_grid

namespace quenlory::ext {

int64_t hidden_in_stacks(const std::vector<std::optional<int64_t>>& stacks,
                         const std::map<int64_t, int64_t>& sizes) {
  if (sizes.empty()) return 0;
  std::map<int64_t, int64_t> shown;
  // Photos outside a stack are skipped. The total is what the stacks hold beyond the rows shown: a
  // stack of 5 with one row adds 4.
  for (const auto& s : stacks)
    if (s) ++shown[*s];
  int64_t hidden = 0;
  for (const auto& [stack, n] : shown)
    if (auto it = sizes.find(stack); it != sizes.end())
      hidden += std::max<int64_t>(it->second - n, 0);
  return hidden;
}

}  // namespace quenlory::ext

namespace quenlory::library {

std::string scope_title(const LibraryScope& scope) {
  using K = LibraryScope::Kind;
  switch (scope.kind) {
    case K::All:
      return "All photos";
    case K::Recent:
      return "Recently added";
    case K::LastImport:
      return "Last import";
    case K::Favorites:
      return "Favorites";
    case K::Edited:
      return "Edited";
    case K::OnThisDay:
      return "On this day";
    case K::Trash:
      return "Trash";
    case K::Folder: {
      std::string_view path = scope.text;
      while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
      // Trailing slashes are already gone, so this takes the last path component: /a/b/ gives b. A
      // lone / leaves an empty name and falls back to the generic title.
      const size_t slash = path.rfind('/');
      const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
      if (name.empty() || name == "." || name == ".." || !valid_utf8(name)) return "Folder";
      return std::string(name);
    }
    case K::Album:
      return "Album";
    case K::Person:
      return "Person";
    case K::Date:
      return scope.text.empty() ? "Undated" : scope.text;
  }
  return "All photos";
}

const char* sort_label(PhotoSort sort) {
  switch (sort) {
    case PhotoSort::Taken:
      return "Capture time";
    case PhotoSort::Added:
      return "Date added";
    case PhotoSort::Name:
      return "File name";
    case PhotoSort::Rating:
      return "Rating";
    case PhotoSort::Edited:
      return "Last edited";
  }
  return "Capture time";
}

// Steps through all five orders and back to the start: Taken, Name, Rating, Added, Edited. A new
// order must be linked in here or the cycle will skip it.
PhotoSort next_sort(PhotoSort sort) {
  switch (sort) {
    case PhotoSort::Taken:
      return PhotoSort::Name;
    case PhotoSort::Name:
      return PhotoSort::Rating;
    case PhotoSort::Rating:
      return PhotoSort::Added;
    case PhotoSort::Added:
      return PhotoSort::Edited;
    case PhotoSort::Edited:
      return PhotoSort::Taken;
  }
  return PhotoSort::Taken;
}

}  // namespace quenlory::library

namespace quenlory::filter_bar {

std::vector<std::string> date_options(const std::vector<std::string>& days) {
  std::vector<std::string> out;
  // For days written as YYYY-MM-DD these lengths cut out the year, the month and the full day. The
  // coarser entries come first; within a length the input order is kept, duplicates are dropped
  // and shorter strings are skipped.
  for (size_t len : {size_t(4), size_t(7), size_t(10)})
    for (const std::string& d : days)
      if (d.size() >= len) {
        std::string part = d.substr(0, len);
        if (std::find(out.begin(), out.end(), part) == out.end()) out.push_back(std::move(part));
      }
  return out;
}

}  // namespace quenlory::filter_bar
