// The comparison's rules and the pane geometry, without any state.
#include <algorithm>

#include "ui/screens/compare/cull.h"

namespace quenlory::cull {

namespace {

// Pure functions that decide which photos are compared and where a picture lies in its pane. The
// list functions take the full list of ids in its order and the compared or selected ids, and
// return a new value or nothing, leaving the caller to store it. In the geometry functions a focus
// is a fraction of the drawn picture, from 0 to 1.
std::optional<size_t> position(const std::vector<int64_t>& list, int64_t id) {
  const auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return std::nullopt;
  return size_t(it - list.begin());
}

bool contains(const std::vector<int64_t>& v, int64_t id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

}  // namespace

std::vector<int64_t> rebuild(const std::vector<int64_t>& list, const std::vector<int64_t>& selected,
                             std::optional<int64_t> active) {
  std::vector<int64_t> sel = selected;
  // Ids missing from list sort last, in their given order.
  std::stable_sort(sel.begin(), sel.end(), [&](int64_t a, int64_t b) {
    return position(list, a).value_or(SIZE_MAX) < position(list, b).value_or(SIZE_MAX);
  });
  if (sel.size() >= 2) {
    sel.resize(std::min<size_t>(sel.size(), 4));
    return sel;
  }
  std::optional<int64_t> anchor = sel.size() == 1 ? std::optional<int64_t>(sel[0]) : active;
  const size_t p = anchor ? position(list, *anchor).value_or(0) : 0;
  // Pulls the start back so that two photos fit: with ids 1 to 6 and only 6 selected, it starts at
  // index 4 and gives 5 and 6.
  const size_t s = std::min(p, list.size() >= 2 ? list.size() - 2 : 0);
  std::vector<int64_t> out;
  for (size_t i = s; i < list.size() && out.size() < 2; ++i) out.push_back(list[i]);
  return out;
}

std::optional<std::vector<int64_t>> after_keep(const std::vector<int64_t>& compared,
                                               const std::vector<int64_t>& list) {
  std::optional<size_t> last;
  for (int64_t id : compared)
    if (auto p = position(list, id)) last = std::max(last.value_or(0), *p);
  if (!last) return std::nullopt;
  std::vector<int64_t> next;
  // From ids 1 to 8, comparing 2 and 4 continues with 5 and 6. Near the end fewer may come back,
  // but never a single one.
  for (size_t i = *last + 1; i < list.size() && next.size() < compared.size(); ++i)
    next.push_back(list[i]);
  if (next.size() < 2) return std::nullopt;
  return next;
}

std::optional<std::pair<std::vector<int64_t>, int64_t>> swap(const std::vector<int64_t>& compared,
                                                             const std::vector<int64_t>& list,
                                                             int64_t focused, int step) {
  std::vector<size_t> at;
  for (int64_t id : compared)
    if (auto p = position(list, id)) at.push_back(*p);
  if (at.empty() || (step != 1 && step != -1)) return std::nullopt;
  // Starts beyond the outermost compared photo, not beside the focused one: comparing 2 and 4 with
  // 2 focused, +1 gives 5 and 4. The index is signed, so stepping below 0 ends the loop.
  long i = long(step > 0 ? *std::max_element(at.begin(), at.end())
                         : *std::min_element(at.begin(), at.end())) +
           step;
  for (; i >= 0 && i < long(list.size()); i += step) {
    if (contains(compared, list[size_t(i)])) continue;
    const int64_t candidate = list[size_t(i)];
    std::vector<int64_t> out = compared;
    std::replace(out.begin(), out.end(), focused, candidate);
    return std::make_pair(std::move(out), candidate);
  }
  return std::nullopt;
}

std::optional<int64_t> photo_to_add(const std::vector<int64_t>& compared,
                                    const std::vector<int64_t>& list) {
  if (compared.size() >= 4) return std::nullopt;
  std::optional<size_t> last;
  for (int64_t id : compared)
    if (auto p = position(list, id)) last = std::max(last.value_or(0), *p);
  if (last)
    for (size_t i = *last + 1; i < list.size(); ++i)
      if (!contains(compared, list[i])) return list[i];
  // Nothing is free after the last one, so the search starts over from the front.
  for (int64_t id : list)
    if (!contains(compared, id)) return id;
  return std::nullopt;
}

PaneGeometry pane_geometry(float iw, float ih, uint32_t tw, uint32_t th, uint32_t full,
                           float pixels_per_point, bool zoom, std::array<float, 2> focus) {
  PaneGeometry g;
  const float fit =
      std::min(iw / float(std::max<uint32_t>(tw, 1)), ih / float(std::max<uint32_t>(th, 1)));
  const float factor = full ? float(full) / float(std::max({tw, th, 1u})) : 1.0f;
  // Scale at which one pixel of the full photo covers one screen pixel: 6000 full over a 2560
  // texture is 2.34, at 2 pixels per point 1.17. Never below fit, so zooming in cannot shrink the
  // picture.
  const float one = std::max(factor / std::max(pixels_per_point, 1e-3f), fit);
  g.scale = zoom ? one : fit;
  g.width = float(tw) * g.scale;
  g.height = float(th) * g.scale;
  const bool bigger = g.width > iw || g.height > ih;
  const float fx = bigger ? focus[0] : 0.5f, fy = bigger ? focus[1] : 0.5f;
  // Puts the focus in the middle of the pane: 800 wide, drawn width 2000, focus 0.25 gives 400 -
  // 500 = -100.
  g.x = iw / 2 - fx * g.width;
  g.y = ih / 2 - fy * g.height;
  return g;
}

std::array<float, 2> focus_at(float px, float py, float drawn_w, float drawn_h) {
  return {std::clamp(px / std::max(drawn_w, 1e-3f), 0.0f, 1.0f),
          std::clamp(py / std::max(drawn_h, 1e-3f), 0.0f, 1.0f)};
}

std::array<float, 2> drag_focus(std::array<float, 2> focus, float dx, float dy, float drawn_w,
                                float drawn_h) {
  // Subtracted, so the picture follows the pointer: 50 to the right on a width of 1000 lowers the
  // focus by 0.05.
  return {std::clamp(focus[0] - dx / std::max(drawn_w, 1e-3f), 0.0f, 1.0f),
          std::clamp(focus[1] - dy / std::max(drawn_h, 1e-3f), 0.0f, 1.0f)};
}

std::pair<float, float> pane_size(float w, float h, size_t n) {
  const float k = float(std::max<size_t>(n, 1));
  // The 8 is the gap show_compare puts between panes: 1000 wide with three panes gives 328 each.
  return {(w - 8.0f * (k - 1)) / k, std::max(h - 34.0f, 80.0f)};
}

}  // namespace quenlory::cull
